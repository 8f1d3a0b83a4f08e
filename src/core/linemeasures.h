// The measures of one line of pixels, for a line camera used as a fast
// one-dimensional sensor: how bright a region is, where its peak or dip
// sits, where an edge crosses a level and how wide the peak is. No Qt and
// no allocation: this runs for every line the camera sends.
//
// "None" is NaN: a measure that does not exist on a line (a flat line has
// no peak, a line that never crosses the level has no edge) is NaN, and
// nothing else ever is, since the counts are finite. Test with IsNone().
// (A value that is not a number in a corrected line makes the measures
// meaningless, never a read outside the region.)
#ifndef LINESCOPE_CORE_LINEMEASURES_H
#define LINESCOPE_CORE_LINEMEASURES_H

#include "core/linefacts.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace core {

// Pixels from..to, both included.
struct Region
{
    int from = 0;
    int to = LinePixels - 1;

    // Within the line, from <= to: a reversed drag swaps its ends, ends
    // past the line are held to it.
    Region Normalised() const;
    int Pixels() const { return to - from + 1; }
    bool operator==(const Region &) const = default;
};

enum class Extremum { Peak, Dip };
enum class Slope { Rising, Falling };

struct MeasureSettings
{
    Region region;
    // The highest pixel or the lowest; the width is that one's, at half its
    // height above (or depth below) the region's other extreme.
    Extremum extremum = Extremum::Peak;
    // The centroid weighs each pixel by its counts above this level.
    double centroidLevel = 0;
    double edgeLevel = 128;
    Slope edgeSlope = Slope::Rising;
};

// The order of the measures wherever they are listed: in the trend's
// columns and in the files.
enum class Measure { Mean, Min, Max, Sum, Position, Centroid, Edge, Width };
constexpr int MeasureCount = 8;

// Lower case, no spaces: a column's name in a file.
const char *MeasureName(Measure measure);

constexpr double None = std::numeric_limits<double>::quiet_NaN();
inline bool IsNone(double value) { return std::isnan(value); }

struct LineMeasures
{
    // Positions and widths in pixels of the whole line, not of the region.
    std::array<double, MeasureCount> values;

    double operator[](Measure measure) const { return values[int(measure)]; }
    double &operator[](Measure measure) { return values[int(measure)]; }
};

using ByteLine = std::span<const uint8_t, LinePixels>;
using ValueLine = std::span<const double, LinePixels>;

// One routine serves the raw counts and the corrected values alike.
LineMeasures MeasureLine(ByteLine counts, const MeasureSettings &settings);
LineMeasures MeasureLine(ValueLine values, const MeasureSettings &settings);

} // namespace core

#endif
