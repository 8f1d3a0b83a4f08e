// A flat field: each pixel's own gain, measured on a bright, even light over
// a dark frame, so that a line of an even scene comes out even. Plain data,
// no Qt objects: the reader thread accumulates the flat, and tests feed the
// rest tables.
#ifndef LINESCOPE_FLATFIELD_H
#define LINESCOPE_FLATFIELD_H

#include "chart/framestats.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>

// What a flat frame is made of: each pixel's mean and temporal variance
// over the frames, and whether any of them reached 255.
struct FlatFrame
{
    LineValues mean{};
    LineValues variance{};
    std::array<bool, LinePixels> reachedSaturation{};
    int frames = 0;
};

// Sums a given number of frames once, into a flat frame, with room for
// every frame so that adding never allocates.
class FlatAccumulator
{
public:
    // Fewer leave the flat's own noise too near the correction's goal.
    static constexpr int MinFrames = 256;
    // Each pixel's sum of counts, and of their squares.
    using Sum = uint32_t;

    // 0 takes nothing.
    void Start(int frames);
    // True once the frame that completes the flat has been added.
    bool Add(const uint8_t *frame);
    bool Taking() const { return m_count < m_target; }
    void Result(FlatFrame &out) const;

private:
    std::array<Sum, LinePixels> m_sums{};
    std::array<Sum, LinePixels> m_squares{};
    std::array<bool, LinePixels> m_saturated{};
    int m_target = 0;
    int m_count = 0;
};

// Why a flat cannot serve, each reason with the pixels that fail it.
struct FlatFault
{
    enum Kind { Saturated, TooDark, FarFromOthers };
    Kind kind;
    QList<int> pixels;
};

struct FlatVerdict
{
    QList<FlatFault> faults; // empty: the flat serves, with these gains
    LineValues gains{};
};

// A flat over at least this many counts above the dark gives gains that
// its noise leaves alone.
constexpr double MinFlatCounts = 10;
// Gains past these are a pixel unlike the others: dust, a defect, a spot.
constexpr double MinGain = 0.5;
constexpr double MaxGain = 2.0;

// The gains g_i = mean over pixels of (flat - dark) / (flat_i - dark_i),
// or why the flat cannot serve over this dark.
FlatVerdict JudgeFlat(const FlatFrame &flat, const LineValues &dark);

// "The flat frame cannot serve: ..." with every fault and its pixels.
QString FlatRefusalText(const QList<FlatFault> &faults);

// A dark frame and the gains of a flat over it: what the correction needs.
struct FlatField
{
    LineValues dark{};
    LineValues gains{};
};

// (value - dark) x gain, never below 0, for every pixel.
void ApplyFlatField(LineValues &values, const FlatField &field);
// The same for a line of counts, held to 0..255 as bytes, for a tool that
// shows lines as an image. Rounded plainly, a pixel whose dark has a
// fraction would keep that fraction's rounding in every line, a stripe of
// up to half a count: a dither that runs through DitherSteps steps of a
// count over as many lines, lineNumber picking the step, takes it out of
// the mean at the cost of a twelfth of a count squared of noise.
constexpr int DitherSteps = 64;
void ApplyFlatField(const uint8_t *line, uint8_t *out, const FlatField &field, uint64_t lineNumber);

#endif
