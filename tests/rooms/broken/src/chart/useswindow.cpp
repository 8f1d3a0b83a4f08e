// Breaks the rule: the window is on top of every room.
#include "window/unitmain.h"
