// The device clock, real or virtual, and the kernel's one wait mechanism built on it.
#include "platform/kernel/host_clock.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/host_thread_state.h"
#include "platform/kernel/host_wait.h"
#include "platform/kernel/kernel_wait.h"
#include "platform/kernel/thread_hold_up.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t kNoTimeLimit = 0xFFFFFFFFu;
// How long (real time) the owner waits for the threads its time step woke to block again when
// the host no longer runs them (they block outside the kernel, perhaps on the owner itself).
constexpr auto kSettleGrace = std::chrono::milliseconds(kHostClockSettleGraceMs);
constexpr auto kSafetyValve = std::chrono::milliseconds(kHostClockSafetyValveMs);
// How often (real time) a wait past its limit asks the host whether the threads it waits for
// still want to run.
constexpr auto kHostRecheck = std::chrono::milliseconds(20);
// How many looks in a row must find no such thread wanting to run before the wait gives up.
constexpr int kQuietLooks = 3;

// A thread that keeps the pace of something playing on the device clock, and the kernel wait it
// is in (if any).
struct PacedThread {
  bool on = true;
  bool waiting = false;
  const std::function<bool()>* ready = nullptr;
  uint64_t deadline = 0;  // virtual ms at which its wait ends by itself
};

// A non-owner thread blocked in a virtual timed wait.
struct VirtualWaiter {
  uint64_t deadline;
  // The time step that woke this waiter and that waits for it to settle (0: none).
  uint64_t counted_step = 0;
};

struct ClockState {
  std::mutex mutex;
  std::condition_variable changed;

  std::atomic<bool> virtual_on{false};
  std::atomic<uint64_t> virtual_ms{0};
  // Real mode reads the host clock plus this adjustment (so that leaving virtual mode continues
  // from the time reached).
  std::atomic<int64_t> real_adjust_ms{0};
  std::atomic<uint32_t> offset_ms{0};
  std::thread::id owner;
  std::int64_t owner_tid = 0;
  bool owner_blocked_untimed = false;
  // What the owner's untimed kernel wait waits for (null: blocked outside the kernel).
  const std::function<bool()>* owner_ready = nullptr;

  std::list<VirtualWaiter*> waiters;
  uint64_t step = 0;
  int unsettled = 0;  // woken waiters of the current step that have not blocked again
  int busy = 0;       // kernel-made threads running outside any kernel wait
  std::list<PacedThread*> paced;
  // Host ids of the threads whose turns are waited for however long the host takes: the threads
  // made by CreateThread and the paced ones (a thread may be here twice).
  std::vector<std::int64_t> turn_takers;
  // Waits for other threads' turns at the current time going on now: the clock is slow, not
  // stuck.
  int holding = 0;
};

SteadyClock::time_point ProcessStart() {
  static const SteadyClock::time_point start = SteadyClock::now();
  return start;
}

uint32_t OffsetFromEnvironment() {
  return HostSettingNumberFromEnvironment(kHostClockOffsetSetting, 0);
}

ClockState& State() {
  static ClockState* state = [] {
    ProcessStart();
    auto* s = new ClockState;  // never destroyed: threads may still wait at exit
    s->offset_ms.store(OffsetFromEnvironment());
    return s;
  }();
  return *state;
}

// The thread's owed settle report: the step that woke it.
thread_local uint64_t t_owed_step = 0;
// Threads made by CreateThread take part in settling: the owner lets them run until they block
// before it moves time.
thread_local bool t_participant = false;
thread_local int t_block_depth = 0;
thread_local PacedThread* t_paced = nullptr;

std::int64_t OwnTid() {
  static thread_local const std::int64_t tid = HostThreadTid();
  return tid;
}

// Why the thread's turns are waited for (made by CreateThread, paced), and whether it is excused
// for now: a paced thread that feeds a sink consuming at once works without end, and is then
// waited for no longer than any other thread.
thread_local int t_turn_roles = 0;
thread_local bool t_turns_excused = false;

void AddTurnTakerLocked(ClockState& s) {
  ++t_turn_roles;
  if (!t_turns_excused) s.turn_takers.push_back(OwnTid());
}

void RemoveTurnTakerLocked(ClockState& s) {
  --t_turn_roles;
  if (t_turns_excused) return;
  auto found = std::find(s.turn_takers.begin(), s.turn_takers.end(), OwnTid());
  if (found != s.turn_takers.end()) s.turn_takers.erase(found);
}

