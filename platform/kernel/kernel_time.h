// Time of day and the millisecond tick, on the device clock of host_clock.h.
#pragma once

#include "platform/kernel/wintypes.h"

// Milliseconds of the device clock (HostClockNow): a u32 that wraps after about 49.7 days and
// starts at the start offset; callers must compare ticks by subtraction.
DWORD GetTickCount();

// Sleeps on the device clock (HostClockSleep): in virtual mode the owner's sleep moves time.
void Sleep(DWORD ms);

// The host's local time, or the fixed time set by HostSetLocalTime. wDayOfWeek 0 is Sunday.
void GetLocalTime(SYSTEMTIME* time);

// Fixes what GetLocalTime returns (tests); NULL returns to the host's local time. The fixed
// time does not advance.
void HostSetLocalTime(const SYSTEMTIME* time);
