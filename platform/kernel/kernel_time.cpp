/*
 * Serves the tick, sleep and local-time calls. Ticks and sleeps go to the device clock, while
 * GetLocalTime reads the host's wall clock, so the two need not move together. A time stored by
 * HostSetLocalTime replaces the wall clock until NULL clears it, and both functions reach that
 * shared record under its mutex.
 */
#include "platform/kernel/kernel_time.h"

#include <sys/time.h>

#include <ctime>
#include <mutex>

#include "platform/kernel/host_clock.h"

namespace {

struct FixedLocalTime {
  std::mutex mutex;
  bool set = false;
  SYSTEMTIME time{};
};

FixedLocalTime& Fixed() {
  // Allocated once and never deleted, so a thread still running at process exit can lock the
  // mutex.
  static auto* fixed = new FixedLocalTime;
  return *fixed;
}

}  // namespace

DWORD GetTickCount() { return HostClockNow(); }

void Sleep(DWORD ms) { HostClockSleep(ms); }

void GetLocalTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  {
    FixedLocalTime& fixed = Fixed();
    std::lock_guard<std::mutex> lock(fixed.mutex);
    if (fixed.set) {
      *time = fixed.time;
      return;
    }
  }
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  // struct tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 becomes 2024 and
  // 1.
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  // A leap second shows as 59, the most the platform's record allows.
  time->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
  time->wMilliseconds = static_cast<WORD>(now.tv_usec / 1000);
}

void HostSetLocalTime(const SYSTEMTIME* time) {
  FixedLocalTime& fixed = Fixed();
  std::lock_guard<std::mutex> lock(fixed.mutex);
  fixed.set = time != nullptr;
  if (time != nullptr) fixed.time = *time;
}
