#include "capture/recordingrules.h"

#include "core/linefacts.h"
#include "core/texts.h"

#include <algorithm>

namespace {

// Without a limit, the free space should hold this long at the current rate.
constexpr uint64_t UnlimitedExpectedSeconds = 600;

} // namespace

QString RecordingRefusal(bool recordingRunning, bool readerRunning, const QString &path, const QStringList &besides)
{
    if (recordingRunning)
        return "A recording is already running.";
    if (!readerRunning)
        return "No camera is open: open one first, and its lines will be recorded.";
    if (!FormatOfPath(path))
        return "Recordings are " + RecordSuffixesText() + " files: " + QFileInfo(path).fileName();
    if (const QString refused = RecordingFilesRefusal(path, besides); !refused.isEmpty())
        return "The recording cannot write " + refused;
    return {};
}

QString ThereAlreadyText(const QStringList &existing)
{
    if (existing.isEmpty())
        return {};
    QStringList names;
    for (const QString &file : existing)
        names << '"' + QFileInfo(file).fileName() + '"';
    if (existing.size() == 1)
        return names.front() + " is there already";
    return QString("the %1 files of an earlier recording are there already: %2").arg(existing.size()).arg(names.join(", "));
}

QString ReplaceQuestion(const QStringList &existing)
{
    QString question = ThereAlreadyText(existing);
    if (question.isEmpty())
        return {};
    question[0] = question[0].toUpper();
    return question + (existing.size() == 1 ? ". Replace it?" : ". Replace them all?");
}

QString ChosenRecordingPath(const QString &path, const QString &filter)
{
    return FormatOfPath(path) ? path : path + "." + FormatOfFilter(filter).suffix;
}

uint64_t ExpectedRecordingBytes(const QString &path, Recorder::Limits limits, uint64_t linesPerSecond)
{
    const RecordFormat *format = FormatOfPath(path);
    if (!format)
        return 0;
    uint64_t lines = (limits.seconds ? limits.seconds : UnlimitedExpectedSeconds) * linesPerSecond;
    if (limits.lines)
        lines = limits.seconds ? std::min(lines, limits.lines) : limits.lines;
    return lines * format->bytesPerLine;
}

// The integration time is whole microseconds: no camera gives more than a
// line a microsecond, whatever the rate now.
constexpr uint64_t MostLinesPerSecond = 1000000;

uint64_t MostRecordedLines(Recorder::Limits limits)
{
    // The lines waiting in the library's pipe at the start come on top of
    // those the camera sends within the time.
    const uint64_t bySeconds = limits.seconds ? limits.seconds * MostLinesPerSecond + LibraryPipeBytes / LineBytes : 0;
    if (limits.lines && limits.seconds)
        return std::min(limits.lines, bySeconds);
    return limits.lines ? limits.lines : bySeconds;
}

QString RecordingEndText(const RecordingResult &result)
{
    QString text = "Recorded " + GroupedCount(result.recorded) + " lines, " + GroupedCount(result.lost) + " lost";
    if (result.ending == RecordingResult::LimitReached)
        text += " (limit reached)";
    else if (result.ending == RecordingResult::Failed)
        text += " (stopped by a fault)";
    else if (!result.why.isEmpty())
        text += " (" + result.why + ")";
    if (result.pipeRanFull)
        text += "; " + PipeRanFullText(result.pipeRanFull);
    return text;
}

QString RecordingFailureText(const RecordingResult &result)
{
    const QString lost = result.filesKept ? "Lines from " + GroupedCount(result.firstUnsaved)
                                                + " on are not in the files; what was written before stays readable."
                                          : QString("The lines recorded are gone with the files.");
    return "The recording stopped: " + result.error + ".\n" + lost;
}
