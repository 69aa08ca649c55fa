// The one lock and condition that every kernel wait blocks on (internal to the kernel).
// Events, threads, the start gate and the virtual clock all keep their state under this lock,
// so a waiter re-checks its condition whenever anything changes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

std::mutex& KernelWaitMutex();

// Wakes all waiters; the caller holds the lock (or has just changed state under it).
void KernelWaitNotifyAll();

// Blocks until `ready` (may be empty: a pure sleep) returns true under the lock, or until
// `timeout_ms` of device time pass (0xFFFFFFFF: no limit). The lock is held on entry and on
// return. Returns true when `ready` held.
bool KernelWaitLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                      uint32_t timeout_ms);

// The calling thread is about to block outside a timed kernel wait or to end: if the virtual
// clock's owner is waiting for it to settle, let the owner go on. Cheap when nothing is owed.
void KernelReportBlocked();

// Threads made by CreateThread count as running for the virtual clock's owner from the moment
// their start gate opens until they block in a kernel wait or end. All three with the lock held:
// the gate opens (on the thread that opens it), the thread passes it, the thread ends.
void KernelThreadReleasedLocked();
void KernelThreadBeginLocked();
void KernelThreadEndLocked();
// Takes back KernelThreadReleasedLocked for a thread that could not be created.
void KernelThreadNeverStartedLocked();
