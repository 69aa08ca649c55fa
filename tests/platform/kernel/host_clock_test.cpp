#include "platform/kernel/host_clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/host_wait.h"
#include "platform/kernel/kernel_time.h"
#include "platform/kernel/threads.h"

namespace {

using RealClock = std::chrono::steady_clock;

// Turns the virtual clock on for one test (the test's thread owns it) and restores real time.
class VirtualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { HostClockUseVirtual(true); }
  void TearDown() override {
    HostClockUseVirtual(false);
    HostClockSetStartOffset(0);
  }
};

long long RealMsSince(RealClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(RealClock::now() - start).count();
}

// Waits (in real time, however long the host takes to run the workers) until `count` threads
// are blocked in a virtual timed wait: only then are their deadlines set, and the owner may move
// time past them.
void AwaitVirtualWaiters(uint32_t count) {
  const auto limit = RealClock::now() + std::chrono::seconds(60);
  while (HostClockVirtualWaiters() < count && RealClock::now() < limit) std::this_thread::yield();
  ASSERT_GE(HostClockVirtualWaiters(), count);
}

struct PollRecord {
  int rounds;
  DWORD period;
  std::vector<uint32_t> times;
};

// A worker in the movie reader's manner: sleep, note the time, repeat.
DWORD Poll(LPVOID parameter) {
  auto* record = static_cast<PollRecord*>(parameter);
  for (int i = 0; i < record->rounds; ++i) {
    Sleep(record->period);
    record->times.push_back(GetTickCount());
  }
  return 0;
}

struct SignalLater {
  DWORD delay;
  HANDLE event;
};

DWORD SignalAfterSleep(LPVOID parameter) {
  auto* job = static_cast<SignalLater*>(parameter);
  Sleep(job->delay);
  SetEvent(job->event);
  return 0;
}

struct TimedWaitRecord {
  HANDLE event;
  DWORD timeout;
  std::atomic<DWORD> result{0xEEEEEEEE};
  std::atomic<uint32_t> woke_at{0};
};

DWORD WaitWithTimeout(LPVOID parameter) {
  auto* record = static_cast<TimedWaitRecord*>(parameter);
  const DWORD result = WaitForSingleObject(record->event, record->timeout);
  record->woke_at = GetTickCount();
  record->result = result;
  return 0;
}

// A feeder of the sound device: each turn it is woken (by its sleep or by `wake`), it is held
// up for `stallMs` of real time outside the kernel (behind a lock, or not run by the host), and
// then notes the time of its turn.
struct PacedRecord {
  int rounds;
  DWORD period;  // 0: woken by the event instead
  int stallMs;
  HANDLE wake;
  std::vector<uint32_t> times;
};

DWORD PacedFeeder(LPVOID parameter) {
  auto* record = static_cast<PacedRecord*>(parameter);
  HostClockPacedScope paced;
  for (int i = 0; i < record->rounds; ++i) {
    if (record->period != 0) {
      Sleep(record->period);
    } else {
      WaitForSingleObject(record->wake, 1000000);
    }
    {
      HostClockIdleScope heldUp;
      std::this_thread::sleep_for(std::chrono::milliseconds(record->stallMs));
    }
    record->times.push_back(GetTickCount());
  }
  return 0;
}

// A poller that the host runs late on one of its turns: it stays runnable (as behind busier
// threads on its core) for longer than the clock waits for a thread blocked outside the kernel.
struct LateRecord {
  int rounds;
  int lateTurn;
  std::vector<uint32_t> times;
};

DWORD PollRunLate(LPVOID parameter) {
  auto* record = static_cast<LateRecord*>(parameter);
  for (int i = 0; i < record->rounds; ++i) {
    Sleep(5);
    if (i == record->lateTurn) {
      const auto until =
          RealClock::now() + std::chrono::milliseconds(kHostClockSettleGraceMs * 3 / 2);
      while (RealClock::now() < until) std::this_thread::yield();
    }
    record->times.push_back(GetTickCount());
  }
  return 0;
}

}  // namespace

TEST(HostClockTest, RealClockFollowsTheHostAndTheOffset) {
  const uint32_t before = GetTickCount();
  const auto start = RealClock::now();
  Sleep(30);
  const uint32_t elapsed = GetTickCount() - before;
  EXPECT_GE(elapsed, 29u);
  EXPECT_LE(elapsed, static_cast<uint32_t>(RealMsSince(start) + 2));

  HostClockSetStartOffset(0xFFFFFFF0u);
  const uint32_t shifted = HostClockNow();
  HostClockSetStartOffset(0);
  // The same time moved by the offset; the second reading is the later one, so a millisecond that
  // ends between the two readings counts forwards.
  EXPECT_LE(HostClockNow() - (shifted - 0xFFFFFFF0u), 2u);
}

