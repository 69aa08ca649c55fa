// kestrelce30: the 320x240 game screen of the load values, tick-count clock, drawing through
// GAPI (player/gapi), and a stylus mapper without the panel probe.
#include "player/system/build_profile.h"

void ProfileSetScreenSize() {}

unsigned ProfileRaiseTimerResolution() { return 0; }

void ProfileRestoreTimerResolution(unsigned) {}

void ProfileReadDisplayProperties(GXDisplayProperties* properties) {
  *properties = GXGetDisplayProperties();
}

bool ProfileProbesTapPanel() { return false; }

HostPanelKind ProfileDevicePanel() { return HostPanelKind::kPortrait240x320; }
