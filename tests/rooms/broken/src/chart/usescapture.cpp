// Breaks the rule: the chart stands below capture.
#include "capture/recorder.h"