void ExcuseTurnsLocked(ClockState& s, bool excused) {
  if (excused == t_turns_excused) return;
  t_turns_excused = excused;
  if (excused) {
    s.turn_takers.erase(std::remove(s.turn_takers.begin(), s.turn_takers.end(), OwnTid()),
                        s.turn_takers.end());
  } else {
    s.turn_takers.insert(s.turn_takers.end(), t_turn_roles, OwnTid());
  }
}

// True while the host still has work for one of `tids` other than the caller: it runs or waits
// for a core, however long that takes on a loaded host. A thread blocked outside the kernel is
// not counted: it may be waiting for the caller. The host is asked without the kernel lock,
// which a thread that has just been woken may be about to take.
bool HostHasWorkFor(std::unique_lock<std::mutex>& lock, std::vector<std::int64_t> tids) {
  lock.unlock();
  bool wants = false;
  for (std::int64_t tid : tids) {
    if (tid != OwnTid() && HostThreadWantsToRun(tid)) {
      wants = true;
      break;
    }
  }
  lock.lock();
  return wants;
}

// Waits (real time) until `done` holds: at least for `limit`, and past it as long as the host
// has work for one of the threads whose turns are waited for. It gives up only when the host has
// said so on several looks in a row, so that a thread caught in a moment's wait for a lock is
// not taken for one blocked. Returns `done`.
template <typename Done>
bool HoldForTurns(std::unique_lock<std::mutex>& lock, ClockState& s,
                  std::chrono::milliseconds limit, Done done) {
  ++s.holding;
  bool result = s.changed.wait_for(lock, limit, done);
  for (int quiet = 0; !result && quiet < kQuietLooks;) {
    quiet = HostHasWorkFor(lock, s.turn_takers) ? 0 : quiet + 1;
    result = s.changed.wait_for(lock, kHostRecheck, done);
  }
  --s.holding;
  return result;
}

int64_t RealElapsedMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - ProcessStart())
      .count();
}

uint64_t BaseNow(const ClockState& s) {
  if (s.virtual_on.load(std::memory_order_acquire)) return s.virtual_ms.load();
  int64_t now = RealElapsedMs() + s.real_adjust_ms.load();
  return now < 0 ? 0 : static_cast<uint64_t>(now);
}

void ReportBlockedLocked(ClockState& s) {
  if (t_owed_step != 0 && t_owed_step == s.step && s.unsettled > 0) {
    --s.unsettled;
    s.changed.notify_all();
  }
  t_owed_step = 0;
}

bool Check(const std::function<bool()>& ready) { return ready && ready(); }

struct OwedReportAtExit {
  ~OwedReportAtExit() {
    if (t_owed_step == 0) return;
    ClockState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ReportBlockedLocked(s);
  }
};

void EnterBlockedLocked(ClockState& s) {
  ReportBlockedLocked(s);
  if (t_participant && t_block_depth++ == 0) {
    --s.busy;
    s.changed.notify_all();
  }
}

void LeaveBlockedLocked(ClockState& s) {
  if (t_participant && --t_block_depth == 0) ++s.busy;
}

// Marks the calling thread blocked for the guard's life; the kernel lock is held at both ends.
class BlockedGuard {
 public:
  explicit BlockedGuard(ClockState& s) : s_(s) { EnterBlockedLocked(s_); }
  ~BlockedGuard() { LeaveBlockedLocked(s_); }
  BlockedGuard(const BlockedGuard&) = delete;
  BlockedGuard& operator=(const BlockedGuard&) = delete;

 private:
  ClockState& s_;
};

bool Settled(const ClockState& s) { return s.unsettled == 0 && s.busy <= 0; }

// True when no paced thread but the caller has anything to do at the current time: each one is
// in a kernel wait whose condition does not hold and whose time has not come. A paced thread
// that runs, or is blocked outside the kernel (behind a lock), or was woken and has not run yet
// is still on its turn.
bool PacedThreadsWait(const ClockState& s) {
  for (const PacedThread* paced : s.paced) {
    if (paced == t_paced || !paced->on) continue;
    if (!paced->waiting || (paced->ready != nullptr && Check(*paced->ready)) ||
        paced->deadline <= s.virtual_ms.load()) {
      return false;
    }
  }
  return true;
}

// Sound is made of device time: a thread that feeds it is waited for however long the host takes
// to run it (up to the safety valve), not only for the grace, so that time never passes under a
// sound device that has not been fed for it.
void WaitForPacedThreads(std::unique_lock<std::mutex>& lock, ClockState& s) {
  if (PacedThreadsWait(s)) return;
  HoldForTurns(lock, s, kSafetyValve, [&] { return PacedThreadsWait(s) || !s.virtual_on.load(); });
}

