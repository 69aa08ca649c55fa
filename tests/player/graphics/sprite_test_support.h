// Shared set-up of the sprite, transition and compositor tests: the 640x480 (or 320x240) game
// screen over the 800x600 virtual space, and the device's virtual clock so that frame times are
// exact.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/kernel/host_clock.h"
#include "platform/kernel/wintypes.h"
#include "player/system/display.h"
#include "player/system/game_clock.h"

namespace sprite_testing {

inline void UseScreen(int width, int height) {
  SetVirtualWidth(800);
  SetVirtualHeight(600);
  SetScreenWidth(width);
  SetScreenHeight(height);
}

// Moves the game clock to `base + ms` (the clock only moves forward).
inline void AdvanceTo(std::uint32_t base, std::uint32_t ms) {
  const std::uint32_t now = GetClock();
  const std::uint32_t target = base + ms;
  if (static_cast<std::int32_t>(target - now) > 0) HostClockAdvance(target - now);
}

class VirtualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostClockUseVirtual(true);
    SetClockFrozen(0);
    UseScreen(640, 480);
  }
  void TearDown() override {
    SetClockFrozen(0);
    HostClockUseVirtual(false);
  }
};

inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline ::testing::AssertionResult RectIs(const RECT& r, LONG l, LONG t, LONG rr, LONG b) {
  if (r.left == l && r.top == t && r.right == rr && r.bottom == b) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "{" << r.left << ", " << r.top << ", " << r.right
                                       << ", " << r.bottom << "} expected {" << l << ", " << t
                                       << ", " << rr << ", " << b << "}";
}

}  // namespace sprite_testing
