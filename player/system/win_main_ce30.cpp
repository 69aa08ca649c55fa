// kestrelce30: the 320x240 game screen of the load values, tick-count clock, GAPI display
// geometry, and a stylus mapper without the panel probe.
#include "player/system/build_profile.h"
#include "player/system/frame_buffer.h"

void ProfileSetScreenSize() {}

unsigned ProfileRaiseTimerResolution() { return 0; }

void ProfileRestoreTimerResolution(unsigned) {}

void ProfileReadDisplayProperties(GXDisplayProperties* properties) {
  // Until this build draws through GAPI, its drawing goes through the raw frame buffer, whose
  // record must be read once; GAPI describes the same screen memory.
  GXDisplayProperties raw{};
  FrameBufferGetProperties(&raw);
  *properties = GXGetDisplayProperties();
}

bool ProfileProbesTapPanel() { return false; }

HostPanelKind ProfileDevicePanel() { return HostPanelKind::kPortrait240x320; }
