// Critical sections as recursive host mutexes, and the interlocked operations.
#include <mutex>

#include "platform/kernel/host_wait.h"
#include "platform/kernel/threads.h"

namespace {
// The section holds its mutex as a bare pointer, so InitializeCriticalSection must run before any
// other call on it.
std::recursive_mutex* MutexOf(LPCRITICAL_SECTION section) {
  return static_cast<std::recursive_mutex*>(section->host_mutex);
}
}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  section->host_mutex = new std::recursive_mutex;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  delete MutexOf(section);
  section->host_mutex = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  std::recursive_mutex* mutex = MutexOf(section);
  // Succeeds for a free section and also for one this thread already owns, so only a real wait
  // reaches the idle scope below.
  if (mutex->try_lock()) return;
  // Blocked behind another thread: the virtual clock's owner need not wait for this one.
  HostClockIdleScope idle;
  mutex->lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  return MutexOf(section)->try_lock() ? TRUE : FALSE;
}

// Each successful entry needs its own leave, on the owning thread; the section is free only after
// the last.
void LeaveCriticalSection(LPCRITICAL_SECTION section) { MutexOf(section)->unlock(); }

// Returns the new value, whereas InterlockedExchangeAdd returns the old one: from 4, adding 1
// gives 5 here and 4 there.
LONG InterlockedIncrement(LONG volatile* value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  // On a mismatch the builtin has stored the value it found in `comparand`; on a match the two
  // were equal, so this is the old value either way. With 7 in the target and 5 expected, the
  // target stays 7 and 7 is returned.
  return comparand;
}