TEST_F(VirtualClockTest, OwnerSleepMovesTimeExactlyAndAtOnce) {
  const uint32_t before = GetTickCount();
  const auto start = RealClock::now();
  Sleep(60000);
  EXPECT_EQ(GetTickCount() - before, 60000u);
  HostClockAdvance(16);
  EXPECT_EQ(GetTickCount() - before, 60016u);
  EXPECT_LT(RealMsSince(start), 1000);
  EXPECT_TRUE(HostClockIsOwnerThread());
}

TEST_F(VirtualClockTest, OtherThreadsSleepUntilTheOwnerMovesTime) {
  PollRecord record{1, 50, {}};
  const uint32_t start = GetTickCount();
  HANDLE worker = CreateThread(nullptr, 0, Poll, &record, 0, nullptr);
  AwaitVirtualWaiters(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // real time alone moves nothing
  EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_TIMEOUT);
  Sleep(49);
  EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_TIMEOUT);
  Sleep(1);
  // The owner's sleep let the woken worker finish its turn before returning.
  EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_OBJECT_0);
  ASSERT_EQ(record.times.size(), 1u);
  EXPECT_EQ(record.times[0] - start, 50u);
  CloseHandle(worker);
}

TEST_F(VirtualClockTest, PollingWorkerTakesEveryTurnInOrder) {
  PollRecord record{10, 5, {}};
  const uint32_t start = GetTickCount();
  HANDLE worker = CreateThread(nullptr, 0, Poll, &record, 0, nullptr);
  AwaitVirtualWaiters(1);
  Sleep(100);
  ASSERT_EQ(WaitForSingleObject(worker, 0), WAIT_OBJECT_0);
  ASSERT_EQ(record.times.size(), 10u);
  for (size_t i = 0; i < record.times.size(); ++i) {
    EXPECT_EQ(record.times[i] - start, 5u * (i + 1)) << "turn " << i;
  }
  EXPECT_EQ(GetTickCount() - start, 100u);
  CloseHandle(worker);
}

TEST_F(VirtualClockTest, OwnerTimedWaitEndsWhenSignalledOrAtItsDeadline) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SignalLater job{30, event};
  const uint32_t start = GetTickCount();
  HANDLE worker = CreateThread(nullptr, 0, SignalAfterSleep, &job, 0, nullptr);
  AwaitVirtualWaiters(1);
  EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_OBJECT_0);
  EXPECT_EQ(GetTickCount() - start, 30u);  // time stopped where the signal came

  EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount() - start, 50u);
  EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_OBJECT_0);
  CloseHandle(worker);
  CloseHandle(event);
}

TEST_F(VirtualClockTest, OtherThreadsTimedWaitsEndAtTheVirtualDeadline) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  TimedWaitRecord timing_out{event, 40};
  const uint32_t start = GetTickCount();
  HANDLE worker = CreateThread(nullptr, 0, WaitWithTimeout, &timing_out, 0, nullptr);
  AwaitVirtualWaiters(1);
  Sleep(39);
  EXPECT_EQ(timing_out.result.load(), 0xEEEEEEEEu);
  Sleep(1);
  EXPECT_EQ(timing_out.result.load(), WAIT_TIMEOUT);
  EXPECT_EQ(timing_out.woke_at.load() - start, 40u);
  CloseHandle(worker);

  TimedWaitRecord signalled{event, 1000};
  worker = CreateThread(nullptr, 0, WaitWithTimeout, &signalled, 0, nullptr);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(signalled.result.load(), WAIT_OBJECT_0);
  CloseHandle(worker);
  CloseHandle(event);
}

