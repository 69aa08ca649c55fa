// Threads over pthreads, with a start gate for CREATE_SUSPENDED, and the kernel's waits.
#include "platform/kernel/threads.h"

#include <pthread.h>

#include <atomic>
#include <thread>

#include "platform/kernel/kernel_time.h"
#include "platform/kernel/kernel_wait.h"
#include "platform/kernel/thread_hold_up.h"

namespace {

// The state fields are guarded by the kernel wait lock.
class HostThreadObject : public HostKernelObject {
 public:
  // Starts with the gate count the creator chose: 1 keeps ThreadMain waiting before `start`, 0
  // lets it straight through.
  HostThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD id, DWORD number,
                   int suspend_count)
      : HostKernelObject(Kind::kThread),
        start(start),
        parameter(parameter),
        id(id),
        number(number),
        suspend_count(suspend_count) {}

  const LPTHREAD_START_ROUTINE start;
  const LPVOID parameter;
  const DWORD id;
  const DWORD number;  // in the order CreateThread made the threads, from 1
  // The gate is open at 0. Two SuspendThread calls on a thread made with CREATE_SUSPENDED take it
  // from 1 to 3, and three ResumeThread calls then open it. Once `started` is set the count stays
  // at 0, because SuspendThread refuses and ResumeThread does not go below 0.
  int suspend_count;
  // Set in the same hold of the lock that saw the count at 0, so SuspendThread cannot slip in
  // between the test and the start.
  bool started = false;
  bool ended = false;
  // Written by ThreadMain or ExitThread before `ended` is set; GetExitCodeThread does not show it
  // until then.
  DWORD exit_code = STILL_ACTIVE;
  // Atomic because the priority calls read and write it without taking the wait lock.
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
};

class HostEventObject : public HostKernelObject {
 public:
  HostEventObject(bool manual_reset, bool signalled)
      : HostKernelObject(Kind::kEvent), manual_reset(manual_reset), signalled(signalled) {}
  const bool manual_reset;
  bool signalled;  // guarded by the kernel wait lock
};

// Starts at 1 because 0 in t_thread_id means that the thread has no id yet.
std::atomic<DWORD> g_next_thread_id{1};
std::atomic<DWORD> g_threads_made{0};
thread_local DWORD t_thread_id = 0;
// Null on threads that CreateThread did not make. The pointer borrows the reference the running
// thread holds, so it is valid until ThreadEndGuard clears it.
thread_local HostThreadObject* t_current_thread = nullptr;

DWORD NewThreadId() { return g_next_thread_id.fetch_add(1, std::memory_order_relaxed); }

// Marks the thread ended however it leaves (return or ExitThread's unwinding).
class ThreadEndGuard {
 public:
  explicit ThreadEndGuard(HostThreadObject* thread) : thread_(thread) {}
  ~ThreadEndGuard() {
    {
      // One step, so that whoever sees the thread settled also sees it ended.
      std::lock_guard<std::mutex> lock(KernelWaitMutex());
      KernelThreadEndLocked();
      thread_->ended = true;
      KernelWaitNotifyAll();
    }
    // Cleared before the release, which may drop the last reference and destroy the object. The
    // release itself comes after the lock's scope has closed.
    t_current_thread = nullptr;
    thread_->Release();
  }
  ThreadEndGuard(const ThreadEndGuard&) = delete;
  ThreadEndGuard& operator=(const ThreadEndGuard&) = delete;

 private:
  HostThreadObject* thread_;
};

// Runs on the new thread: takes on its identity, waits at the start gate, calls `start` and
// records the result. It owns the reference that CreateThread added for it, and ThreadEndGuard
// gives that back.
void* ThreadMain(void* argument) {
  auto* thread = static_cast<HostThreadObject*>(argument);
  // Set before `start` can run, so GetCurrentThreadId finds the id CreateThread reported and does
  // not draw a fresh one.
  t_thread_id = thread->id;
  t_current_thread = thread;
  ThreadHoldUpSetNumber(thread->number);
  {
    std::unique_lock<std::mutex> lock(KernelWaitMutex());
    KernelWaitLocked(
        lock, [thread] { return thread->suspend_count <= 0; }, INFINITE);
    thread->started = true;
    KernelThreadBeginLocked();
  }
  // Made only after KernelThreadBeginLocked, so that its KernelThreadEndLocked has a begin to
  // match.
  ThreadEndGuard end(thread);
  const DWORD code = thread->start(thread->parameter);
  // Declared after `end`, so it is destroyed first: the mutex is free again when the guard's
  // destructor locks it. The reverse order would deadlock on every normal return.
  std::lock_guard<std::mutex> lock(KernelWaitMutex());
  thread->exit_code = code;
  return nullptr;
}

