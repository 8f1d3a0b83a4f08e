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
class Oriented
{
public:
    Oriented(const double *values, bool flipped) : m_values(values), m_sign(flipped ? -1.0 : 1.0) {}
    double operator()(int pixel) const { return m_sign * m_values[pixel]; }
    double Sign() const { return m_sign; }

private:
    const double *m_values;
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
Top RefinedTop(const Oriented &y, Region region, int top)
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

double CentroidAbove(const double *values, Region region, double level)
{
    double weights = 0, moments = 0;
    for (int i = region.from; i <= region.to; ++i) {
        const double above = std::max(values[i] - level, 0.0);
        weights += above;
        moments += above * i;
    }
    return weights > 0 ? moments / weights : None;
}

// Where the line between pixel and pixel + 1 meets the level.
double Crossing(const Oriented &y, int pixel, double level)
{
    return pixel + (level - y(pixel)) / (y(pixel + 1) - y(pixel));
}

double FirstRise(const Oriented &y, Region region, double level)
{
    for (int i = region.from; i < region.to; ++i)
        if (y(i) < level && y(i + 1) >= level)
            return Crossing(y, i, level);
    return None;
}

// The full width where the counts fall below half way from the top's
// height to the region's bottom, on both sides of the top; none when a
// side stays above it up to the region's end.
double WidthAtHalf(const Oriented &y, Region region, int top, double height, double bottom)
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

} // namespace

LineMeasures MeasureLine(ByteLine counts, const MeasureSettings &settings)
{
    std::array<double, LinePixels> values;
    std::copy(counts.begin(), counts.end(), values.begin());
    return MeasureLine(ValueLine(values), settings);
}

LineMeasures MeasureLine(ValueLine line, const MeasureSettings &settings)
{
    const Region region = settings.region.Normalised();
    const double *values = line.data();
    int highest = region.from, lowest = region.from;
    double sum = 0;
    for (int i = region.from; i <= region.to; ++i) {
        // Strictly: the first pixel at the extreme keeps it.
        if (values[i] > values[highest])
            highest = i;
        if (values[i] < values[lowest])
            lowest = i;
        sum += values[i];
    }

    LineMeasures measures;
    measures[Measure::Mean] = sum / region.Pixels();
    measures[Measure::Min] = values[lowest];
    measures[Measure::Max] = values[highest];
    measures[Measure::Sum] = sum;
    measures[Measure::Centroid] = CentroidAbove(values, region, settings.centroidLevel);

    const Oriented edge(values, settings.edgeSlope == Slope::Falling);
    measures[Measure::Edge] = FirstRise(edge, region, edge.Sign() * settings.edgeLevel);

    const bool dip = settings.extremum == Extremum::Dip;
    if (values[highest] == values[lowest]) {
        measures[Measure::Position] = None;
        measures[Measure::Width] = None;
    } else {
        const Oriented y(values, dip);
        const int top = dip ? lowest : highest;
        const Top refined = RefinedTop(y, region, top);
        measures[Measure::Position] = refined.position;
        measures[Measure::Width] = WidthAtHalf(y, region, top, refined.height, y(dip ? highest : lowest));
    }
    return measures;
}

} // namespace core
