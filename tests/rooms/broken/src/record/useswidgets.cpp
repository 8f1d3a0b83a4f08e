// Breaks the rule: a program with no window uses no widget.
#include "widgets/updown.h"
