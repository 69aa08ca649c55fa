// Blocking on the device clock, for the stand-ins' own waitable state (message queues, audio
// buffers). The kernel's events and threads use the same mechanism.
#pragma once

#include <cstdint>
#include <functional>

// Waits until `ready` returns true or `timeout_ms` of device time have passed (0xFFFFFFFF: no
// limit). `ready` is evaluated under the kernel's wait lock: it must be quick and must not call
// back into the kernel; state it reads must be atomic or guarded by a lock that is never held
// while calling HostWaitNotify. Returns true when `ready` held. In virtual mode this counts as a
// timed wait of the calling thread (see host_clock.h).
bool HostWaitFor(const std::function<bool()>& ready, uint32_t timeout_ms);

// Wakes every HostWaitFor so that it re-evaluates its condition. Call after changing the state a
// condition reads.
void HostWaitNotify();

// Marks the calling thread as blocked outside the kernel for the scope's lifetime (for example
// in a host condition variable or a contended lock), so that the virtual clock's owner does not
// wait for it to block; on the owner itself it lets other threads' deadlines move time, as an
// untimed kernel wait does. Threads that the virtual clock woke and that then block outside the
// kernel without this scope cost the owner a real-time grace (kHostClockSettleGraceMs) per
// time step.
class HostClockIdleScope {
 public:
  HostClockIdleScope();
  ~HostClockIdleScope();
  HostClockIdleScope(const HostClockIdleScope&) = delete;
  HostClockIdleScope& operator=(const HostClockIdleScope&) = delete;

 private:
  bool is_owner_ = false;
  bool owner_was_blocked_ = false;
  const std::function<bool()>* owner_ready_ = nullptr;
};
