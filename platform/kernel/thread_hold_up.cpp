#include "platform/kernel/thread_hold_up.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/kernel/setting_number.h"

namespace {

struct HoldUp {
  std::uint32_t thread = 0;
  std::uint32_t ms = 0;
  std::uint32_t every = 1;
};

// The three numbers of the setting, each read by the settings' one rule for numbers.
constexpr HostNumberSetting kThreadPart{"KESTREL_THREAD_STALL", "", 0, 0xFFFFFFFFu, false};
constexpr HostNumberSetting kEveryPart{"KESTREL_THREAD_STALL", "", 1, 0xFFFFFFFFu, false};

// The number of `part` in `text` up to the next ':' or the end; *end is where it stopped.
bool ParsePart(const HostNumberSetting& part, const char* text, const char** end,
               std::uint32_t* value) {
  const char* stop = text;
  while (*stop != '\0' && *stop != ':') ++stop;
  if (!HostReadSettingNumber(part, std::string(text, stop).c_str(), value)) return false;
  *end = stop;
  return true;
}

const HoldUp& Asked() {
  static const HoldUp asked = [] {
    HoldUp h;
    const char* text = std::getenv("KESTREL_THREAD_STALL");
    if (text == nullptr || !ThreadHoldUpParse(text, &h.thread, &h.ms, &h.every)) return HoldUp{};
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
  if (text == nullptr) return false;
  HoldUp h;
  const char* at = text;
  if (!ParsePart(kThreadPart, at, &at, &h.thread) || *at != ':' ||
      !ParsePart(kThreadPart, at + 1, &at, &h.ms)) {
    return false;
  }
  if (*at == ':' && !ParsePart(kEveryPart, at + 1, &at, &h.every)) return false;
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
