// Breaks the rule: a bare name hides where the header lives.
#include "linebuffer.h"
