// Breaks the rule: every file stands in a room.
#include "camera/camera.h"