// Lets the other threads finish their turn at the current time: as long as the host takes to
// run them; a thread blocked outside the kernel for the grace is not waited for any longer.
void Settle(std::unique_lock<std::mutex>& lock, ClockState& s, const std::function<bool()>& ready) {
  if (!Settled(s)) {
    HoldForTurns(lock, s, kSettleGrace, [&] { return Settled(s) || Check(ready); });
    s.unsettled = 0;
  }
  WaitForPacedThreads(lock, s);
}

// Moves virtual time to `target`, counts the waiters this wakes and waits (real time, briefly)
// until they have blocked again or `ready` holds.
void StepVirtualTime(std::unique_lock<std::mutex>& lock, ClockState& s, uint64_t target,
                     const std::function<bool()>& ready) {
  s.virtual_ms.store(target);
  ++s.step;
  s.unsettled = 0;
  for (VirtualWaiter* waiter : s.waiters) {
    if (waiter->deadline <= target && waiter->counted_step == 0) {
      waiter->counted_step = s.step;
      ++s.unsettled;
    }
  }
  s.changed.notify_all();
  Settle(lock, s, ready);
}

// The owner's timed wait (and HostClockAdvance): time moves in steps through the other
// threads' deadlines up to the owner's own.
bool OwnerTimedWait(std::unique_lock<std::mutex>& lock, ClockState& s,
                    const std::function<bool()>& ready, uint32_t timeout_ms) {
  Settle(lock, s, ready);
  const uint64_t target = s.virtual_ms.load() + timeout_ms;
  for (;;) {
    if (Check(ready)) return true;
    if (!s.virtual_on.load()) return false;
    const uint64_t now = s.virtual_ms.load();
    if (now >= target) return false;
    uint64_t next = target;
    for (const VirtualWaiter* waiter : s.waiters) {
      if (waiter->counted_step == 0 && waiter->deadline > now) {
        next = std::min(next, waiter->deadline);
      }
    }
    StepVirtualTime(lock, s, next, ready);
  }
}

// The owner is blocked without a time-out and what it waits for has not happened: only the
// other threads' deadlines can move time. Once its wait is over, time waits for the owner, however
// long the host takes to run it again.
bool OwnerStuck(const ClockState& s) {
  return s.owner_blocked_untimed && !(s.owner_ready != nullptr && Check(*s.owner_ready));
}

bool IsEarliestWaiter(const ClockState& s, const VirtualWaiter& me) {
  for (const VirtualWaiter* waiter : s.waiters) {
    if (waiter->deadline < me.deadline) return false;
  }
  return true;
}

bool RealTimedWait(std::unique_lock<std::mutex>& lock, ClockState& s,
                   const std::function<bool()>& ready, uint64_t remaining_ms) {
  const auto until = SteadyClock::now() + std::chrono::milliseconds(remaining_ms);
  if (!ready) {
    while (s.changed.wait_until(lock, until) != std::cv_status::timeout) {
    }
    return false;
  }
  return s.changed.wait_until(lock, until, ready);
}

// A non-owner's timed wait on virtual time.
bool OtherTimedWait(std::unique_lock<std::mutex>& lock, ClockState& s,
                    const std::function<bool()>& ready, uint32_t timeout_ms) {
  VirtualWaiter me{s.virtual_ms.load() + timeout_ms};
  s.waiters.push_back(&me);
  auto valve = SteadyClock::now() + kSafetyValve;
  bool result = false;
  for (;;) {
    if (Check(ready)) {
      result = true;
      break;
    }
    if (!s.virtual_on.load()) {
      // The clock went back to real time: wait out the rest in real time.
      uint64_t now = BaseNow(s);
      if (now < me.deadline) result = RealTimedWait(lock, s, ready, me.deadline - now);
      break;
    }
    if (s.virtual_ms.load() >= me.deadline) break;
    if (OwnerStuck(s) && IsEarliestWaiter(s, me)) {
      // Nobody else will move time: this deadline is the next thing to happen, once every
      // thread still running at the current time has blocked again (the thread the owner waits
      // for may be about to end, and must end at this time on every run).
      if (!Settled(s)) {
        HoldForTurns(lock, s, kSettleGrace, [&] {
          return Settled(s) || Check(ready) || !OwnerStuck(s) || s.virtual_ms.load() >= me.deadline;
        });
        if (Check(ready) || !OwnerStuck(s) || s.virtual_ms.load() >= me.deadline ||
            !IsEarliestWaiter(s, me)) {
          continue;
        }
        // As the owner's step does: a thread blocked outside the kernel for the grace is not
        // waited for any longer.
        s.unsettled = 0;
      }
      if (!PacedThreadsWait(s)) {
        WaitForPacedThreads(lock, s);
        if (Check(ready) || !OwnerStuck(s) || s.virtual_ms.load() >= me.deadline ||
            !IsEarliestWaiter(s, me)) {
          continue;
        }
      }
      // A step like the owner's: the waiters it wakes are counted, so that the next deadline
      // waits until they have blocked again.
      s.virtual_ms.store(me.deadline);
      ++s.step;
      for (VirtualWaiter* waiter : s.waiters) {
        if (waiter->deadline <= me.deadline && waiter->counted_step == 0) {
          waiter->counted_step = s.step;
          ++s.unsettled;
        }
      }
      s.changed.notify_all();
      continue;
    }
    if (s.changed.wait_until(lock, valve) == std::cv_status::timeout) {
      // Time that waits for a thread the host runs late, or for an owner still at work, is
      // slow, not stuck: the wait goes on.
      bool at_work = s.holding > 0;
      for (int look = 0; !at_work && look < kQuietLooks; ++look) {
        if (look > 0) s.changed.wait_for(lock, kHostRecheck);
        at_work = s.holding > 0 || HostHasWorkFor(lock, {s.owner_tid});
      }
      if (at_work) {
        valve = SteadyClock::now() + kSafetyValve;
        continue;
      }
      result = Check(ready);
      break;
    }
  }
  s.waiters.remove(&me);
  if (me.counted_step != 0 && me.counted_step == s.step) {
    t_owed_step = me.counted_step;
    // A host thread that ends without another kernel wait still settles the owner's step.
    static thread_local OwedReportAtExit report_at_exit;
    (void)report_at_exit;
  }
  return result;
}

}  // namespace

