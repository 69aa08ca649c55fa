// KESTREL_THREAD_STALL=N:MS:K: a host that runs one of the program's threads late, as one on a
// core that busier threads keep for themselves. The N-th thread made by CreateThread (counted
// from 1 in the order they were made) stays runnable without getting on with its work for MS ms
// of real time after every K-th of its kernel waits that blocked (K missing: after each; K is 1 or
// more). Unset, N 0 or MS 0: nobody is held up.
#pragma once

#include <cstdint>

// Reads a KESTREL_THREAD_STALL value: false, nothing changed, unless it is N:MS or N:MS:K in
// whole decimal numbers below 2^32 (K from 1).
inline constexpr char kThreadHoldUpRule[] =
    "THREAD:MS or THREAD:MS:EVERY in whole numbers below 2^32, EVERY from 1";
bool ThreadHoldUpParse(const char* text, std::uint32_t* thread, std::uint32_t* ms,
                       std::uint32_t* every);

// Numbers the calling thread (made by CreateThread, `number` from 1).
void ThreadHoldUpSetNumber(std::uint32_t number);

// Called by the kernel's waits after a wait that could block, outside the kernel lock: holds the
// thread up when it is the one asked for and this is one of its turns to be held up.
void ThreadHoldUpTurn();
