// Breaks the rule: the window is on top of the measures too.
#include "window/unitmain.h"
