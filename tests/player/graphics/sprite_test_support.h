// Shared set-up of the sprite, transition and compositor tests: the 640x480 (or 320x240) game
// screen over the 800x600 virtual space, and the device's virtual clock so that frame times are
// exact.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/kernel/host_clock.h"
#include "platform/kernel/wintypes.h"
#include "player/graphics/rule_transition.h"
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
  return ::testing::AssertionFailure()
         << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "} expected {"
         << l << ", " << t << ", " << rr << ", " << b << "}";
}

inline void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// An RBP picture of `type` whose alpha plane holds `plane` as a literal-only LZSS stream; the
// colour part is a few filler bytes (the rule transition never reads it).
inline std::vector<std::uint8_t> MakeRulePicture(std::uint32_t type, std::uint32_t width,
                                                 std::uint32_t height,
                                                 const std::vector<std::uint8_t>& plane) {
  std::vector<std::uint8_t> packed;
  for (std::size_t i = 0; i < plane.size(); i += 8) {
    packed.push_back(0xFF);
    for (std::size_t j = i; j < i + 8 && j < plane.size(); ++j) packed.push_back(plane[j]);
  }
  const std::uint32_t colourSize = 4;
  std::vector<std::uint8_t> file(36 + colourSize + packed.size(), 0);
  std::memcpy(file.data(), "RBP7", 4);
  Put32(file, 4, type);
  Put32(file, 8, width);
  Put32(file, 12, height);
  Put32(file, 16, 36);
  Put16(file, 20, static_cast<std::uint16_t>(width));
  Put16(file, 22, static_cast<std::uint16_t>(height));
  Put32(file, 28, colourSize);
  Put32(file, 32, static_cast<std::uint32_t>(packed.size()));
  std::memcpy(file.data() + 36 + colourSize, packed.data(), packed.size());
  return file;
}

// A rule strip for a screen: 25 cells side by side; cell c keeps the pixels of the tile whose
// column is at least c (the outline is eaten away from the left).
inline std::vector<std::uint8_t> StripPlane(std::uint32_t width, std::uint32_t height,
                                            std::uint32_t tileWidth) {
  std::vector<std::uint8_t> plane(std::size_t{width} * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < kRuleMaskCells * tileWidth && x < width; ++x) {
      const std::uint32_t cell = x / tileWidth;
      const std::uint32_t column = x % tileWidth;
      plane[std::size_t{y} * width + x] = column >= cell ? 200 : 0;
    }
  }
  return plane;
}

}  // namespace sprite_testing
