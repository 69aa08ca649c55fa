// kestrelce5: 640x480 game screen, multimedia-timer clock at its finest period, raw frame buffer.
#include "platform/ce/mmtimer.h"
#include "player/system/build_profile.h"
#include "player/system/display.h"
#include "player/system/frame_buffer.h"

void ProfileSetScreenSize() {
  SetScreenWidth(640);
  SetScreenHeight(480);
}

// Returns the period it began, or 0 when the query or the request failed. The session keeps that
// value, because timeEndPeriod must get the same period as its matching timeBeginPeriod.
unsigned ProfileRaiseTimerResolution() {
  TIMECAPS caps{};
  if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return 0;
  return timeBeginPeriod(caps.wPeriodMin) == TIMERR_NOERROR ? caps.wPeriodMin : 0;
}

void ProfileRestoreTimerResolution(unsigned period) {
  // 0 means no period was begun, so there is none to end.
  if (period != 0) timeEndPeriod(period);
}

void ProfileReadDisplayProperties(GXDisplayProperties* properties) {
  FrameBufferGetProperties(properties);
}

bool ProfileProbesTapPanel() { return true; }

HostPanelKind ProfileDevicePanel() { return HostPanelKind::kPortrait480x640; }
