#include "core/linemeasures.h"

#include <algorithm>
#include <utility>

namespace core {

Region Region::Normalised() const
{
    Region region{std::clamp(from, 0, LinePixels - 1), std::clamp(to, 0, LinePixels - 1)};
    if (region.from > region.to)
        std::swap(region.from, region.to);
    return region;
}

const char *MeasureName(Measure measure)
{
    static constexpr std::array<const char *, MeasureCount> names{"mean",     "min",      "max",  "sum",
                                                                   "position", "centroid", "edge", "width"};
    return names[int(measure)];
}

namespace {

// The counts of the region turned upside down for a dip or a falling edge,
// so that one walk finds a peak and a dip, a rising edge and a falling one.
// Raw bytes are read as they are, without a copy into values.
template <typename Count>
class Oriented
{
public:
    Oriented(const Count *values, bool flipped) : m_values(values), m_sign(flipped ? -1.0 : 1.0) {}
    double operator()(int pixel) const { return m_sign * m_values[pixel]; }
    double Sign() const { return m_sign; }
    const Count *Values() const { return m_values; }

private:
    const Count *m_values;
    double m_sign;
};

struct Top
{
    double position;
    double height;
};

// The first highest pixel, refined to the vertex of the parabola through
// it and its neighbours, which puts two equal tops' between them. A run of
// more equal highest pixels (a saturated top) is its middle; at the
// region's ends there is no neighbour for the parabola, and the pixel
// stands as it is.
template <typename Count>
Top RefinedTop(const Oriented<Count> &y, Region region, int top)
{
    int last = top;
    while (last < region.to && y(last + 1) == y(top))
        ++last;
    if (last > top + 1 || (last > top && top == region.from))
        return {(top + last) / 2.0, y(top)};
    if (top == region.from || top == region.to)
        return {double(top), y(top)};
    const double left = y(top - 1), right = y(top + 1);
    // The left neighbour is strictly lower and the right one not higher,
    // so the parabola opens downwards.
    const double curvature = left - 2 * y(top) + right;
    return {top + 0.5 * (left - right) / curvature, y(top) - (left - right) * (left - right) / (8 * curvature)};
}

// What one pass over the region gathers.
struct Gathered
{
    double low;
    double high;
    double sum = 0;
    // Of the counts above the centroid's level.
    double weights = 0;
    double moments = 0;
};

template <typename Count>
Gathered Gather(const Count *values, Region region, double level)
{
    const double first = values[region.from];
    Gathered gathered{first, first};
    for (int i = region.from; i <= region.to; ++i) {
        const double value = values[i];
        gathered.low = std::min(gathered.low, value);
        gathered.high = std::max(gathered.high, value);
        gathered.sum += value;
        const double above = std::max(value - level, 0.0);
        gathered.weights += above;
        gathered.moments += above * i;
    }
    return gathered;
}

// Raw bytes are gathered in whole numbers, which add without rounding and
// in any order, so that the compiler can take many pixels at a step: the
// counts above the level are the sums over the pixels above it, less the
// level that many times.
template <>
Gathered Gather(const uint8_t *values, Region region, double level)
{
    // A whole count is above the level when it is above the level's floor.
    const int floor = std::isnan(level) ? 255 : int(std::clamp(std::floor(level), -1.0, 255.0));
    int low = values[region.from], high = low;
    uint32_t sum = 0, aboveSum = 0, aboveCount = 0, aboveMoments = 0, abovePixels = 0;
    for (int i = region.from; i <= region.to; ++i) {
        const int value = values[i];
        low = std::min(low, value);
        high = std::max(high, value);
        sum += uint32_t(value);
        const uint32_t above = value > floor ? 1 : 0;
        aboveSum += above * uint32_t(value);
        aboveCount += above;
        aboveMoments += above * uint32_t(value * i);
        abovePixels += above * uint32_t(i);
    }
    Gathered gathered{double(low), double(high), double(sum)};
    gathered.weights = double(aboveSum) - level * double(aboveCount);
    gathered.moments = double(aboveMoments) - level * double(abovePixels);
    return gathered;
}

// The first pixel at a value the region has; its last where a value that
// is not a number made the extremes meaningless.
template <typename Count>
int FirstAt(const Count *values, Region region, double value)
{
    int i = region.from;
    while (i < region.to && values[i] != value)
        ++i;
    return i;
}

// Where the line between pixel and pixel + 1 meets the level.
template <typename Count>
double Crossing(const Oriented<Count> &y, int pixel, double level)
{
    return pixel + (level - y(pixel)) / (y(pixel + 1) - y(pixel));
}

template <typename Count>
double FirstRise(const Oriented<Count> &y, Region region, double level)
{
    for (int i = region.from; i < region.to; ++i)
        if (y(i) < level && y(i + 1) >= level)
            return Crossing(y, i, level);
    return None;
}

// Raw bytes are compared in whole numbers, a few times faster than as
// values: a whole count is below a level when it is below the level's
// ceiling. Turned upside down, 255 - count orders as -count does and stays
// a byte. Past the counts' reach the level is never crossed, and neither
// is a level that is not a number.
template <>
double FirstRise(const Oriented<uint8_t> &y, Region region, double level)
{
    if (std::isnan(level))
        return None;
    const int flip = y.Sign() < 0 ? 255 : 0;
    const int ceiling = int(std::clamp(std::ceil(level), -256.0, 256.0)) + flip;
    const uint8_t *values = y.Values();
    bool below = (values[region.from] ^ flip) < ceiling;
    for (int i = region.from; i < region.to; ++i) {
        const bool nextBelow = (values[i + 1] ^ flip) < ceiling;
        if (below && !nextBelow)
            return Crossing(y, i, level);
        below = nextBelow;
    }
    return None;
}

// The full width where the counts fall below half way from the top's
// height to the region's bottom, on both sides of the top; none when a
// side stays above it up to the region's end.
template <typename Count>
double WidthAtHalf(const Oriented<Count> &y, Region region, int top, double height, double bottom)
{
    const double half = (height + bottom) / 2;
    int left = top;
    while (left >= region.from && y(left) >= half)
        --left;
    int right = top;
    while (right <= region.to && y(right) >= half)
        ++right;
    if (left < region.from || right > region.to)
        return None;
    return Crossing(y, right - 1, half) - Crossing(y, left, half);
}

template <typename Count>
LineMeasures Measured(const Count *values, const MeasureSettings &settings)
{
    const Region region = settings.region.Normalised();
    const Gathered gathered = Gather(values, region, settings.centroidLevel);

    LineMeasures measures;
    measures[Measure::Mean] = gathered.sum / region.Pixels();
    measures[Measure::Min] = gathered.low;
    measures[Measure::Max] = gathered.high;
    measures[Measure::Sum] = gathered.sum;
    measures[Measure::Centroid] = gathered.weights > 0 ? gathered.moments / gathered.weights : None;

    const Oriented<Count> edge(values, settings.edgeSlope == Slope::Falling);
    measures[Measure::Edge] = FirstRise(edge, region, edge.Sign() * settings.edgeLevel);

    const bool dip = settings.extremum == Extremum::Dip;
    if (gathered.high == gathered.low) {
        measures[Measure::Position] = None;
        measures[Measure::Width] = None;
    } else {
        const Oriented<Count> y(values, dip);
        const int top = FirstAt(values, region, dip ? gathered.low : gathered.high);
        const Top refined = RefinedTop(y, region, top);
        measures[Measure::Position] = refined.position;
        measures[Measure::Width] = WidthAtHalf(y, region, top, refined.height, y.Sign() * (dip ? gathered.high : gathered.low));
    }
    return measures;
}

} // namespace

LineMeasures MeasureLine(ByteLine counts, const MeasureSettings &settings)
{
    return Measured(counts.data(), settings);
}

LineMeasures MeasureLine(ValueLine values, const MeasureSettings &settings)
{
    return Measured(values.data(), settings);
}

} // namespace core
