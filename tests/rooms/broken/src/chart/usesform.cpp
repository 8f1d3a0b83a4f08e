// Breaks the rule: the window's generated form is the window's.
#include "ui_unitmain.h"
