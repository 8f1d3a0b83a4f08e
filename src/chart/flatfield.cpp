/*
 * Gathers flat frames into a mean and a variance for each pixel, judges whether they can serve,
 * and evens out lines with the result. FlatAccumulator is started with a number of frames, fed by
 * Add until that is reached, and read by Result. JudgeFlat sets the flat against a dark frame and
 * gives either faults, which FlatRefusalText puts into words, or the gains that the two forms of
 * ApplyFlatField multiply by after taking off the dark.
 */
#include "chart/flatfield.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// A pixel whose well is full before the light is gone shows only its read
// noise: its variance falls to a fraction of its neighbours', which a
// pixel still collecting light never does by chance over 256 frames.
constexpr int NeighbourReach = 3;
constexpr double FullWellVarianceShare = 0.25;

// Takes up to three pixels on either side, fewer at the ends of the line: pixel 0 has only three.
// Of an even number it gives the upper middle one, the fourth smallest of six.
double NeighboursMedianVariance(const LineValues &variance, int pixel)
{
    std::array<double, 2 * NeighbourReach> near{};
    int count = 0;
    for (int j = std::max(0, pixel - NeighbourReach); j <= std::min(LinePixels - 1, pixel + NeighbourReach); ++j)
        if (j != pixel)
            near[count++] = variance[j];
    std::nth_element(near.begin(), near.begin() + count / 2, near.begin() + count);
    return near[count / 2];
}

QString PixelsText(const QList<int> &pixels)
{
    QStringList numbers;
    for (int pixel : pixels)
        numbers << QString::number(pixel);
    return (pixels.size() == 1 ? "pixel " : "pixels ") + numbers.join(", ");
}

QString FaultText(const FlatFault &fault)
{
    switch (fault.kind) {
    case FlatFault::Saturated:
        return PixelsText(fault.pixels) + " saturated (a frame at 255, or a full well: far less noise than the neighbours)";
    case FlatFault::TooDark:
        return PixelsText(fault.pixels) + QString(" too dark (less than %1 counts over the dark frame)").arg(MinFlatCounts);
    case FlatFault::FarFromOthers:
        return PixelsText(fault.pixels) + QString(" far from the others (a gain outside %1 to %2)").arg(MinGain).arg(MaxGain);
    }
    return {};
}

// Adds nothing for an empty list, so a verdict without faults means the flat passed.
void AddFault(QList<FlatFault> &faults, FlatFault::Kind kind, const QList<int> &pixels)
{
    if (!pixels.isEmpty())
        faults.append({kind, pixels});
}

} // namespace

void FlatAccumulator::Start(int frames)
{
    m_target = std::max(frames, 0);
    m_count = 0;
    m_sums.fill(0);
    m_squares.fill(0);
    m_saturated.fill(false);
}

bool FlatAccumulator::Add(const uint8_t *frame)
{
    if (!Taking())
        return false;
    for (int i = 0; i < LinePixels; ++i) {
        const uint32_t count = frame[i];
        m_sums[i] += count;
        m_squares[i] += count * count;
        // Once set it stays set until the next Start: a single clipped frame falsifies the mean
        // without showing in it.
        m_saturated[i] = m_saturated[i] || count == Saturated;
    }
    return ++m_count == m_target;
}

void FlatAccumulator::Result(FlatFrame &out) const
{
    const double n = m_count;
    for (int i = 0; i < LinePixels; ++i) {
        out.mean[i] = m_count ? m_sums[i] / n : 0.0;
        // The sample variance from running sums: counts 10, 12 and 14 have mean 12 and squares
        // adding up to 440, so (440 - 3 * 144) / 2 = 4. A single frame has none and would divide
        // by zero.
        out.variance[i] = m_count > 1 ? (m_squares[i] - n * out.mean[i] * out.mean[i]) / (n - 1) : 0.0;
    }
    out.reachedSaturation = m_saturated;
    out.frames = m_count;
}

FlatVerdict JudgeFlat(const FlatFrame &flat, const LineValues &dark)
{
    FlatVerdict verdict;
    QList<int> saturated, tooDark, far;
    double signalSum = 0;
    for (int i = 0; i < LinePixels; ++i) {
        // The comparison is strict, so where all variances are 0, as after a single frame, no
        // pixel is marked for its noise.
        if (flat.reachedSaturation[i] || flat.variance[i] < FullWellVarianceShare * NeighboursMedianVariance(flat.variance, i))
            saturated << i;
        if (flat.mean[i] - dark[i] < MinFlatCounts)
            tooDark << i;
        signalSum += flat.mean[i] - dark[i];
    }
    AddFault(verdict.faults, FlatFault::Saturated, saturated);
    AddFault(verdict.faults, FlatFault::TooDark, tooDark);
    // Gains of pixels too dark would say nothing but that.
    if (!tooDark.isEmpty())
        return verdict;
    const double meanSignal = signalSum / LinePixels;
    for (int i = 0; i < LinePixels; ++i) {
        // With a mean signal of 100, a pixel at 80 gets 1.25 and one at 125 gets 0.8. The return
        // above keeps every divisor at MinFlatCounts or more.
        verdict.gains[i] = meanSignal / (flat.mean[i] - dark[i]);
        if (verdict.gains[i] < MinGain || verdict.gains[i] > MaxGain)
            far << i;
    }
    AddFault(verdict.faults, FlatFault::FarFromOthers, far);
    return verdict;
}

QString FlatRefusalText(const QList<FlatFault> &faults)
{
    QStringList reasons;
    for (const FlatFault &fault : faults)
        reasons << FaultText(fault);
    return "The flat frame cannot serve: " + reasons.join("; ") + ".";
}

void ApplyFlatField(LineValues &values, const FlatField &field)
{
    // Noise can put a value below the dark, hence the floor at 0; there is no upper limit here, so
    // results may pass 255.
    for (int i = 0; i < LinePixels; ++i)
        values[i] = std::max(0.0, (values[i] - field.dark[i]) * field.gains[i]);
}

void ApplyFlatField(const uint8_t *line, uint8_t *out, const FlatField &field, uint64_t lineNumber)
{
    for (int i = 0; i < LinePixels; ++i) {
        // Odd steps run through every one of the steps, line by line, in
        // each pixel; pixels side by side start at different steps.
        const uint64_t step = (lineNumber * 41 + uint64_t(i) * 23) % DitherSteps;
        // Offsets lie evenly between -0.5 and 0.5 and average 0. A value of 10.25 thus becomes 11
        // on about a quarter of the steps and 10 on the others, so its fraction survives in the
        // mean over many lines, while a whole value is left unchanged.
        const double dither = (double(step) + 0.5) / DitherSteps - 0.5;
        const double value = (line[i] - field.dark[i]) * field.gains[i];
        out[i] = uint8_t(std::clamp(std::floor(value + dither + 0.5), 0.0, 255.0));
    }
}
