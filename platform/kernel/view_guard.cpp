// The table the SIGBUS handler reads is a fixed array of atomics: the handler takes no lock and
// allocates nothing. Slots are claimed and released under a mutex by the mapping calls only.
#include "platform/kernel/view_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace {

constexpr int kSlotCount = 1024;

struct Slot {
  std::atomic<std::uintptr_t> begin{0};  // 0: free
  std::atomic<std::uintptr_t> end{0};
  std::atomic<int> protection{0};
  std::atomic<bool> cut{false};
};

Slot g_slots[kSlotCount];
std::mutex g_claim_mutex;
std::once_flag g_install_once;
struct sigaction g_previous {};
std::uintptr_t g_page_size = 4096;

// A fault this handler does not own: handed to whoever handled SIGBUS before, or, when that was
// the default action, the default is put back so that the access faults again and ends the
// process as it would have without this handler.
void PassOn(int signal_number, siginfo_t* info, void* context) {
  if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
    g_previous.sa_sigaction(signal_number, info, context);
    return;
  }
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN &&
      g_previous.sa_handler != nullptr) {
    g_previous.sa_handler(signal_number);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
}

void OnBusError(int signal_number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& slot : g_slots) {
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire)) {
      continue;
    }
    const std::uintptr_t page = address & ~(g_page_size - 1);
    // The raw system call: a sanitizer's mmap wrapper is no place to be inside a handler.
    const long zero =
        syscall(SYS_mmap, page, g_page_size, slot.protection.load(std::memory_order_relaxed),
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zero != -1) {
      slot.cut.store(true, std::memory_order_release);
      errno = saved_errno;
      return;
    }
    break;
  }
  errno = saved_errno;
  PassOn(signal_number, info, context);
}

void Install() {
  g_page_size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &g_previous);
}

}  // namespace

int HostGuardView(void* base, std::size_t length, int protection) {
  std::call_once(g_install_once, Install);
  std::lock_guard<std::mutex> lock(g_claim_mutex);
  for (int i = 0; i < kSlotCount; ++i) {
    Slot& slot = g_slots[i];
    if (slot.begin.load(std::memory_order_relaxed) != 0) continue;
    const auto begin = reinterpret_cast<std::uintptr_t>(base);
    slot.cut.store(false, std::memory_order_relaxed);
    slot.protection.store(protection, std::memory_order_relaxed);
    slot.end.store(begin + length, std::memory_order_relaxed);
    slot.begin.store(begin, std::memory_order_release);
    return i;
  }
  return -1;
}

void HostUnguardView(int slot) {
  if (slot < 0 || slot >= kSlotCount) return;
  std::lock_guard<std::mutex> lock(g_claim_mutex);
  g_slots[slot].begin.store(0, std::memory_order_release);
}

bool HostGuardedViewCut(int slot) {
  if (slot < 0 || slot >= kSlotCount) return false;
  return g_slots[slot].cut.load(std::memory_order_acquire);
}
