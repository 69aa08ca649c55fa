// The 16 ms frame pacer of the main loop. One pacer per process; its counters live in the
// application object's window base.
#pragma once

#include <cstdint>

class CAppWindow;

// Remembers the owner, samples the clock and sets the next frame one step ahead; returns now.
std::uint32_t InitFramePacer(CAppWindow* owner, std::uint32_t stepMs);

// True when the frame is due. Frames that were missed are dropped: after a stall of any length
// the next frame is due one step after the last boundary passed. Times are compared by their
// signed difference, so the pacer keeps going across the u32 wrap of the clock.
bool IsFrameDue();