std::mutex& KernelWaitMutex() { return State().mutex; }

void KernelWaitNotifyAll() { State().changed.notify_all(); }

void KernelReportBlocked() {
  if (t_owed_step == 0) return;
  ClockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  ReportBlockedLocked(s);
}

namespace {

// Marks a paced thread as in a kernel wait for the guard's life; the kernel lock is held at both
// ends.
class PacedWaitGuard {
 public:
  PacedWaitGuard(ClockState& s, const std::function<bool()>& ready, uint32_t timeout_ms) {
    if (t_paced == nullptr) return;
    t_paced->waiting = true;
    t_paced->ready = &ready;
    t_paced->deadline = timeout_ms == kNoTimeLimit ? UINT64_MAX : BaseNow(s) + timeout_ms;
    s.changed.notify_all();
  }
  ~PacedWaitGuard() {
    if (t_paced == nullptr) return;
    t_paced->waiting = false;
    t_paced->ready = nullptr;
  }
  PacedWaitGuard(const PacedWaitGuard&) = delete;
  PacedWaitGuard& operator=(const PacedWaitGuard&) = delete;
};

}  // namespace

bool KernelWaitLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                      uint32_t timeout_ms) {
  ClockState& s = State();
  BlockedGuard blocked(s);
  PacedWaitGuard pacedWait(s, ready, timeout_ms);
  if (Check(ready)) return true;
  if (timeout_ms == 0) return false;
  const bool is_virtual = s.virtual_on.load();
  const bool is_owner = is_virtual && s.owner == std::this_thread::get_id();
  if (timeout_ms == kNoTimeLimit) {
    if (!ready) {
      // Sleeping for ever: only the safety of never returning is real.
      for (;;) s.changed.wait(lock);
    }
    if (is_owner) {
      const bool was_blocked = s.owner_blocked_untimed;
      const std::function<bool()>* was_ready = s.owner_ready;
      s.owner_blocked_untimed = true;
      s.owner_ready = &ready;
      s.changed.notify_all();
      s.changed.wait(lock, ready);
      s.owner_blocked_untimed = was_blocked;
      s.owner_ready = was_ready;
      s.changed.notify_all();
      return true;
    }
    s.changed.wait(lock, ready);
    return true;
  }
  if (!is_virtual) return RealTimedWait(lock, s, ready, timeout_ms);
  if (is_owner) return OwnerTimedWait(lock, s, ready, timeout_ms);
  return OtherTimedWait(lock, s, ready, timeout_ms);
}

uint32_t HostClockNow() {
  ClockState& s = State();
  return static_cast<uint32_t>(BaseNow(s) + s.offset_ms.load());
}

bool HostClockParseOffset(const char* text, uint32_t* ms) {
  return HostReadSettingNumber(kHostClockOffsetSetting, text, ms);
}

void HostClockSetStartOffset(uint32_t ms) { State().offset_ms.store(ms); }

