// Breaks the rule: core/ reaches up into the chart.
#include "chart/framechart.h"