TEST_F(VirtualClockTest, OwnerBlockedWithoutTimeoutLetsSleepersEnd) {
  // Stopping a worker: the owner waits for it without a time-out while it still sleeps.
  PollRecord record{3, 500, {}};
  const uint32_t start = GetTickCount();
  const auto real_start = RealClock::now();
  HANDLE worker = CreateThread(nullptr, 0, Poll, &record, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
  EXPECT_LT(RealMsSince(real_start), 2000);
  ASSERT_EQ(record.times.size(), 3u);
  EXPECT_EQ(record.times[2] - start, 1500u);
  CloseHandle(worker);
}

// Stopping a worker while another thread polls: the owner's wait without a time-out ends at the
// time the worker ended, however long the host takes to run the worker's last steps and then
// the owner; the poller's deadlines must not move time meanwhile.
TEST_F(VirtualClockTest, OwnerWaitingForAThreadToEndResumesAtTheTimeItEnded) {
  struct Poller {
    std::atomic<bool> stop{false};
  } poller;
  auto poll = [](LPVOID parameter) -> DWORD {
    auto* p = static_cast<Poller*>(parameter);
    while (!p->stop.load()) Sleep(3);
    return 0;
  };
  auto last_turn = [](LPVOID) -> DWORD {
    Sleep(10);
    // Work after the last sleep takes real time, not device time.
    const auto until = RealClock::now() + std::chrono::milliseconds(5);
    while (RealClock::now() < until) {
    }
    return 0;
  };
  for (int round = 0; round < 20; ++round) {
    HANDLE polling = CreateThread(nullptr, 0, poll, &poller, 0, nullptr);
    AwaitVirtualWaiters(1);
    const uint32_t start = GetTickCount();
    HANDLE ending = CreateThread(nullptr, 0, last_turn, nullptr, 0, nullptr);
    AwaitVirtualWaiters(2);
    EXPECT_EQ(WaitForSingleObject(ending, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(GetTickCount() - start, 10u) << "round " << round;
    poller.stop = true;
    EXPECT_EQ(WaitForSingleObject(polling, INFINITE), WAIT_OBJECT_0);
    poller.stop = false;
    CloseHandle(ending);
    CloseHandle(polling);
  }
}

TEST_F(VirtualClockTest, OwnerBlockedOnACriticalSectionLetsTheHolderSleep) {
  struct Shared {
    CRITICAL_SECTION section;
    HANDLE holding;
  } shared;
  InitializeCriticalSection(&shared.section);
  shared.holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto hold = [](LPVOID parameter) -> DWORD {
    auto* s = static_cast<Shared*>(parameter);
    EnterCriticalSection(&s->section);
    SetEvent(s->holding);
    Sleep(200);  // a holder that sleeps on the device clock
    LeaveCriticalSection(&s->section);
    return 0;
  };
  const uint32_t start = GetTickCount();
  const auto real_start = RealClock::now();
  HANDLE worker = CreateThread(nullptr, 0, hold, &shared, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(shared.holding, INFINITE), WAIT_OBJECT_0);
  EnterCriticalSection(&shared.section);
  LeaveCriticalSection(&shared.section);
  EXPECT_LT(RealMsSince(real_start), 2000);  // not held up until the safety valve
  EXPECT_EQ(GetTickCount() - start, 200u);
  EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
  CloseHandle(worker);
  CloseHandle(shared.holding);
  DeleteCriticalSection(&shared.section);
}

TEST_F(VirtualClockTest, TickCountWrapsWithAStartOffsetJustBelow2To32) {
  HostClockSetStartOffset(0);
  const uint32_t base = HostClockNow();
  HostClockSetStartOffset(0u - base - 10);  // ten milliseconds before the wrap
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF6u);
  PollRecord record{2, 8, {}};
  HANDLE worker = CreateThread(nullptr, 0, Poll, &record, 0, nullptr);
  AwaitVirtualWaiters(1);
  Sleep(20);
  EXPECT_EQ(GetTickCount(), 10u);
  ASSERT_EQ(WaitForSingleObject(worker, 0), WAIT_OBJECT_0);
  ASSERT_EQ(record.times.size(), 2u);
  EXPECT_EQ(record.times[0], 0xFFFFFFFEu);
  EXPECT_EQ(record.times[1], 6u);  // the deadline across the wrap is kept
  CloseHandle(worker);
}

TEST_F(VirtualClockTest, LeavingVirtualTimeNeverRunsTheClockBackwards) {
  Sleep(100000);
  const uint32_t reached = GetTickCount();
  HostClockUseVirtual(false);
  EXPECT_FALSE(HostClockIsVirtual());
  const uint32_t after = GetTickCount();
  EXPECT_LE(after - reached, 5u);
  Sleep(10);
  EXPECT_GE(GetTickCount() - reached, 10u);
}

TEST_F(VirtualClockTest, HostWaitForRunsOnTheDeviceClock) {
  std::atomic<bool> ready{false};
  std::atomic<bool> result{true};
  const uint32_t start = GetTickCount();
  std::thread waiter([&] { result = HostWaitFor([&] { return ready.load(); }, 25); });
  // A host thread is not made by CreateThread: wait for it to block before moving time.
  AwaitVirtualWaiters(1);
  Sleep(25);
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(GetTickCount() - start, 25u);

  std::thread notified([&] { result = HostWaitFor([&] { return ready.load(); }, 0xFFFFFFFFu); });
  ready = true;
  HostWaitNotify();
  notified.join();
  EXPECT_TRUE(result);
}

TEST(HostClockDeathTest, EnvironmentSetsTheFirstOffset) {
  // A fresh process reads KESTREL_CLOCK_OFFSET when the clock is first used.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("KESTREL_CLOCK_OFFSET", "0xFFFFFF00", 1);
  EXPECT_EXIT(
      {
        const uint32_t now = GetTickCount();
        std::_Exit(now >= 0xFFFFFF00u ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
  unsetenv("KESTREL_CLOCK_OFFSET");
}

// Time never passes a paced thread's turn, however late the host runs it: the turns of a sleeper
// come at exactly its deadlines, and a feeder woken by an event takes its turn at the time it was
// woken, while the owner sleeps on.
TEST_F(VirtualClockTest, APacedThreadIsWaitedForHoweverLateTheHostRunsIt) {
  PacedRecord sleeper{5, 7, 30, nullptr, {}};
  uint32_t start = GetTickCount();
  HANDLE worker = CreateThread(nullptr, 0, PacedFeeder, &sleeper, 0, nullptr);
  AwaitVirtualWaiters(1);
  Sleep(100);
  ASSERT_EQ(WaitForSingleObject(worker, 0), WAIT_OBJECT_0);
  CloseHandle(worker);
  ASSERT_EQ(sleeper.times.size(), 5u);
  for (std::size_t i = 0; i < sleeper.times.size(); ++i) {
    EXPECT_EQ(sleeper.times[i] - start, 7u * (i + 1)) << "turn " << i;
  }

  PacedRecord woken{3, 0, 30, CreateEventW(nullptr, FALSE, FALSE, nullptr), {}};
  start = GetTickCount();
  worker = CreateThread(nullptr, 0, PacedFeeder, &woken, 0, nullptr);
  AwaitVirtualWaiters(1);
  for (int turn = 0; turn < 3; ++turn) {
    Sleep(10);
    SetEvent(woken.wake);
    Sleep(10);
  }
  ASSERT_EQ(WaitForSingleObject(worker, 0), WAIT_OBJECT_0);
  CloseHandle(worker);
  CloseHandle(woken.wake);
  ASSERT_EQ(woken.times.size(), 3u);
  for (std::size_t i = 0; i < woken.times.size(); ++i) {
    EXPECT_EQ(woken.times[i] - start, 20u * i + 10u) << "turn " << i;
  }
}

// A thread made by CreateThread is waited for however long the host takes to run it, not only
// for a grace: its late turn still comes at its own time, and so do the turns after it.
TEST_F(VirtualClockTest, AThreadTheHostRunsLateTakesItsTurnsAtTheirTimes) {
  LateRecord record{4, 1, {}};
  const uint32_t start = GetTickCount();
  HANDLE worker = CreateThread(nullptr, 0, PollRunLate, &record, 0, nullptr);
  AwaitVirtualWaiters(1);
  Sleep(20);
  ASSERT_EQ(WaitForSingleObject(worker, 0), WAIT_OBJECT_0);
  CloseHandle(worker);
  ASSERT_EQ(record.times.size(), 4u);
  for (std::size_t i = 0; i < record.times.size(); ++i) {
    EXPECT_EQ(record.times[i] - start, 5u * (i + 1)) << "turn " << i;
  }
}

// A thread that blocks outside the kernel, here on a lock the owner holds while it sleeps, may be
// waiting for the owner: time moves on without it after the grace instead of hanging, and it
// takes its turn once the lock is free.
TEST_F(VirtualClockTest, AThreadBlockedOutsideTheKernelDoesNotHoldTimeForEver) {
  struct Shared {
    std::mutex lock;
    std::atomic<uint32_t> got_lock_at{0};
  } shared;
  auto take_lock = [](LPVOID parameter) -> DWORD {
    auto* s = static_cast<Shared*>(parameter);
    Sleep(5);
    std::lock_guard<std::mutex> guard(s->lock);
    s->got_lock_at = GetTickCount();
    return 0;
  };
  const uint32_t start = GetTickCount();
  std::unique_lock<std::mutex> held(shared.lock);
  HANDLE worker = CreateThread(nullptr, 0, take_lock, &shared, 0, nullptr);
  AwaitVirtualWaiters(1);
  Sleep(10);
  EXPECT_EQ(GetTickCount() - start, 10u);
  EXPECT_EQ(shared.got_lock_at.load(), 0u);
  held.unlock();
  EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(shared.got_lock_at.load() - start, 10u);
  CloseHandle(worker);
}
