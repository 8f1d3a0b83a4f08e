// The frame the chart shows once a tool is in use: the last frame, or the
// average of the last frames, less a dark frame, flat-fielded, or held
// still, as asked.
// It takes the chart's line over only while one of these is on; otherwise
// the reader's display draws the frame as it always does, and this keeps
// a copy of it for the readout, the figures and saving.
#ifndef LINESCOPE_SHOWNFRAME_H
#define LINESCOPE_SHOWNFRAME_H

#include "core/seencamera.h"
#include "chart/flatfield.h"
#include "chart/framestats.h"

#include <QDateTime>

#include <functional>
#include <memory>

class AveragingTap;
struct CalibrationFacts;
class FrameSeries;
struct Handover;

class ShownFrame
{
public:
    // From the moment it is made, it is fed at every hand-over of the reader.
    explicit ShownFrame(FrameSeries &series);
    ~ShownFrame();
    ShownFrame(const ShownFrame &) = delete;
    ShownFrame &operator=(const ShownFrame &) = delete;

    void SetAverageLength(int frames); // 0: off
    int AverageLength() const;

    void SetFrozen(bool frozen);
    bool Frozen() const { return m_frozen; }

    // The next frames of the average's length, at least 16, become the dark frame.
    void TakeDark();
    bool TakingDark() const;
    // While taking: the frames in it so far, of how many.
    int DarkFramesTaken() const;
    int DarkFramesWanted() const;
    void ClearDark();
    bool HasDark() const { return m_hasDark; }
    // Integration time, gain or offset written since the dark frame was taken.
    bool DarkOfOtherSettings() const { return m_darkOfOtherSettings; }
    void SetSubtractDark(bool subtract);
    bool SubtractingDark() const { return m_subtractDark; }
    const LineValues &Dark() const { return m_dark; }

    // The next FlatAccumulator::MinFrames frames become the flat frame,
    // over the dark frame; empty, or why it cannot be taken now. A flat
    // that cannot serve is refused, told through FlatRefused.
    QString TakeFlat();
    bool TakingFlat() const;
    void ClearFlat();
    bool HasFlat() const { return m_hasFlat; }
    bool FlatOfOtherSettings() const { return m_flatOfOtherSettings; }
    void SetFlatField(bool on);
    bool FlatFielding() const { return m_flatField; }
    // The dark and the gains in use; null while the flat field is off.
    const FlatField *FlatFieldInUse() const { return m_flatField ? &m_field : nullptr; }
    // The dark and flat frames, for saving; the flat must be there.
    CalibrationFacts Calibration() const;
    // Takes a saved calibration's dark and flat in place of these.
    void UseCalibration(const CalibrationFacts &calibration);
    std::function<void(const QString &)> FlatRefused;

    // A frame has been handed over since this was made.
    bool HasFrame() const { return m_hasFrame; }
    const LineValues &Values() const { return m_shown.values; }
    // The raw frame behind the values: the newest one of an average.
    const RawFrame &Raw() const { return m_shown.raw; }
    // Frames in the values; 0 when they are one frame's counts.
    int AveragedOver() const { return m_shown.averagedOver; }
    bool DarkSubtracted() const { return m_shown.darkSubtracted; }
    bool FlatFielded() const { return m_shown.flatFielded; }
    QDateTime Taken() const { return m_shown.taken; }
    // The camera's settings when the frame was handed over.
    const CameraSettings &Settings() const { return m_shown.settings; }
    uint32_t FrameRate() const { return m_shown.frameRate; }

    // After the values, or what they are made of, have changed.
    std::function<void()> Changed;

private:
    struct Frame
    {
        LineValues values{};
        RawFrame raw{};
        int averagedOver = 0;
        bool darkSubtracted = false;
        bool flatFielded = false;
        QDateTime taken;
        CameraSettings settings;
        uint32_t frameRate = 0;
    };

    void TakeHandover(const Handover &handover);
    void DarkTaken(const LineValues &dark);
    void FlatTaken(const FlatFrame &flat);
    bool JudgeFlatOverDark();
    void CameraChanged(CameraChange change);
    // Makes the shown frame from the newest one, unless frozen, and draws it.
    void Refresh();
    bool TakesOverLine() const;
    void Draw(bool redraw);

    FrameSeries &m_series;
    std::unique_ptr<AveragingTap> m_tap;
    bool m_holdingLine = false;

    Frame m_shown;
    RawFrame m_newestRaw{};
    QDateTime m_newestTaken;
    CameraSettings m_newestSettings;
    uint32_t m_newestRate = 0;
    bool m_hasFrame = false;

    bool m_frozen = false;
    bool m_subtractDark = false;
    bool m_hasDark = false;
    bool m_darkOfOtherSettings = false;
    LineValues m_dark{};

    bool m_flatField = false;
    bool m_hasFlat = false;
    bool m_flatOfOtherSettings = false;
    FlatFrame m_flat;
    FlatField m_field;
    QDateTime m_flatTaken;
    CameraSettings m_flatSettings;
};

#endif
