// Breaks the rule: a program with no window draws no chart.
#include "chart/framechart.h"
