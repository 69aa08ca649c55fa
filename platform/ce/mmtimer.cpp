/*
 * Answers the resolution calls from two fixed limits and one shared depth counter, which an
 * accepted begin raises and an accepted end lowers; reading the time does not consult it.
 */
#include "platform/ce/mmtimer.h"

#include "platform/ce/device/device.h"

namespace {
constexpr UINT kMinimumPeriodMs = 1;
constexpr UINT kMaximumPeriodMs = 1000000;
}  // namespace

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
  if (caps == nullptr || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = kMinimumPeriodMs;
  caps->wPeriodMax = kMaximumPeriodMs;
  return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) {
  if (period < kMinimumPeriodMs || period > kMaximumPeriodMs) return TIMERR_NOCANDO;
  ++HostDeviceRecordsRef().timerPeriodDepth;
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
  HostDeviceRecords& records = HostDeviceRecordsRef();
  // Only the depth is kept, not the period begun, so a begin of 1 may be closed by an end of 5.
  if (period < kMinimumPeriodMs || period > kMaximumPeriodMs || records.timerPeriodDepth == 0) {
    return TIMERR_NOCANDO;
  }
  --records.timerPeriodDepth;
  return TIMERR_NOERROR;
}

DWORD timeGetTime() { return HostClockNow(); }
