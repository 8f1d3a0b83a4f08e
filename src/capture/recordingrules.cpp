#include "capture/recordingrules.h"

#include "core/linefacts.h"
#include "core/texts.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Without a limit, the free space should hold this long at the current rate.
constexpr uint64_t UnlimitedExpectedSeconds = 600;
constexpr char UnlimitedExpectedText[] = "ten minutes";
static_assert(UnlimitedExpectedSeconds == 10 * 60, "the text names the time");

QString Quoted(const QString &text)
{
    return '"' + text + '"';
}

QString LinesText(uint64_t lines)
{
    return GroupedCount(lines) + (lines == 1 ? " line" : " lines");
}

QString RateText(uint64_t linesPerSecond)
{
    return GroupedCount(linesPerSecond) + (linesPerSecond == 1 ? " line a second" : " lines a second");
}

// "without a limit, ten minutes at 10 000 lines a second would take 584 MiB"
QString UnlimitedAssumption(const QString &path, uint64_t linesPerSecond)
{
    return QString("without a limit, %1 at %2 would take %3")
        .arg(UnlimitedExpectedText, RateText(linesPerSecond),
             BinarySizeText(ExpectedRecordingBytes(path, {}, linesPerSecond)));
}

// The lines a recording is expected to hold at this rate; 0 without a
// bound the rate can tell.
uint64_t ExpectedLines(Recorder::Limits limits, uint64_t linesPerSecond)
{
    uint64_t lines = (limits.seconds ? limits.seconds : UnlimitedExpectedSeconds) * linesPerSecond;
    if (limits.lines)
        lines = limits.seconds && linesPerSecond ? std::min(lines, limits.lines) : limits.lines;
    return lines;
}

} // namespace

QString RecordingStartRefusal(bool recordingRunning, bool readerRunning)
{
    if (recordingRunning)
        return "A recording is already running.";
    if (!readerRunning)
        return "No camera is open: open one first, and its lines will be recorded.";
    return {};
}

QString RecordingRefusal(bool recordingRunning, bool readerRunning, const QString &path, const QStringList &besides)
{
    if (const QString refused = RecordingStartRefusal(recordingRunning, readerRunning); !refused.isEmpty())
        return refused;
    if (const QString refused = RecordingFolderRefusal(path); !refused.isEmpty())
        return refused;
    if (!FormatOfPath(path))
        return "Recordings are " + RecordSuffixesText() + " files: " + QFileInfo(path).fileName();
    if (const QString refused = RecordingFilesRefusal(path, besides); !refused.isEmpty())
        return "The recording cannot write " + refused;
    return {};
}

QString RecordingFolderRefusal(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray native = QFile::encodeName(folder);
    struct stat status;
    if (::stat(native.constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return "The folder " + Quoted(folder) + " is missing.";
        return "The folder " + Quoted(folder) + " cannot be used: " + SystemErrorText(errno);
    }
    if (!S_ISDIR(status.st_mode))
        return Quoted(folder) + " is no folder.";
    if (::access(native.constData(), W_OK | X_OK) == 0)
        return {};
    if (errno == EROFS)
        return "The folder " + Quoted(folder) + " is read-only: its disk is mounted read-only.";
    if (errno == EACCES || errno == EPERM)
        return "The folder " + Quoted(folder) + " is read-only: this user may not make files in it.";
    return "The folder " + Quoted(folder) + " cannot be used: " + SystemErrorText(errno);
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
    // The suffix is added, not exchanged: scan.txt under the PNG entry becomes scan.txt.png.
    return FormatOfPath(path) ? path : path + "." + FormatOfFilter(filter).suffix;
}

uint64_t ExpectedRecordingBytes(const QString &path, Recorder::Limits limits, uint64_t linesPerSecond)
{
    const RecordFormat *format = FormatOfPath(path);
    if (!format)
        return 0;
    return ExpectedLines(limits, linesPerSecond) * format->bytesPerLine;
}

QString ExpectedRecordingText(const QString &path, Recorder::Limits limits, uint64_t linesPerSecond)
{
    const RecordFormat *format = FormatOfPath(path);
    if (!format)
        return {};
    const QString perLine = BinarySizeText(format->bytesPerLine) + " a line";
    if (!limits.lines && !limits.seconds) {
        if (!linesPerSecond)
            return "Without a limit it grows by " + perLine + "; no lines come now to tell how fast.";
        QString text = UnlimitedAssumption(path, linesPerSecond) + '.';
        text[0] = text[0].toUpper();
        return text;
    }
    const uint64_t lines = ExpectedLines(limits, linesPerSecond);
    if (!linesPerSecond && !limits.lines)
        return "At most " + DurationText(limits.seconds) + "; no lines come now to tell its size (" + perLine + ").";
    const QString size = BinarySizeText(lines * format->bytesPerLine);
    if (!linesPerSecond)
        return "Expected: " + LinesText(lines) + ", " + size + "; no lines come now to tell how long.";
    // Rounded up: a recording of half a second still takes a second's wait.
    const uint64_t seconds = (lines + linesPerSecond - 1) / linesPerSecond;
    return "Expected: " + LinesText(lines) + ", " + size + ", about " + DurationText(seconds) + " at " + RateText(linesPerSecond)
           + '.';
}

QString FreeSpaceQuestion(const QString &path, Recorder::Limits limits, uint64_t linesPerSecond, uint64_t freeBytes,
                          const QString &root)
{
    const uint64_t expected = ExpectedRecordingBytes(path, limits, linesPerSecond);
    if (expected <= freeBytes)
        return {};
    const QString reach = limits.lines || limits.seconds ? "The recording is expected to reach " + BinarySizeText(expected)
                                                         : "The recording has no limit: " + UnlimitedAssumption(path, linesPerSecond);
    return QString("%1, and %2 are free on %3. Record all the same?").arg(reach, BinarySizeText(freeBytes), root);
}

TypedNumber ReadTypedNumber(const QString &typed, uint64_t least, uint64_t most, const QString &unit)
{
    QString digits = typed;
    digits.remove(' ').remove(QChar(0x2009)).remove(QChar(0x00a0));
    const QString range = QString("from %1 to %2 %3").arg(GroupedCount(least), GroupedCount(most), unit);
    const QString shown = Quoted(typed.trimmed());
    if (digits.isEmpty())
        return {0, "Type a number of " + unit + ", " + range + "."};
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
        return {0, shown + " is no whole number of " + unit + "."};
    bool fits = false;
    const qulonglong value = digits.toULongLong(&fits, 10);
    if (!fits || value > most)
        return {0, shown + " is too many " + unit + ": " + range + "."};
    if (value < least)
        return {0, shown + " is too few " + unit + ": " + range + "."};
    return {value, {}};
}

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
    // Once the files are gone, a first unsaved line number would wrongly suggest that earlier
    // lines survive.
    const QString lost = result.filesKept ? "Lines from " + GroupedCount(result.firstUnsaved)
                                                + " on are not in the files; what was written before stays readable."
                                          : QString("The lines recorded are gone with the files.");
    return "The recording stopped: " + result.error + ".\n" + lost;
}