// Null when the handle yields no thread. Otherwise the caller holds a reference, which keeps the
// object alive if the handle is closed meanwhile, and must Release it.
HostThreadObject* AcquireThread(HANDLE handle) {
  return static_cast<HostThreadObject*>(HostAcquireHandle(handle, HostKernelObject::Kind::kThread));
}

HostEventObject* AcquireEvent(HANDLE handle) {
  return static_cast<HostEventObject*>(HostAcquireHandle(handle, HostKernelObject::Kind::kEvent));
}

}  // namespace

// Makes the object, registers its handle and starts a detached pthread on ThreadMain. Two
// references are in play, the handle's and the running thread's, so either may go first: closing
// the handle does not end the thread.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, DWORD* thread_id) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const DWORD id = NewThreadId();
  // An id and a number are used up even when pthread_create fails below, so both sequences can
  // have gaps.
  auto* thread = new HostThreadObject(start, parameter, id, g_threads_made.fetch_add(1) + 1,
                                      (flags & CREATE_SUSPENDED) ? 1 : 0);
  HANDLE handle = HostRegisterHandle(thread);
  thread->AddRef();  // the running thread's own reference
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // Counted before pthread_create, since the new thread may reach KernelThreadBeginLocked before
  // that call returns. A suspended thread is counted by the ResumeThread that opens its gate.
  if (!(flags & CREATE_SUSPENDED)) {
    std::lock_guard<std::mutex> lock(KernelWaitMutex());
    KernelThreadReleasedLocked();
  }
  pthread_t host_thread;
  const int error = pthread_create(&host_thread, &attributes, ThreadMain, thread);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    if (!(flags & CREATE_SUSPENDED)) {
      // The gate was counted open for a thread that never came: take it back.
      std::lock_guard<std::mutex> lock(KernelWaitMutex());
      KernelThreadNeverStartedLocked();
    }
    // ThreadMain will not run, so its reference is given back here; closing the handle then undoes
    // the registration.
    thread->Release();
    HostCloseHandle(handle);
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return nullptr;
  }
  if (thread_id != nullptr) *thread_id = id;
  return handle;
}

DWORD ResumeThread(HANDLE handle) {
  HostThreadObject* thread = AcquireThread(handle);
  if (thread == nullptr) return 0xFFFFFFFFu;
  DWORD previous;
  {
    std::lock_guard<std::mutex> lock(KernelWaitMutex());
    previous = static_cast<DWORD>(thread->suspend_count);
    // Only the step from 1 to 0 counts the thread as released. With a count of 2 the call returns
    // 2, leaves 1 and the gate stays shut; with 0 it returns 0 and changes nothing.
    if (thread->suspend_count > 0 && --thread->suspend_count == 0) KernelThreadReleasedLocked();
    KernelWaitNotifyAll();
  }
  thread->Release();
  return previous;
}

DWORD SuspendThread(HANDLE handle) {
  HostThreadObject* thread = AcquireThread(handle);
  if (thread == nullptr) return 0xFFFFFFFFu;
  DWORD previous = 0xFFFFFFFFu;
  {
    std::lock_guard<std::mutex> lock(KernelWaitMutex());
    // `started` decides, not the count: a thread whose gate is open but which has not yet passed
    // it can still be held back.
    if (thread->started) {
      SetLastError(ERROR_NOT_SUPPORTED);
    } else {
      previous = static_cast<DWORD>(thread->suspend_count++);
      // The gate closes again before the thread reached it: it no longer counts as running.
      if (previous == 0) KernelThreadNeverStartedLocked();
    }
  }
  thread->Release();
  return previous;
}

