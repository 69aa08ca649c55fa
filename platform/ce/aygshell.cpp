/*
 * Answers full-screen requests without acting on the flags, which are only stored.
 */
#include "platform/ce/aygshell.h"

#include "platform/ce/coredll_window.h"
#include "platform/ce/device/device.h"

BOOL SHFullScreen(HWND window, DWORD state) {
  HostDeviceRecords& records = HostDeviceRecordsRef();
  // Recorded before the checks below, so refused calls count too.
  ++records.fullScreenCalls;
  records.lastFullScreenFlags = state;
  if (records.failFullScreen || !IsWindow(window)) return FALSE;
  return TRUE;
}
