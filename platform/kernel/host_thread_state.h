// What the host's scheduler says of a thread of this process: whether it has work the host has
// not finished for it (running, waiting for a core, or in a disk read) or is blocked on
// something (a lock, a host condition, a sleep). The virtual clock waits for the first kind of
// thread however long the host takes to run it; the second may be waiting for the clock itself.
#pragma once

#include <cstdint>

// The host's id of the calling thread.
std::int64_t HostThreadTid();

// True while the host thread `tid` of this process is runnable or in an uninterruptible wait
// (a disk read). False when it sleeps, has ended, or the host does not say.
bool HostThreadWantsToRun(std::int64_t tid);
