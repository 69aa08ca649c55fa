// Time source of kestrelce42 and kestrelce30 (and of the test programs): the tick count.
// kestrelce5 links game_clock_mmtimer.cpp instead, which defines the same symbol.
#include "platform/ce/coredll.h"
#include "player/system/game_clock.h"

std::uint32_t SampleTimeSource() { return GetTickCount(); }
