// Breaks the rule: capture is beneath the measures, which use its recorder.
#include "measure/measurestap.h"
