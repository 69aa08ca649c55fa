/*
 * Runs small thread routines through the kernel thread, event, critical section and interlocked
 * calls, and checks what they return. The routines get their shared state through the one pointer
 * given to CreateThread and report back by exit code or atomics. That state mostly lives on the
 * test's stack, so a test waits for its threads before it returns. Waits on a thread handle double
 * as joins, and closing a handle releases only the handle, not the thread.
 */
#include "platform/kernel/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/kernel/kernel_time.h"

namespace {

// Atomic members, because the test reads them while the thread may be running.
struct StartRecord {
  std::atomic<bool> ran{false};
  std::atomic<DWORD> seen_id{0};
};

DWORD RecordStart(LPVOID parameter) {
  auto* record = static_cast<StartRecord*>(parameter);
  // Stored before ran, so whoever sees ran as true also sees the id.
  record->seen_id = GetCurrentThreadId();
  record->ran = true;
  return 0;
}

DWORD ReturnSeven(LPVOID) { return 7; }

// Makes the destruction of a thread's locals visible from outside the thread.
struct DestructorFlag {
  std::atomic<bool>* flag;
  ~DestructorFlag() { *flag = true; }
};

DWORD ExitWithNine(LPVOID parameter) {
  // ExitThread does not return here, so the flag becomes true only if leaving that way still
  // destroys locals.
  DestructorFlag guard{static_cast<std::atomic<bool>*>(parameter)};
  ExitThread(9);
}

DWORD WaitForEvent(LPVOID parameter) {
  return WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
}

// Returns 1 only if both waits on the thread's own handle time out. Even the INFINITE one must,
// since the thread cannot end while it waits for itself.
DWORD WaitOnOwnHandle(LPVOID parameter) {
  auto* handle = static_cast<std::atomic<HANDLE>*>(parameter);
  while (handle->load() == nullptr) std::this_thread::yield();
  // The creator stores the handle after CreateThread returns, which may be later than this
  // thread's start; hence the spin before the first use.
  const DWORD timed = WaitForSingleObject(handle->load(), 5);
  const DWORD infinite = WaitForSingleObject(handle->load(), INFINITE);
  return (timed == WAIT_TIMEOUT && infinite == WAIT_TIMEOUT) ? 1 : 0;
}

DWORD ExitCodeOf(HANDLE thread) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  return code;
}

}  // namespace

TEST(KernelThreadTest, SuspendedThreadWaitsAtTheGateUntilResumed) {
  StartRecord record;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, RecordStart, &record, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  // Gives a thread that wrongly passed the gate time to set ran.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(record.ran);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  EXPECT_EQ(ExitCodeOf(thread), STILL_ACTIVE);
  // Both calls return the count before the change. Creation leaves it at 1, this call returns 1
  // and makes it 2, the next resume returns 2 and leaves 1, and only the resume that returns 1
  // opens the gate.
  EXPECT_EQ(SuspendThread(thread), 1u);  // still at the gate: counts up
  EXPECT_EQ(ResumeThread(thread), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(record.ran);
  EXPECT_EQ(ResumeThread(thread), 1u);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(record.ran);
  EXPECT_EQ(record.seen_id.load(), id);
  EXPECT_EQ(ResumeThread(thread), 0u);
  EXPECT_EQ(SuspendThread(thread), 0xFFFFFFFFu);  // a thread past its gate cannot be stopped
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(KernelThreadTest, ExitCodesFromReturnAndExitThread) {
  HANDLE returning = CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, nullptr);
  std::atomic<bool> destroyed{false};
  HANDLE exiting = CreateThread(nullptr, 0, ExitWithNine, &destroyed, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(returning, INFINITE), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(exiting, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(returning), 7u);
  EXPECT_EQ(ExitCodeOf(exiting), 9u);
  EXPECT_TRUE(destroyed);
  // An ended thread stays signalled.
  EXPECT_EQ(WaitForSingleObject(returning, 0), WAIT_OBJECT_0);
  CloseHandle(returning);
  CloseHandle(exiting);
}

TEST(KernelThreadTest, WaitOnOwnHandleTimesOut) {
  std::atomic<HANDLE> handle{nullptr};
  HANDLE thread = CreateThread(nullptr, 0, WaitOnOwnHandle, &handle, 0, nullptr);
  handle = thread;
  // Bounded, so a self-wait that blocks forever is reported as a failure here.
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(thread), 1u);
  CloseHandle(thread);
}

TEST(KernelThreadTest, ClosingTheHandleOfARunningThreadIsSafe) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitForEvent, event, 0, nullptr);
  EXPECT_TRUE(CloseHandle(thread));
  // The handle is gone at once although its thread is still blocked on the event.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Ends the worker's infinite wait, and must come before the event is closed.
  SetEvent(event);
  // The thread still runs to its end on its own reference; give it the chance before closing.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CloseHandle(event);
}

