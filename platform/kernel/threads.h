// Threads, waits, events, critical sections and interlocked operations.
#pragma once

#include "platform/kernel/files.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/wintypes.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 0x00000103u

#define CREATE_SUSPENDED 0x00000004u

#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_IDLE (-15)

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

// Starts a thread running `start(parameter)`. With CREATE_SUSPENDED the thread exists (it has
// its id, which goes to `thread_id`) but waits at a start gate until ResumeThread; nothing of
// `start` runs before. The stack size and security are ignored. Failure: NULL with
// ERROR_NO_SYSTEM_RESOURCES. The thread's handle is signalled when it ends.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, DWORD* thread_id);

// Decrements the suspend count; at 0 the thread passes its start gate. Returns the previous
// count, or 0xFFFFFFFF on a bad handle.
DWORD ResumeThread(HANDLE thread);

// Increments the suspend count of a thread that has not yet passed its start gate and returns
// the previous count. A running thread cannot be stopped from outside on this host: 0xFFFFFFFF
// with ERROR_NOT_SUPPORTED (the real platform would suspend it anywhere, which no code here
// needs).
DWORD SuspendThread(HANDLE thread);

// Ends the calling thread with `exit_code`; destructors of its stack objects run (the real
// platform skips them). On a thread not made by CreateThread it ends that host thread.
[[noreturn]] void ExitThread(DWORD exit_code);

// The exit code of an ended thread, STILL_ACTIVE while it runs.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code);

// A non-zero id unique to the calling thread for the process's life, the same id that
// CreateThread reported for it.
DWORD GetCurrentThreadId();

// Accepted and remembered (GetThreadPriority reads it back); host threads keep their priority.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);

// Waits for a thread to end or an event to be signalled, up to `timeout_ms` of device time
// (INFINITE: no limit; 0: only a test). Returns WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED
// (ERROR_INVALID_HANDLE) for other handles. A wait by a thread on its own handle can never end:
// it times out after the time asked for, and an INFINITE one returns WAIT_TIMEOUT at once
// (where the real platform would hang). In virtual-clock mode see host_clock.h.
DWORD WaitForSingleObject(HANDLE object, DWORD timeout_ms);

// An event: manual-reset (stays signalled until ResetEvent) or auto-reset (one waiter
// consumes the signal). Names are ignored: every call makes a new event (the real platform
// would open an existing event of that name).
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state,
                    LPCWSTR name);
// Signals the event and wakes its waiters (one, for an auto-reset event).
BOOL SetEvent(HANDLE event);
// Clears the signal.
BOOL ResetEvent(HANDLE event);

// A recursive mutex. Unlike the real platform, leaving a section the thread does not own is
// undefined (ours does not check), and a section must not be copied or moved once initialised.
struct CRITICAL_SECTION {
  void* host_mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

// Makes the section usable; pair with DeleteCriticalSection.
void InitializeCriticalSection(LPCRITICAL_SECTION section);
// Frees the section; it must not be held.
void DeleteCriticalSection(LPCRITICAL_SECTION section);
// Enters, blocking while another thread holds it; the owner may enter again. While blocked the
// thread counts as waiting for the virtual clock (see host_wait.h).
void EnterCriticalSection(LPCRITICAL_SECTION section);
// Enters only when that needs no waiting; TRUE when entered.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
// Leaves once; the section is free when the owner left as often as it entered.
void LeaveCriticalSection(LPCRITICAL_SECTION section);

// Sequentially consistent atomic operations on a 32-bit word; each returns what the real call
// does (the new value for increment and decrement, the old value for the others).
LONG InterlockedIncrement(LONG volatile* value);
LONG InterlockedDecrement(LONG volatile* value);
LONG InterlockedExchange(LONG volatile* target, LONG value);
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value);
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
