// This program's tests run on the headless handheld whether or not a display is reachable.
#include "tests/player/headless_device_environment.h"
