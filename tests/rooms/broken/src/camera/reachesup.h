// Breaks the rule: the library's header needs nothing of ours.
#include "core/texts.h"
