// kestrelce42: 640x480 game screen, tick-count clock, raw frame buffer, no timer-period calls.
#include "player/system/build_profile.h"
#include "player/system/display.h"
#include "player/system/frame_buffer.h"

void ProfileSetScreenSize() {
  SetScreenWidth(640);
  SetScreenHeight(480);
}

unsigned ProfileRaiseTimerResolution() { return 0; }

void ProfileRestoreTimerResolution(unsigned) {}

void ProfileReadDisplayProperties(GXDisplayProperties* properties) {
  FrameBufferGetProperties(properties);
}

bool ProfileProbesTapPanel() { return true; }

HostPanelKind ProfileDevicePanel() { return HostPanelKind::kPortrait480x640; }
