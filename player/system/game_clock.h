// The game clock: milliseconds of the build's time source (the multimedia timer in kestrelce5,
// the tick count otherwise), u32 and wrapping; frozen by the compositor around its sprite update
// so that every sprite of one frame sees the same time.
#pragma once

#include <cstdint>

// The frozen value while frozen, else a fresh sample of the time source (which it keeps).
std::uint32_t GetClock();
void SetClockFrozen(std::uint32_t frozen);

// The build's time source (game_clock_mmtimer.cpp or game_clock_tick.cpp).
std::uint32_t SampleTimeSource();
