// The arithmetic of the chart's tools over one line of pixels: a running
// average over frames, a dark reference, the figures of a frame and the
// readout's words. Plain data, no Qt objects, so that the reader thread can
// run the accumulating parts and tests can feed them tables.
#ifndef LINESCOPE_FRAMESTATS_H
#define LINESCOPE_FRAMESTATS_H

#include "core/linefacts.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>

constexpr uint8_t Saturated = 255;

using LineValues = std::array<double, LinePixels>;

// The mean of the last Length() frames added, with room for the longest
// average so that adding never allocates.
class RunningAverage
{
public:
    static constexpr int MaxLength = 256;

    // Forgets every frame; length 0 keeps nothing. Lengths past the room
    // are held to it.
    void Restart(int length);
    void Add(const uint8_t *frame);

    int Length() const { return m_length; }
    // Frames in the mean: grows to Length() after a restart.
    int Count() const { return m_count; }
    // The mean of the frames kept; all zero while none is.
    void Mean(LineValues &out) const;

private:
    std::array<RawFrame, MaxLength> m_frames{};
    std::array<uint32_t, LinePixels> m_sums{};
    int m_length = 0;
    int m_count = 0;
    int m_oldest = 0;
};

// Averages a given number of frames once, into a dark reference.
class DarkAccumulator
{
public:
    // The number of frames a dark frame is made of: the chosen average, and
    // never fewer than this.
    static constexpr int MinFrames = 16;
    static constexpr int FramesFor(int averageLength) { return std::max(averageLength, MinFrames); }
    // Each pixel's sum of counts.
    using Sum = uint32_t;

    // 0 takes nothing.
    void Start(int frames);
    // True once the frame that completes the reference has been added.
    bool Add(const uint8_t *frame);
    bool Taking() const { return m_count < m_target; }
    bool Done() const { return m_target > 0 && m_count == m_target; }
    int Count() const { return m_count; }
    void Mean(LineValues &out) const;

private:
    std::array<Sum, LinePixels> m_sums{};
    int m_target = 0;
    int m_count = 0;
};

// max(0, value - dark) for every pixel.
void SubtractDark(LineValues &values, const LineValues &dark);

struct LineFigures
{
    double min = 0;
    double max = 0;
    int maxPixel = 0; // the lowest pixel where max is
    double mean = 0;
    int saturated = 0; // pixels at 255 in the raw frame
};

LineFigures FiguresOf(const LineValues &shown, const RawFrame &raw);

// The text beside the readout's marker. averagedOver is the number of
// frames in the shown value, 0 when it is one frame's. A flat field has
// the dark subtracted too.
QString ReadoutText(int pixel, double value, int averagedOver, bool darkSubtracted, bool flatFielded);
// The reference's value under the readout and the line's difference from
// it: "reference 100, difference +83"; in whole counts when the line's
// value is one frame's count and the reference's whole too.
QString ReferenceReadoutText(double value, double reference, bool wholeCount);

// The figures as the chart shows them, one per line; min and max as whole
// counts when the shown values are one frame's.
QString FiguresText(const LineFigures &figures, bool wholeCounts);

#endif
