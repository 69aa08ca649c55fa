// The multimedia timer: the device's millisecond clock and its resolution. timeGetTime reads
// the same device clock as GetTickCount (u32, wraps, virtual on the headless device).
#pragma once

#include "platform/kernel/kernel.h"

using MMRESULT = UINT;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};

// Reports a period of 1 to 1000000 ms; fails for a NULL record or a size below sizeof.
MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);
// Periods are counted so that each begin needs its end; a period outside the caps fails.
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
DWORD timeGetTime();