TEST(KernelThreadTest, EventsResetManuallyOrForOneWaiter) {
  struct Case {
    BOOL manual;
    DWORD second_wait;  // a second wait after one successful wait
  };
  for (const Case& c : {Case{TRUE, WAIT_OBJECT_0}, Case{FALSE, WAIT_TIMEOUT}}) {
    HANDLE event = CreateEventW(nullptr, c.manual, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // A manual-reset event stays set after a wait; an auto-reset event is cleared by the first
    // successful wait, so the second times out.
    EXPECT_EQ(WaitForSingleObject(event, 0), c.second_wait) << "manual " << c.manual;
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
    CloseHandle(event);
  }
  // The third argument starts the event signalled, so the wait succeeds without SetEvent.
  HANDLE initially_set = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(initially_set, 0), WAIT_OBJECT_0);
  CloseHandle(initially_set);
}

TEST(KernelThreadTest, AutoResetEventReleasesExactlyOneWaiterPerSignal) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::vector<HANDLE> threads;
  for (int i = 0; i < 3; ++i) {
    threads.push_back(CreateThread(nullptr, 0, WaitForEvent, event, 0, nullptr));
  }
  // Polls with zero timeouts. A thread that has ended stays signalled, so it is counted again on
  // later calls.
  auto ended = [&] {
    int count = 0;
    for (HANDLE thread : threads) count += WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    return count;
  };
  for (int signals = 1; signals <= 3; ++signals) {
    // One signal per round: an auto-reset event does not count signals, so setting it again before
    // a waiter took the first would lose one.
    SetEvent(event);
    // Polls for about a second at most, 500 tries of 2 ms.
    for (int tries = 0; tries < 500 && ended() < signals; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Leaves time for a second waiter released by the same signal to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ended(), signals);
  }
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, 1000), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
  CloseHandle(event);
}

TEST(KernelThreadTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  struct Shared {
    CRITICAL_SECTION section;
    long counter = 0;  // plain on purpose: only the section protects it
  } shared;
  InitializeCriticalSection(&shared.section);
  EnterCriticalSection(&shared.section);
  EnterCriticalSection(&shared.section);  // the owner may enter again
  EXPECT_TRUE(TryEnterCriticalSection(&shared.section));
  LeaveCriticalSection(&shared.section);
  LeaveCriticalSection(&shared.section);

  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  // Captures nothing, so it converts to the plain function pointer CreateThread takes; the shared
  // state comes through the parameter.
  auto work = [](LPVOID parameter) -> DWORD {
    auto* s = static_cast<Shared*>(parameter);
    for (int i = 0; i < kRounds; ++i) {
      EnterCriticalSection(&s->section);
      EnterCriticalSection(&s->section);
      // A separate read and write: two threads inside at once could lose updates and leave the
      // total below 8000.
      s->counter = s->counter + 1;
      LeaveCriticalSection(&s->section);
      LeaveCriticalSection(&s->section);
    }
    return 0;
  };
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Suspended, so no worker competes for the section until the probe has finished.
    threads.push_back(CreateThread(nullptr, 0, work, &shared, CREATE_SUSPENDED, nullptr));
  }
  // Held by this thread: nobody else can get in until it leaves.
  std::atomic<bool> other_entered{false};
  // The attempt needs another thread, because the owner's own attempt would succeed.
  std::thread probe([&] {
    other_entered = TryEnterCriticalSection(&shared.section) != FALSE;
    if (other_entered) LeaveCriticalSection(&shared.section);
  });
  probe.join();
  EXPECT_FALSE(other_entered);
  LeaveCriticalSection(&shared.section);

  for (HANDLE thread : threads) ResumeThread(thread);
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
  EXPECT_EQ(shared.counter, kThreads * kRounds);
  DeleteCriticalSection(&shared.section);
}

TEST(KernelThreadTest, InterlockedOperationsReturnWhatTheirCallersExpect) {
  volatile LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 11), 5);
  // Returns the old 11 and leaves 15, which the two compare-exchanges below then see.
  EXPECT_EQ(InterlockedExchangeAdd(&value, 4), 11);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 99), 15);  // no match: unchanged
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 15), 15);
  EXPECT_EQ(value, 1);

  volatile LONG counter = 0;
  auto bump = [](LPVOID parameter) -> DWORD {
    for (int i = 0; i < 10000; ++i) InterlockedIncrement(static_cast<volatile LONG*>(parameter));
    return 0;
  };
  // The cast drops volatile to fit the untyped parameter; bump restores it before touching the
  // counter.
  HANDLE a = CreateThread(nullptr, 0, bump, const_cast<LONG*>(&counter), 0, nullptr);
  HANDLE b = CreateThread(nullptr, 0, bump, const_cast<LONG*>(&counter), 0, nullptr);
  WaitForSingleObject(a, INFINITE);
  WaitForSingleObject(b, INFINITE);
  EXPECT_EQ(counter, 20000);
  CloseHandle(a);
  CloseHandle(b);
}

TEST(KernelThreadTest, BadHandlesFailWithoutHarm) {
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  // The all-ones result marks failure, as opposed to a previous suspend count.
  EXPECT_EQ(ResumeThread(nullptr), 0xFFFFFFFFu);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(ResumeThread(event), 0xFFFFFFFFu);  // an event is no thread
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(event, &code));
  CloseHandle(event);
  // The handle was closed just above, so the call reports failure.
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}
