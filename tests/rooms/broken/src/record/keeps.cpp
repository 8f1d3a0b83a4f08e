// Keeps the rule: the program with no window uses core and capture.
#include "capture/recorder.h"
#include "core/camera.h"
#include "record/options.h"
