// The scales of the capture windows' pictures of lines: how far apart
// their ticks go and where they sit, the same in every picture.
#ifndef LINESCOPE_AXISTICKS_H
#define LINESCOPE_AXISTICKS_H

#include <vector>

// Room for the line scale beside a picture and the pixel scale along it,
// their labels and ticks.
constexpr int LineAxisWidth = 64;
constexpr int PixelAxisHeight = 22;
constexpr int TickLength = 4;
// Screen pixels at least between the labels of ticks.
constexpr int LeastTickGap = 40;

// The smallest of 1, 2, 5 times a power of ten, from 10^lowest, that is at
// least this much.
double TickStep(double least, int lowest);

// The ticks of a scale of this many pixels (or lines), each this many
// screen pixels wide: every step from 0, and the last named in place of
// the last step's when they would crowd each other. None when there is
// nothing to mark.
std::vector<int> AxisTicks(int count, double perItem);

// A tick marks the middle of its pixel (or line): where tick n sits on a
// scale of count of them over span screen pixels from start.
double TickAt(int n, int count, double start, double span);

#endif