namespace {

// Makes the caller the owner of a running virtual clock. Called with the clock locked.
void TakeVirtualClockLocked(ClockState& s) {
  s.owner = std::this_thread::get_id();
  s.owner_tid = OwnTid();
  s.virtual_on.store(true, std::memory_order_release);
}

}  // namespace

void HostClockUseVirtual(bool on) {
  ClockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (on) {
    if (!s.virtual_on.load()) s.virtual_ms.store(BaseNow(s));
    TakeVirtualClockLocked(s);
  } else if (s.virtual_on.load()) {
    s.real_adjust_ms.store(static_cast<int64_t>(s.virtual_ms.load()) - RealElapsedMs());
    s.virtual_on.store(false, std::memory_order_release);
    s.owner = std::thread::id();
    s.owner_blocked_untimed = false;
    s.owner_ready = nullptr;
  }
  s.changed.notify_all();
}

void HostClockStartVirtual() {
  ClockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Not the real time spent so far: on a loaded machine that differs from run to run. A clock
  // already virtual (a device started again in a test) keeps its time: its waiters' deadlines
  // are counted on it.
  if (!s.virtual_on.load()) s.virtual_ms.store(0);
  TakeVirtualClockLocked(s);
  s.changed.notify_all();
}

uint32_t HostClockVirtualWaiters() {
  ClockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<uint32_t>(s.waiters.size());
}

bool HostClockIsVirtual() { return State().virtual_on.load(); }

bool HostClockIsOwnerThread() {
  ClockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.virtual_on.load() && s.owner == std::this_thread::get_id();
}

void HostClockAdvance(uint32_t ms) {
  ClockState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.virtual_on.load()) {
    RealTimedWait(lock, s, {}, ms);
    return;
  }
  BlockedGuard blocked(s);
  OwnerTimedWait(lock, s, {}, ms);
}

void HostClockSleep(uint32_t ms) {
  if (ms == 0) {
    KernelReportBlocked();
    std::this_thread::yield();
    return;
  }
  {
    ClockState& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    KernelWaitLocked(lock, {}, ms);
  }
  ThreadHoldUpTurn();
}

bool HostWaitFor(const std::function<bool()>& ready, uint32_t timeout_ms) {
  bool result;
  {
    std::unique_lock<std::mutex> lock(KernelWaitMutex());
    result = KernelWaitLocked(lock, ready, timeout_ms);
  }
  if (timeout_ms != 0) ThreadHoldUpTurn();
  return result;
}

void HostWaitNotify() {
  std::lock_guard<std::mutex> lock(KernelWaitMutex());
  KernelWaitNotifyAll();
}

HostClockIdleScope::HostClockIdleScope() {
  ClockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  EnterBlockedLocked(s);
  // The owner blocked outside the kernel moves no time: let the sleepers move it.
  owner_was_blocked_ = s.owner_blocked_untimed;
  is_owner_ = s.virtual_on.load() && s.owner == std::this_thread::get_id();
  if (is_owner_) {
    owner_ready_ = s.owner_ready;
    s.owner_blocked_untimed = true;
    s.owner_ready = nullptr;
    s.changed.notify_all();
  }
}

HostClockIdleScope::~HostClockIdleScope() {
  ClockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (is_owner_) {
    s.owner_blocked_untimed = owner_was_blocked_;
    s.owner_ready = owner_ready_;
  }
  LeaveBlockedLocked(s);
}

HostClockPacedScope::HostClockPacedScope() {
  ClockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (t_paced != nullptr) return;
  t_paced = new PacedThread;
  s.paced.push_back(t_paced);
  AddTurnTakerLocked(s);
  owns_ = true;
}

void HostClockPacedScope::SetPaced(bool on) {
  if (!owns_) return;
  ClockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  t_paced->on = on;
  ExcuseTurnsLocked(s, !on);
  s.changed.notify_all();
}

HostClockPacedScope::~HostClockPacedScope() {
  if (!owns_) return;
  ClockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.paced.remove(t_paced);
  RemoveTurnTakerLocked(s);
  ExcuseTurnsLocked(s, false);
  delete t_paced;
  t_paced = nullptr;
  s.changed.notify_all();
}

void KernelThreadReleasedLocked() { ++State().busy; }

void KernelThreadNeverStartedLocked() {
  --State().busy;
  State().changed.notify_all();
}

void KernelThreadBeginLocked() {
  t_participant = true;
  t_block_depth = 0;
  AddTurnTakerLocked(State());
}

void KernelThreadEndLocked() {
  ClockState& s = State();
  ReportBlockedLocked(s);
  if (t_participant && t_block_depth == 0) --s.busy;
  if (t_participant) RemoveTurnTakerLocked(s);
  t_participant = false;
  s.changed.notify_all();
}
