// Keeps the rule: the window uses every room and its own form.
#include "capture/capturetools.h"
#include "ui_unitmain.h"
#include "window/synccall.h"
TForm1 *Form1;