void ExitThread(DWORD exit_code) {
  // Stored before pthread_exit, whose unwinding runs ThreadEndGuard and so makes the code visible.
  // A thread not made by CreateThread has no object to store it in.
  if (HostThreadObject* thread = t_current_thread) {
    std::lock_guard<std::mutex> lock(KernelWaitMutex());
    thread->exit_code = exit_code;
  }
  pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exit_code) {
  HostThreadObject* thread = AcquireThread(handle);
  if (thread == nullptr) return FALSE;
  {
    std::lock_guard<std::mutex> lock(KernelWaitMutex());
    // Tests `ended` because the code is stored a little earlier: between the two steps the caller
    // still gets STILL_ACTIVE.
    if (exit_code) *exit_code = thread->ended ? thread->exit_code : STILL_ACTIVE;
  }
  thread->Release();
  return TRUE;
}

DWORD GetCurrentThreadId() {
  // Threads not made by CreateThread get their id here, on their first call.
  if (t_thread_id == 0) t_thread_id = NewThreadId();
  return t_thread_id;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
  HostThreadObject* thread = AcquireThread(handle);
  if (thread == nullptr) return FALSE;
  thread->priority.store(priority);
  thread->Release();
  return TRUE;
}

int GetThreadPriority(HANDLE handle) {
  HostThreadObject* thread = AcquireThread(handle);
  if (thread == nullptr) return 0x7FFFFFFF;  // THREAD_PRIORITY_ERROR_RETURN
  const int priority = thread->priority.load();
  thread->Release();
  return priority;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) {
  HostKernelObject* object = HostAcquireAnyHandle(handle);
  if (object == nullptr) return WAIT_FAILED;
  DWORD result = WAIT_FAILED;
  // Says whether to call ThreadHoldUpTurn at the end; a mere test (timeout 0) and a wait on the
  // thread itself do not.
  bool blocking = timeout_ms != 0;
  if (object->kind() == HostKernelObject::Kind::kThread) {
    auto* thread = static_cast<HostThreadObject*>(object);
    if (thread == t_current_thread) {
      // A thread never sees its own end.
      if (timeout_ms != INFINITE) Sleep(timeout_ms);  // a turn of its own
      blocking = false;
      result = WAIT_TIMEOUT;
    } else {
      std::unique_lock<std::mutex> lock(KernelWaitMutex());
      result = KernelWaitLocked(
                   lock, [thread] { return thread->ended; }, timeout_ms)
                   ? WAIT_OBJECT_0
                   : WAIT_TIMEOUT;
    }
  } else if (object->kind() == HostKernelObject::Kind::kEvent) {
    auto* event = static_cast<HostEventObject*>(object);
    std::unique_lock<std::mutex> lock(KernelWaitMutex());
    if (KernelWaitLocked(
            lock, [event] { return event->signalled; }, timeout_ms)) {
      // Still under the lock that saw the signal, so one waiter takes it: others woken by the same
      // SetEvent find `signalled` false and go on waiting.
      if (!event->manual_reset) event->signalled = false;
      result = WAIT_OBJECT_0;
    } else {
      result = WAIT_TIMEOUT;
    }
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  object->Release();
  // Comes after the lock and the object reference have been given up, so neither is held during
  // the turn.
  if (blocking) ThreadHoldUpTurn();
  return result;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state,
                    LPCWSTR name) {
  // Any non-zero BOOL counts as true, hence the comparisons with FALSE.
  return HostRegisterHandle(new HostEventObject(manual_reset != FALSE, initial_state != FALSE));
}

BOOL SetEvent(HANDLE handle) {
  HostEventObject* event = AcquireEvent(handle);
  if (event == nullptr) return FALSE;
  {
    std::lock_guard<std::mutex> lock(KernelWaitMutex());
    // A flag, not a count: two calls before anyone waits on an auto-reset event let one waiter
    // through, not two.
    event->signalled = true;
    KernelWaitNotifyAll();
  }
  event->Release();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  HostEventObject* event = AcquireEvent(handle);
  if (event == nullptr) return FALSE;
  {
    std::lock_guard<std::mutex> lock(KernelWaitMutex());
    // Needs no notify, as clearing the signal cannot satisfy a waiter.
    event->signalled = false;
  }
  event->Release();
  return TRUE;
}
