// What the capture tools decide about a recording, apart from the dialogs
// that ask and the labels that tell: whether it may start, into which
// file, how large it may grow, and what is said when it ends.
#ifndef LINESCOPE_RECORDINGRULES_H
#define LINESCOPE_RECORDINGRULES_H

#include "capture/recorder.h"

#include <QString>

#include <cstdint>

// Why the program, not the user, ended a recording.
inline const QString ReaderEndedWhy = "the camera was closed";
inline const QString WindowClosedWhy = "the window was closed";

// An empty string, or why a recording into path, with the files besides
// written beside it, may not start.
QString RecordingRefusal(bool recordingRunning, bool readerRunning, const QString &path, const QStringList &besides = {});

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
