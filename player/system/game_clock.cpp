/*
 * Serves the time source through a one-value cache. Freezing takes no sample: the last GetClock
 * result is held.
 */
#include "player/system/game_clock.h"

namespace {
std::uint32_t g_clockFrozen = 0;
std::uint32_t g_lastClock = 0;
}  // namespace

std::uint32_t GetClock() {
  if (g_clockFrozen != 0) return g_lastClock;
  g_lastClock = SampleTimeSource();
  return g_lastClock;
}

void SetClockFrozen(std::uint32_t frozen) { g_clockFrozen = frozen; }
