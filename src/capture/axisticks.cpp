#include "capture/axisticks.h"

#include <algorithm>
#include <cmath>

double TickStep(double least, int lowest)
{
    for (double decade = std::pow(10.0, lowest);; decade *= 10)
        for (double factor : {1.0, 2.0, 5.0})
            if (factor * decade >= least)
                return factor * decade;
}

std::vector<int> AxisTicks(int count, double perItem)
{
    std::vector<int> ticks;
    if (count <= 0 || !(perItem > 0))
        return ticks;
    // A step past the last pixel leaves the first tick alone.
    const int step = int(std::min(TickStep(LeastTickGap / perItem, 0), double(count)));
    const int last = count - 1;
    for (int n = 0; n <= last; n += step)
        ticks.push_back(n);
    if (ticks.back() == last)
        return ticks;
    const bool crowded = (last - ticks.back()) * perItem < LeastTickGap;
    if (crowded && ticks.size() == 1)
        return ticks;
    if (crowded)
        ticks.pop_back();
    ticks.push_back(last);
    return ticks;
}

double TickAt(int n, int count, double start, double span)
{
    return start + (n + 0.5) * span / count;
}
