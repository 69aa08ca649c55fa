#include "platform/kernel/thread_hold_up.h"

#include <cerrno>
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

// One whole decimal number below 2^32 at `text`, up to `end`.
bool ParseNumber(const char* text, const char** end, std::uint32_t* value) {
  if (*text < '0' || *text > '9') return false;
  char* stop = nullptr;
  errno = 0;
  const unsigned long long number = std::strtoull(text, &stop, 10);
  if (errno != 0 || number > 0xFFFFFFFFull) return false;
  *value = static_cast<std::uint32_t>(number);
  *end = stop;
  return true;
}

const HoldUp& Asked() {
  static const HoldUp asked = [] {
    HoldUp h;
    const char* text = std::getenv("KESTREL_THREAD_STALL");
    if (text == nullptr || !ThreadHoldUpParse(text, &h.thread, &h.ms, &h.every)) return HoldUp{};
    if (h.every == 0) h.every = 1;
    if (h.ms == 0) h.thread = 0;
    return h;
  }();
  return asked;
}

thread_local std::uint32_t t_number = 0;
thread_local std::uint32_t t_turns = 0;

}  // namespace

bool ThreadHoldUpParse(const char* text, std::uint32_t* thread, std::uint32_t* ms,
                       std::uint32_t* every) {
  HoldUp h;
  const char* at = text;
  if (!ParseNumber(at, &at, &h.thread) || *at != ':' || !ParseNumber(at + 1, &at, &h.ms)) {
    return false;
  }
  if (*at == ':' && !ParseNumber(at + 1, &at, &h.every)) return false;
  if (*at != '\0') return false;
  *thread = h.thread;
  *ms = h.ms;
  *every = h.every;
  return true;
}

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
