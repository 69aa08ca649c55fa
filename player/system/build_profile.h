// What differs between the three builds of the player. Each build links its own definitions:
// win_main_ce42.cpp is part of the system library (and so the profile of the test programs);
// kestrelce5 and kestrelce30 link win_main_ce5.cpp or win_main_ce30.cpp, which define the same
// functions and therefore take their place.
#pragma once

#include "platform/ce/device/panel.h"
#include "platform/ce/gx.h"

// The screen-size calls of WinMain (the CE 3.0 build keeps 320x240).
void ProfileSetScreenSize();
// kestrelce5 raises the timer resolution to its minimum period for the whole run; returns the
// period to restore, or 0 when the build makes no timer-period calls.
unsigned ProfileRaiseTimerResolution();
void ProfileRestoreTimerResolution(unsigned period);
// The display-property record WinMain copies into the back buffer.
void ProfileReadDisplayProperties(GXDisplayProperties* properties);
// Whether the stylus mapper probes the panel (not in the CE 3.0 build).
bool ProfileProbesTapPanel();
// The panel of the handheld the build is made for.
HostPanelKind ProfileDevicePanel();
