// Breaks the rule: every file stands in a room.
#include "core/camera.h"
