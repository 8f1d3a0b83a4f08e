// What the capture tools decide about a recording, apart from the dialogs
// that ask and the labels that tell: whether it may start, into which
// file, how large it may grow, and what is said when it ends.
#ifndef LINESCOPE_RECORDINGRULES_H
#define LINESCOPE_RECORDINGRULES_H

#include "capture/recorder.h"

#include <QString>

#include <cstdint>

// Why the program, not the user, ended a recording.
inline const QString CameraClosedWhy = "the camera was closed";
inline const QString CamerasListedWhy = "the cameras were listed again";
inline const QString WindowClosedWhy = "the window was closed";

// An empty string, or why no recording may start, whatever its file: one
// running, or no camera open.
QString RecordingStartRefusal(bool recordingRunning, bool readerRunning);
// An empty string, or why a recording into path, with the files besides
// written beside it, may not start: one running, no camera open, then the
// folder, the name and the files, each named as it is.
QString RecordingRefusal(bool recordingRunning, bool readerRunning, const QString &path, const QStringList &besides = {});
// An empty string, or why no recording can go into path's folder: it is
// missing, no folder, or read-only.
QString RecordingFolderRefusal(const QString &path);

// That files are there a recording would replace, naming them all
// ("the 3 files of an earlier recording are there already: ..."); empty
// when none is.
QString ThereAlreadyText(const QStringList &existing);
// The one question before a recording replaces them.
QString ReplaceQuestion(const QStringList &existing);

// The name the user gave, or with the chosen entry's extension when no
// format knows the one it has.
QString ChosenRecordingPath(const QString &path, const QString &filter);

// The size a recording into path is expected to reach at this line rate,
// for the free-space check: up to its limits, or ten minutes without one;
// for CSV, whose rows differ in length, at its longest rows. 0 for a name
// no format takes.
uint64_t ExpectedRecordingBytes(const QString &path, Recorder::Limits limits, uint64_t linesPerSecond);

// What the limits dialog says a recording into path will take at this line
// rate: its size and duration up to its limits, or what the free-space
// check assumes without one.
QString ExpectedRecordingText(const QString &path, Recorder::Limits limits, uint64_t linesPerSecond);

// The question before a recording whose expected size is more than the
// free bytes on the disk at root; empty when it fits.
QString FreeSpaceQuestion(const QString &path, Recorder::Limits limits, uint64_t linesPerSecond, uint64_t freeBytes,
                          const QString &root);

// A number typed for a limit, "5000" or "5 000", within least..most, named
// by its unit ("lines", "seconds"): the number, or why it is refused.
struct TypedNumber
{
    uint64_t value = 0;
    QString refusal; // empty: value is good
};
TypedNumber ReadTypedNumber(const QString &typed, uint64_t least, uint64_t most, const QString &unit);

// The integration time is whole microseconds: no camera gives more than a
// line a microsecond, whatever the rate now.
constexpr uint64_t MostLinesPerSecond = 1000000;

// What the limits dialog takes: up to a week, and as many lines as a week
// gives at the most.
constexpr uint64_t MostLimitSeconds = 7 * 24 * 3600;
constexpr uint64_t MostLimitLines = MostLimitSeconds * MostLinesPerSecond;

// The most lines the limits let into a recording, however fast the camera;
// 0 when they set no bound. It may be too high, never too low: it decides
// whether a TIFF recording needs BigTIFF's offsets.
uint64_t MostRecordedLines(Recorder::Limits limits);

// What the chart says once it ended, with the program's reason when it
// stopped the recording.
QString RecordingEndText(const RecordingResult &result);
// What the user is told of a failed one.
QString RecordingFailureText(const RecordingResult &result);

#endif
