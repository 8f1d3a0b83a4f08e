// The frame the chart shows once a tool is in use: the last frame, or the
// average of the last frames, less a dark frame, or held still, as asked.
// It takes the chart's line over only while one of these is on; otherwise
// the reader's display draws the frame as it always does, and this keeps
// a copy of it for the readout, the figures and saving.
#ifndef LINESCOPE_SHOWNFRAME_H
#define LINESCOPE_SHOWNFRAME_H

#include "core/seencamera.h"
#include "chart/framestats.h"

#include <QDateTime>

#include <functional>
#include <memory>

class AveragingTap;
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
    void ClearDark();
    bool HasDark() const { return m_hasDark; }
    // Integration time, gain or offset written since the dark frame was taken.
    bool DarkOfOtherSettings() const { return m_darkOfOtherSettings; }
    void SetSubtractDark(bool subtract);
    bool SubtractingDark() const { return m_subtractDark; }
    const LineValues &Dark() const { return m_dark; }

    // A frame has been handed over since this was made.
    bool HasFrame() const { return m_hasFrame; }
    const LineValues &Values() const { return m_shown.values; }
    // The raw frame behind the values: the newest one of an average.
    const RawFrame &Raw() const { return m_shown.raw; }
    // Frames in the values; 0 when they are one frame's counts.
    int AveragedOver() const { return m_shown.averagedOver; }
    bool DarkSubtracted() const { return m_shown.darkSubtracted; }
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
        QDateTime taken;
        CameraSettings settings;
        uint32_t frameRate = 0;
    };

    void TakeHandover(const Handover &handover);
    void DarkTaken(const LineValues &dark);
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
};

#endif
