// Keeps the rule: the program with no window uses core and capture.
#include "capture/recorder.h"
#include "camera/camera.h"
#include "record/options.h"
