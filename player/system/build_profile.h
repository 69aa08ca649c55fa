// What differs between the three builds of the player. Each program links one profile library
// (win_main_ce5/ce42/ce30.cpp with its clock source); the test programs, tools and benchmarks
// link the CE 4.2 profile.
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
