#include "platform/kernel/thread_hold_up.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

struct HoldUp {
  std::uint32_t thread = 0;
  std::uint32_t ms = 0;
  std::uint32_t every = 1;
};

const HoldUp& Asked() {
  static const HoldUp asked = [] {
    HoldUp h;
    const char* text = std::getenv("KESTREL_THREAD_STALL");
    if (text == nullptr) return h;
    char* end = nullptr;
    h.thread = static_cast<std::uint32_t>(std::strtoul(text, &end, 10));
    if (*end == ':') h.ms = static_cast<std::uint32_t>(std::strtoul(end + 1, &end, 10));
    if (*end == ':') h.every = static_cast<std::uint32_t>(std::strtoul(end + 1, &end, 10));
    if (h.every == 0) h.every = 1;
    if (h.ms == 0) h.thread = 0;
    return h;
  }();
  return asked;
}

thread_local std::uint32_t t_number = 0;
thread_local std::uint32_t t_turns = 0;

}  // namespace

void ThreadHoldUpSetNumber(std::uint32_t number) { t_number = number; }

void ThreadHoldUpTurn() {
  const HoldUp& asked = Asked();
  if (asked.thread == 0 || t_number != asked.thread) return;
  if (++t_turns % asked.every != 0) return;
  if (t_turns == asked.every) {
    std::fprintf(stderr, "kestrel: thread %u held up %u ms on every %u. turn\n", asked.thread,
                 asked.ms, asked.every);
  }
  // Runnable all along, as a thread the host has not got round to: it yields instead of
  // sleeping, so that the host sees it as wanting to run.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(asked.ms);
  while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
}
