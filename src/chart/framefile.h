// A shown frame as text: the CSV of "Save frame…", which "Load reference…"
// reads back, and the lines that "Copy frame" puts on the clipboard; and a
// calibration, the dark and flat frames of "Save calibration…".
// Numbers are written and read with a point, whatever the locale.
#ifndef LINESCOPE_FRAMEFILE_H
#define LINESCOPE_FRAMEFILE_H

#include "core/seencamera.h"
#include "chart/flatfield.h"
#include "chart/framestats.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// What a saved frame says about itself.
struct FrameFacts
{
    QDateTime taken;
    CameraSettings settings;
    QString mode; // the mode's name; empty: unknown
    int averagedOver = 0;
    bool darkSubtracted = false;
    bool darkOfOtherSettings = false;
    bool flatField = false;
    bool flatOfOtherSettings = false;
    uint32_t frameRate = 0;
};

// The facts, "name: value" each: when taken, the camera and its settings,
// the average, the dark frame, the frame rate.
QStringList FrameFactLines(const FrameFacts &facts);

// "#" lines with the facts, then "pixel,count" and one row per pixel.
QByteArray FrameCsv(const FrameFacts &facts, const LineValues &values);

// One line per pixel: pixel, a tab, the value.
QString FrameClipboardText(const LineValues &values);

// The values of a CSV written by FrameCsv; on failure, the reason in why.
std::optional<LineValues> ReadFrameCsv(const QByteArray &csv, QString &why);

// A dark frame and a flat frame over it, with the settings they were taken
// at, so that a user can apply them to lines recorded raw.
struct CalibrationFacts
{
    QDateTime taken; // of the flat
    CameraSettings settings;
    QString mode;
    int flatFrames = 0;
    LineValues dark{};
    LineValues flat{};
    LineValues gains{};
};

// "#" lines with the facts, then "pixel,dark,flat,gain" and one row per pixel.
QByteArray CalibrationCsv(const CalibrationFacts &facts);

// A calibration written by CalibrationCsv, its gains checked against its
// dark and flat; on failure, the reason in why. The settings, which tie it
// to the camera, must be there as written; the time and the number of
// frames are read where they are.
std::optional<CalibrationFacts> ReadCalibrationCsv(const QByteArray &csv, QString &why);

// Whether the frame of a CSV written by FrameCsv is dark subtracted, as its
// "# dark frame" line says; nullopt without one.
std::optional<bool> DarkSubtractedIn(const QByteArray &csv);

#endif
