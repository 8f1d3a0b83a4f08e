#include "capture/recordingrules.h"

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

QString ReplaceQuestion(const QStringList &existing)
{
    if (existing.isEmpty())
        return {};
    QStringList names;
    for (const QString &file : existing)
        names << '"' + QFileInfo(file).fileName() + '"';
    if (existing.size() == 1)
        return names.front() + " is there already. Replace it?";
    return QString("The %1 files of an earlier recording are there already: %2. Replace them all?")
        .arg(existing.size())
        .arg(names.join(", "));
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
    const uint64_t bySeconds = limits.seconds * MostLinesPerSecond;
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
