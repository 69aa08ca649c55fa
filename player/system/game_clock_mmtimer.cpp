// Time source of kestrelce5: the multimedia timer, whose resolution WinMain raises.
#include "platform/ce/mmtimer.h"
#include "player/system/game_clock.h"

std::uint32_t SampleTimeSource() { return timeGetTime(); }
