/*
 * Checks transitions that uncover a new picture by drawing what is left of the old one over it. A
 * rule is first built by MakeGradient or loaded from a rule picture, then Start fixes its time
 * base; Step advances and draws in one call, while Advance and Draw do the two halves separately.
 * The screen buffer must already hold the new picture before each draw. Gradient wipes are
 * compared pixel by pixel with a formula written out here, and tile shatters by their grid, delays
 * and drawn pixels. Time comes from a virtual clock, so each moment is exact.
 */
#include "player/graphics/rule_transition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/graphics/blitters_sse2.h"
#include "player/system/archive_reader.h"
#include "sprite_test_support.h"

namespace {

using sprite_testing::AdvanceTo;
using sprite_testing::MakeRulePicture;
using sprite_testing::Put32;
using sprite_testing::StripPlane;
using sprite_testing::UseScreen;

// Mixes two 5-6-5 pixels with w parts of new and 64 - w parts of old, dividing each channel
// separately so that its fraction is dropped without leaking into the next channel. With new 31,
// old 0 and w = 16 a channel gives 496 / 64 = 7. The ends are exact: w = 0 returns the old pixel
// and w = 64 the new one. w must not exceed 64, or the unsigned 64 - w wraps.
std::uint16_t Channelwise(std::uint16_t newPixel, std::uint16_t oldPixel, std::uint32_t w) {
  auto mix = [&](int shift, int mask) {
    const std::uint32_t n = (newPixel >> shift) & mask;
    const std::uint32_t o = (oldPixel >> shift) & mask;
    return ((n * w + o * (64 - w)) / 64) << shift;
  };
  return static_cast<std::uint16_t>(mix(11, 31) | mix(5, 63) | mix(0, 31));
}

// Supplies two unrelated 64x48 pictures, so a pixel taken from the wrong picture or the wrong
// place is likely to show.
class RuleTransitionTest : public sprite_testing::VirtualClockTest {
 protected:
  static constexpr std::uint32_t kW = 64;
  static constexpr std::uint32_t kH = 48;
  void SetUp() override {
    VirtualClockTest::SetUp();
    oldPicture.resize(kW * kH);
    newPicture.resize(kW * kH);
    // The fixed seed makes failures repeatable. The pixels come from the upper half of the state
    // because the low bits of such a generator repeat after very short periods.
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < oldPicture.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      oldPicture[i] = static_cast<std::uint16_t>(seed >> 16);
      seed = seed * 1103515245u + 12345u;
      newPicture[i] = static_cast<std::uint16_t>(seed >> 16);
    }
  }
  std::vector<std::uint16_t> oldPicture;
  std::vector<std::uint16_t> newPicture;
};

TEST_F(RuleTransitionTest, HardWipeGoesFromTheOldPictureToTheNew) {
  for (std::uint32_t kind : {1u, 2u}) {
    CRuleTransition rule(kW, kH);
    ASSERT_EQ(rule.MakeGradient(kind, 1000, kRuleModeHard), 1u);
    const std::uint32_t base = GetClock();
    ASSERT_EQ(rule.Start(), 1u);
    // The screen begins as the new picture because a draw puts old pixels on top and takes the new
    // ones from what is already there. It is refilled before every step, or old pixels from the
    // previous moment would remain.
    std::vector<std::uint16_t> screen = newPicture;
    ASSERT_EQ(rule.Step(screen.data(), oldPicture.data()), 1u);
    EXPECT_EQ(screen, oldPicture) << "t = 0 shows the whole old picture";

    AdvanceTo(base, 500);
    screen = newPicture;
    ASSERT_EQ(rule.Step(screen.data(), oldPicture.data()), 1u);
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        // The two terms of kind 2 are divided separately, and their fractions must be dropped
        // before the sum. At 500 ms the hard level is 500 * 256 / 1000 = 128; for kind 1, x = 31
        // has level 124 and is new, while x = 32 has level 128 and is still old, so equality
        // counts as old.
        const std::uint32_t level = kind == 1 ? x * 256 / kW : x * 128 / kW + y * 128 / kH;
        const std::size_t i = y * kW + x;
        ASSERT_EQ(screen[i], level >= 128 ? oldPicture[i] : newPicture[i]) << x << "," << y;
      }
    }
    AdvanceTo(base, 1000);
    screen = newPicture;
    EXPECT_EQ(rule.Step(screen.data(), oldPicture.data()), 0u);
    EXPECT_EQ(screen, newPicture) << "at t >= D the new picture stays";
  }
}

TEST_F(RuleTransitionTest, GradientMapsFollowTheirFormulaOnAnyScreenSize) {
  // Odd widths and rows that share a level: the map is read back through a hard wipe of 256 ms,
  // whose level at t ms is t, so a pixel shows the old picture at t exactly while its rule >= t.
  struct Size {
    std::uint32_t w, h;
  };
  // None of these widths except 1 and 8 divides 256, and 1x1 is the smallest screen. Kind 7 stands
  // for an unknown kind, which is expected to behave like kind 0 with level 0 everywhere.
  for (const Size size : {Size{13, 300}, Size{321, 7}, Size{1, 1}, Size{8, 2}}) {
    for (std::uint32_t kind : {0u, 1u, 2u, 7u}) {
      SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " kind " << kind);
      const std::size_t count = std::size_t{size.w} * size.h;
      const std::vector<std::uint16_t> oldScreen(count, 0xFFFF);
      const std::vector<std::uint16_t> newScreen(count, 0x0000);
      CRuleTransition rule(size.w, size.h);
      ASSERT_EQ(rule.MakeGradient(kind, 256, kRuleModeHard), 1u);
      const std::uint32_t base = GetClock();
      rule.Start();
      // A pixel's level is recovered by counting the moments at which it is still old. In a width
      // of 13, x = 6 has level 6 * 256 / 13 = 118, stays old for t = 1 to 118 and so counts 118.
      // The loop starts at 1 because t = 0 shows every pixel old and would add one to all counts.
      std::vector<std::uint32_t> level(count, 0);
      for (std::uint32_t t = 1; t < 256; ++t) {
        AdvanceTo(base, t);
        std::vector<std::uint16_t> screen = newScreen;
        ASSERT_EQ(rule.Step(screen.data(), oldScreen.data()), 1u);
        for (std::size_t i = 0; i < count; ++i) level[i] += screen[i] == 0xFFFF ? 1 : 0;
      }
      for (std::uint32_t y = 0; y < size.h; ++y) {
        for (std::uint32_t x = 0; x < size.w; ++x) {
          const std::uint32_t expected = kind == 1   ? x * 256 / size.w
                                         : kind == 2 ? x * 128 / size.w + y * 128 / size.h
                                                     : 0;
          ASSERT_EQ(level[std::size_t{y} * size.w + x], expected) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(RuleTransitionTest, SoftEdgeFollowsThePerChannelFormula) {
  for (std::uint32_t kind : {1u, 2u}) {
    // The moments sit on both sides of the rounding steps. At 1 ms the level is still 0; at 499 ms
    // it is 255, giving the left column weight 63, and at 500 ms it is 256, where that column
    // becomes wholly new.
    for (std::uint32_t t : {0u, 1u, 250u, 499u, 500u, 731u, 998u, 999u}) {
      CRuleTransition rule(kW, kH);
      ASSERT_EQ(rule.MakeGradient(kind, 1000, kRuleModeSoft), 1u);
      const std::uint32_t base = GetClock();
      rule.Start();
      AdvanceTo(base, t);
      std::vector<std::uint16_t> screen = newPicture;
      ASSERT_EQ(rule.Step(screen.data(), oldPicture.data()), 1u);
      const std::uint32_t level = t * 512 / 1000;
      for (std::uint32_t y = 0; y < kH; ++y) {
        for (std::uint32_t x = 0; x < kW; ++x) {
          const std::uint32_t r = kind == 1 ? x * 256 / kW : x * 128 / kW + y * 128 / kH;
          const std::size_t i = y * kW + x;
          std::uint16_t expected = newPicture[i];
          // The comparison comes first because level - r is unsigned and would wrap for pixels the
          // edge has not reached. At level 256 a pixel with r = 128 gets weight 32, an even mix.
          if (r >= level) {
            expected = oldPicture[i];
          } else if ((level - r) / 4 < 64) {
            expected = Channelwise(newPicture[i], oldPicture[i], (level - r) / 4);
          }
          ASSERT_EQ(screen[i], expected) << kind << " t=" << t << " at " << x << "," << y;
        }
      }
    }
  }
}

// A pixel is new once the level is 256 past its own, so the left edge changes at 256 and the right
// at 252 + 256 = 508. One step earlier the weight is 63, and a channel then differs from the new
// one only if its old value is smaller: 31 over 0 gives 30, but 0 over 31 gives 0. The check
// therefore relies on edge pixels having such a channel, which the fixed seed settles.
TEST_F(RuleTransitionTest, SoftEdgeEdgesBecomeWhollyNew) {
  CRuleTransition rule(kW, 1);
  ASSERT_EQ(rule.MakeGradient(1, 512, kRuleModeSoft), 1u);  // level = t
  const std::uint32_t base = GetClock();
  rule.Start();
  struct Point {
    std::uint32_t t;
    bool leftNew;
  };
  for (const Point& p : {Point{255, false}, Point{256, true}, Point{507, true}, Point{508, true},
                         Point{511, true}}) {
    AdvanceTo(base, p.t);
    std::vector<std::uint16_t> screen(newPicture.begin(), newPicture.begin() + kW);
    ASSERT_EQ(rule.Step(screen.data(), oldPicture.data()), 1u);
    EXPECT_EQ(screen[0] == newPicture[0], p.leftNew) << p.t;
    // The right edge has level 252 here (63 * 256 / 64); it is new from level 508.
    EXPECT_EQ(screen[kW - 1] == newPicture[kW - 1], p.t >= 508) << p.t;
  }
}

// The gradient wipes find each row's runs from the first row's levels: odd sizes whose rows share
// a raise or not, drawn into rectangles that cut rows anywhere, at moments all through both edge
// modes, in the plain and the fast forms; and where a row shows the old picture whatever was
// under it, the old picture alone is there.
TEST_F(RuleTransitionTest, GradientWipesFollowTheFormulaInRectanglesInBothForms) {
  struct Size {
    std::uint32_t w, h;
  };
  for (const Size size : {Size{640, 480}, Size{37, 29}, Size{300, 11}}) {
    UseScreen(static_cast<int>(size.w), static_cast<int>(size.h));
    const std::size_t count = std::size_t{size.w} * size.h;
    std::vector<std::uint16_t> oldScreen(count), newScreen(count);
    for (std::size_t i = 0; i < count; ++i) {
      // Both multipliers are odd, so in either picture a value comes back only after 65536 pixels.
      // A run copied from a neighbouring column or row therefore shows up as a mismatch.
      oldScreen[i] = static_cast<std::uint16_t>(i * 7919 + 13);
      newScreen[i] = static_cast<std::uint16_t>(~(i * 104729));
    }
    const auto w = static_cast<LONG>(size.w);
    const auto h = static_cast<LONG>(size.h);
    // The first four pieces cover the screen without overlapping, and the last is empty once
    // clipped. Overlap would spoil the soft mode, as a mix reads the screen it writes: new 0 and
    // old 31 at weight 32 give 15, and a second pass over that would give 23.
    const RECT pieces[] = {{0, 0, w / 3, h / 2},
                           {w / 3, 0, w, h / 2},
                           {0, h / 2, w - 5, h},
                           {w - 5, h / 2, w + 9, h + 3},
                           {-4, -4, 0, 0}};
    for (std::uint32_t kind : {0u, 1u, 2u}) {
      for (std::uint32_t mode : {kRuleModeHard, kRuleModeSoft}) {
        CRuleTransition rule(size.w, size.h);
        ASSERT_EQ(rule.MakeGradient(kind, 1000, mode), 1u);
        const std::uint32_t base = GetClock();
        rule.Start();
        for (std::uint32_t t : {0u, 3u, 120u, 251u, 480u, 500u, 503u, 640u, 877u, 999u}) {
          AdvanceTo(base, t);
          // The clock is taken into the rule once here, and all the draws below, in both forms,
          // show that one state.
          ASSERT_EQ(rule.Advance(), 1u);
          const std::uint32_t level = mode == kRuleModeHard ? t * 256 / 1000 : t * 512 / 1000;
          auto ruleAt = [&](std::uint32_t x, std::uint32_t y) {
            return kind == 1   ? x * 256 / size.w
                   : kind == 2 ? x * 128 / size.w + y * 128 / size.h
                               : 0u;
          };
          std::vector<std::uint16_t> expected(count);
          for (std::uint32_t y = 0; y < size.h; ++y) {
            for (std::uint32_t x = 0; x < size.w; ++x) {
              const std::uint32_t r = ruleAt(x, y);
              const std::size_t i = std::size_t{y} * size.w + x;
              if (mode == kRuleModeHard) {
                expected[i] = r >= level ? oldScreen[i] : newScreen[i];
              } else {
                // Pixels the edge has not reached get weight 0 without the subtraction, which
                // would wrap. The cap at 64 keeps pixels far behind the edge wholly new.
                const std::uint32_t weight = r < level ? std::min((level - r) / 4, 64u) : 0;
                expected[i] = Channelwise(newScreen[i], oldScreen[i], weight);
              }
            }
          }
          for (bool fast : {false, true}) {
            SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " kind " << kind
                                            << " mode " << mode << " t " << t << " fast " << fast);
            BlitUseFastPaths(fast);
            std::vector<std::uint16_t> screen = newScreen;
            for (const RECT& piece : pieces) rule.Draw(screen.data(), oldScreen.data(), &piece);
            ASSERT_EQ(screen, expected);
            // Drawn over anything at all, the columns from OldPictureFrom hold the old picture.
            std::vector<std::uint16_t> other(count, 0x5A5A);
            // The filler belongs to neither picture, so a column that still depended on what lay
            // underneath would be caught. A null rectangle draws the whole screen.
            rule.Draw(other.data(), oldScreen.data(), nullptr);
            for (std::uint32_t y = 0; y < size.h; ++y) {
              const std::int32_t from = rule.OldPictureFrom(y);
              ASSERT_GE(from, 0);
              ASSERT_LE(from, w);
              for (LONG x = from; x < w; ++x) {
                const std::size_t i = std::size_t{y} * size.w + static_cast<std::size_t>(x);
                ASSERT_EQ(other[i], oldScreen[i]) << x << "," << y;
              }
              // And it is the first such column: the one before it takes some of the new one.
              if (from > 0) {
                const std::uint32_t r = ruleAt(static_cast<std::uint32_t>(from - 1), y);
                // In soft mode a pixel up to 3 levels behind the edge still has weight 0 and
                // counts as old. For kind 1 on 640 columns at 503 ms the level is 257: column 634
                // has r = 253 and weight 1, column 635 has r = 254 and weight 0, so the old
                // picture starts at 635.
                ASSERT_TRUE(mode == kRuleModeHard ? r < level : r + 4 <= level) << from << "," << y;
              }
            }
          }
        }
      }
    }
  }
  BlitUseFastPaths(true);
}

// Without a rule Start refuses, and a Step made anyway reports the end and leaves the screen as it
// was, so a caller that ignores the failure just sees the new picture. Loading without an archive
// reader fails as well.
TEST_F(RuleTransitionTest, NoRuleMapEndsAtOnce) {
  CRuleTransition rule(kW, kH);
  EXPECT_EQ(rule.Start(), 0u);
  std::vector<std::uint16_t> screen = newPicture;
  EXPECT_EQ(rule.Step(screen.data(), oldPicture.data()), 0u);
  EXPECT_EQ(screen, newPicture);
  EXPECT_EQ(rule.LoadRule(2, "AdvData\\grp\\SYSTEM\\eff", "x.mlz", nullptr, 1000), 0u);
}

// The counts round up and the last tile takes the remainder. At 640x480 with 25-pixel tiles, 25
// columns fill 625 pixels and a 26th is 15 wide, while 19 rows fill 475 and a 20th is 5 high. At
// 320x240 with 12-pixel tiles, 240 divides evenly, so the last row keeps its full height of 12.
TEST_F(RuleTransitionTest, TileGridAtBothScreenSizes) {
  struct Case {
    std::uint32_t w, h;
    std::uint32_t tile, across, down, lastWidth, lastHeight;
  };
  for (const Case& c : {Case{640, 480, 25, 26, 20, 15, 5}, Case{320, 240, 12, 27, 20, 8, 12}}) {
    UseScreen(static_cast<int>(c.w), static_cast<int>(c.h));
    const std::vector<std::uint8_t> file =
        MakeRulePicture(32, c.w, c.tile, StripPlane(c.w, c.tile, c.tile));
    CRuleTransition rule(c.w, c.h);
    srand(1);
    ASSERT_EQ(rule.LoadRuleFromRbp(2, file.data(), static_cast<std::uint32_t>(file.size()), 1000),
              1u);
    EXPECT_EQ(rule.GetMode(), 12u);
    EXPECT_EQ(rule.GetTilesAcross(), c.across) << c.w;
    EXPECT_EQ(rule.GetTilesDown(), c.down) << c.w;
    const RuleTile& last = rule.GetTile(c.across * c.down - 1);
    EXPECT_EQ(last.width, static_cast<std::int32_t>(c.lastWidth)) << c.w;
    EXPECT_EQ(last.height, static_cast<std::int32_t>(c.lastHeight)) << c.w;
    EXPECT_EQ(last.x, static_cast<std::int32_t>((c.across - 1) * c.tile));
    // Fine positions carry 10 fractional bits, so a tile can move by less than a pixel per frame.
    EXPECT_EQ(last.fineX, last.x * 1024);
    // Mode 12: the delay grows towards the bottom-right corner, and the whole lasts 2 x D.
    EXPECT_EQ(rule.GetTile(0).delay, 0u);
    // At 640x480 this is (25 + 19) * 1000 / 46 = 956. It stays below the span of 1000 because the
    // divisor counts tiles and the dividend counts steps from the first tile.
    EXPECT_EQ(last.delay, (c.across - 1 + c.down - 1) * 1000 / (c.across + c.down));
    EXPECT_EQ(rule.GetDelaySpan(), 1000u);
  }
}

// The end is the delay span plus the duration, 1000 + 1000, and not the moment the last tile
// finishes, which is 956 + 1000 = 1956. Advance thus still returns 1 at 1999.
TEST_F(RuleTransitionTest, ShatterLastsTwiceTheDurationInMode12) {
  UseScreen(640, 480);
  const std::vector<std::uint8_t> file = MakeRulePicture(32, 640, 25, StripPlane(640, 25, 25));
  CRuleTransition rule(640, 480);
  ASSERT_EQ(rule.LoadRuleFromRbp(2, file.data(), static_cast<std::uint32_t>(file.size()), 1000),
            1u);
  const std::uint32_t base = GetClock();
  rule.Start();
  AdvanceTo(base, 1500);
  EXPECT_EQ(rule.Advance(), 1u);
  AdvanceTo(base, 1999);
  EXPECT_EQ(rule.Advance(), 1u);
  AdvanceTo(base, 2000);
  EXPECT_EQ(rule.Advance(), 0u);
}

TEST_F(RuleTransitionTest, DamagedRulePicturesAreRefused) {
  UseScreen(640, 480);
  const std::vector<std::uint8_t> good = MakeRulePicture(32, 640, 25, StripPlane(640, 25, 25));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
  };
  std::vector<Case> cases;
  cases.push_back({"another type", MakeRulePicture(30, 640, 25, StripPlane(640, 25, 25))});
  // A tile's mask passes through 25 cells of 25 pixels, so the picture needs at least 625 columns;
  // 600 are too few.
  cases.push_back(
      {"narrower than 25 cells", MakeRulePicture(32, 600, 25, StripPlane(600, 25, 25))});
  cases.push_back({"lower than a tile", MakeRulePicture(32, 640, 24, StripPlane(640, 24, 25))});
  // The first 36 bytes are a complete header with no pixel data behind it, while the next case
  // breaks off inside the header itself.
  cases.push_back({"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 36)});
  cases.push_back({"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 20)});
  cases.push_back({"truncated plane", std::vector<std::uint8_t>(good.begin(), good.end() - 100)});
  std::vector<std::uint8_t> huge = good;
  // In 32 bits 0x10000 * 0x10000 is 0, so a size check made on the wrapped product would accept
  // the file.
  Put32(huge, 8, 0x10000);
  Put32(huge, 12, 0x10000);
  cases.push_back({"sizes whose product overflows", huge});
  std::vector<std::uint8_t> offsets = good;
  // This value wraps when an offset is added in 32 bits: 0xFFFFFFF0 + 36 becomes 20, which would
  // seem to lie inside the file.
  Put32(offsets, 28, 0xFFFFFFF0u);
  cases.push_back({"colour size past the end", offsets});
  for (const Case& c : cases) {
    CRuleTransition rule(640, 480);
    EXPECT_EQ(
        rule.LoadRuleFromRbp(2, c.file.data(), static_cast<std::uint32_t>(c.file.size()), 1000), 0u)
        << c.what;
    // A refused load must leave the object without a rule, so that Start cannot run on half-read
    // data.
    EXPECT_EQ(rule.Start(), 0u) << c.what;
  }
  // The undamaged file loads with the same arguments, which shows that the refusals above come
  // from the damage.
  CRuleTransition rule(640, 480);
  EXPECT_EQ(rule.LoadRuleFromRbp(2, good.data(), static_cast<std::uint32_t>(good.size()), 1000),
            1u);
}

// The script's mode is added to 10; a mode at the top of the range must not wrap round into a
// gradient mode, which would read the 25-row rule picture as a screen-sized map.
TEST_F(RuleTransitionTest, ARuleModeThatWouldWrapShattersLikeMode10) {
  UseScreen(640, 480);
  const std::vector<std::uint8_t> file = MakeRulePicture(32, 640, 25, StripPlane(640, 25, 25));
  std::vector<std::uint16_t> oldScreen(640 * 480, 0xFFFF);
  std::vector<std::vector<std::uint16_t>> screens;
  // Adding 10 in 32 bits would turn the last three values into 0, 1 and 9, all below the tile
  // modes. The first value is the plain case the others are compared with.
  for (std::uint32_t mode : {0u, 0xFFFFFFF6u, 0xFFFFFFF7u, 0xFFFFFFFFu}) {
    CRuleTransition rule(640, 480);
    // Reseeding before each load gives every mode the same random sequence; otherwise the screens
    // could differ for reasons unrelated to the mode.
    srand(9);
    ASSERT_EQ(
        rule.LoadRuleFromRbp(mode, file.data(), static_cast<std::uint32_t>(file.size()), 1000), 1u);
    EXPECT_GE(rule.GetMode(), kRuleModeTiles) << mode;
    const std::uint32_t base = GetClock();
    rule.Start();
    AdvanceTo(base, 500);
    std::vector<std::uint16_t> screen(640 * 480, 0);
    ASSERT_EQ(rule.Step(screen.data(), oldScreen.data()), 1u);
    screens.push_back(screen);
  }
  for (const std::vector<std::uint16_t>& screen : screens) EXPECT_EQ(screen, screens[0]);
}

// Drawing one frame's state into several rectangles gives what one whole-screen draw gives, and
// advancing is separate from drawing, so tiles move once per frame however many rectangles the
// frame has.
TEST_F(RuleTransitionTest, DrawIntoRectanglesEqualsTheWholeDraw) {
  UseScreen(640, 480);
  const std::uint32_t w = 640;
  const std::uint32_t h = 480;
  std::vector<std::uint16_t> oldScreen(w * h);
  std::vector<std::uint16_t> newScreen(w * h);
  for (std::size_t i = 0; i < oldScreen.size(); ++i) {
    oldScreen[i] = static_cast<std::uint16_t>(i * 7);
    newScreen[i] = static_cast<std::uint16_t>(~(i * 3));
  }
  const std::vector<std::uint8_t> file = MakeRulePicture(32, w, 25, StripPlane(w, 25, 25));
  for (std::uint32_t mode : {0u, 1u, 2u, 3u}) {
    CRuleTransition whole(w, h);
    CRuleTransition parts(w, h);
    srand(5);
    ASSERT_EQ(
        whole.LoadRuleFromRbp(mode, file.data(), static_cast<std::uint32_t>(file.size()), 1000),
        1u);
    // The second load gets the same seed as the first, so both objects hold identical tiles and
    // any difference must come from how they are drawn.
    srand(5);
    ASSERT_EQ(
        parts.LoadRuleFromRbp(mode, file.data(), static_cast<std::uint32_t>(file.size()), 1000),
        1u);
    const std::uint32_t base = GetClock();
    whole.Start();
    parts.Start();
    for (std::uint32_t t = 0; t < 1000; t += 96) {
      AdvanceTo(base, t);
      std::vector<std::uint16_t> a = newScreen;
      std::vector<std::uint16_t> b = newScreen;
      // Both objects advance exactly once per moment. Tiles move with each Advance call, so an
      // extra call on one side would set the two apart for the rest of the loop.
      ASSERT_EQ(whole.Advance(), 1u);
      ASSERT_EQ(parts.Advance(), 1u);
      whole.Draw(a.data(), oldScreen.data(), nullptr);
      // The first three pieces cover the screen; the last two reach past its corners and overlap
      // them. Overlap does no harm here, as drawing a tile again writes the same old pixels in the
      // same places.
      const RECT pieces[] = {{0, 0, 640, 100},
                             {0, 100, 333, 480},
                             {333, 100, 640, 480},
                             {-50, -50, 10, 10},
                             {630, 470, 700, 500}};
      for (const RECT& r : pieces) parts.Draw(b.data(), oldScreen.data(), &r);
      ASSERT_EQ(a, b) << "mode " << mode << " t " << t;
    }
  }
}

TEST_F(RuleTransitionTest, TilesOffTheScreenOrPastTheirLastCellDrawNothing) {
  UseScreen(640, 480);
  const std::vector<std::uint8_t> file = MakeRulePicture(32, 640, 25, StripPlane(640, 25, 25));
  std::vector<std::uint16_t> oldScreen(640 * 480, 0xFFFF);
  std::vector<std::uint16_t> screen(640 * 480, 0x0000);
  {
    // Mode 10: every tile flies at 8 pixels a frame; 200 frames take each one off the screen.
    CRuleTransition rule(640, 480);
    // The long duration keeps the mask out of the result: after 200 ms the cell is 200 * 25 /
    // 30000 = 0, so a tile can vanish only by leaving the screen. It travels 200 * 8 = 1600
    // pixels, twice the 800-pixel diagonal.
    ASSERT_EQ(rule.LoadRuleFromRbp(0, file.data(), static_cast<std::uint32_t>(file.size()), 30000),
              1u);
    const std::uint32_t base = GetClock();
    rule.Start();
    for (int frame = 1; frame <= 200; ++frame) {
      AdvanceTo(base, static_cast<std::uint32_t>(frame));
      ASSERT_EQ(rule.Advance(), 1u);
    }
    rule.Draw(screen.data(), oldScreen.data(), nullptr);
    for (std::uint16_t p : screen) ASSERT_EQ(p, 0);
  }
  {
    // Mode 12 just before its end: every tile has run more than D, past its 25th cell.
    CRuleTransition rule(640, 480);
    // Even the tile with the longest delay, 956 ms, has run 1999 - 956 = 1043 ms by then, and 1043
    // * 25 / 1000 = 26 is past the last cell, number 24. The screen can be reused because the
    // block above left it all zero.
    ASSERT_EQ(rule.LoadRuleFromRbp(2, file.data(), static_cast<std::uint32_t>(file.size()), 1000),
              1u);
    const std::uint32_t base = GetClock();
    rule.Start();
    AdvanceTo(base, 1999);
    ASSERT_EQ(rule.Advance(), 1u);
    rule.Draw(screen.data(), oldScreen.data(), nullptr);
    for (std::uint16_t p : screen) ASSERT_EQ(p, 0);
  }
}

TEST_F(RuleTransitionTest, TileMaskEatsTheTileAway) {
  UseScreen(640, 480);
  const std::vector<std::uint8_t> file = MakeRulePicture(32, 640, 25, StripPlane(640, 25, 25));
  std::vector<std::uint16_t> oldScreen(640 * 480);
  // Setting the lowest bit keeps every old pixel nonzero, so it can be told from the cleared
  // screen.
  for (std::size_t i = 0; i < oldScreen.size(); ++i)
    oldScreen[i] = static_cast<std::uint16_t>(i | 1);
  CRuleTransition rule(640, 480);
  ASSERT_EQ(rule.LoadRuleFromRbp(2, file.data(), static_cast<std::uint32_t>(file.size()), 1000),
            1u);
  const std::uint32_t base = GetClock();
  rule.Start();
  // At t = 0 only the top-left tile (delay 0) has moved, by one frame's step; every other tile
  // shows its old pixels in place.
  std::vector<std::uint16_t> screen(640 * 480, 0);
  ASSERT_EQ(rule.Advance(), 1u);
  rule.Draw(screen.data(), oldScreen.data(), nullptr);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      // The skipped corner is the 25-pixel tile plus 5 pixels of room for its first step.
      if (x < 30 && y < 30) continue;
      ASSERT_EQ(screen[y * 640 + x], oldScreen[y * 640 + x]) << x << "," << y;
    }
  }
  // At t = 400 the top-left tile (delay 0) is in cell 400 x 25 / 1000 = 10 and has moved one
  // frame: its pixels of columns 0-9 are gone, the others show at the moved place.
  AdvanceTo(base, 400);
  ASSERT_EQ(rule.Advance(), 1u);
  // Draw adds old pixels but erases nothing, so the tiles of the previous moment must be cleared
  // first.
  std::fill(screen.begin(), screen.end(), 0);
  rule.Draw(screen.data(), oldScreen.data(), nullptr);
  const RuleTile& tile = rule.GetTile(0);
  // The position is read after Advance and shifted down by its 10 fractional bits, giving the
  // whole pixel at which the tile is drawn.
  const int px = (tile.fineX >> 10);
  const int py = (tile.fineY >> 10);
  int shown = 0;
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 25; ++x) {
      const int sx = px + x;
      const int sy = py + y;
      if (sx < 0 || sy < 0 || sx >= 640 || sy >= 480) continue;
      // The old pixel is looked up at the tile's home, which for tile 0 is the screen's corner,
      // and compared at the moved place. One match in columns 10 to 24 is enough for the check
      // below.
      if (x >= 10 && screen[sy * 640 + sx] == oldScreen[y * 640 + x]) ++shown;
    }
  }
  EXPECT_GT(shown, 0);
}

// An RLZ archive holding its members stored as they are.
void WriteStoredArchive(
    const std::string& path,
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& members) {
  // The layout is a 16-byte header, one 84-byte index entry per member, then the bodies back to
  // back. With two members the entries start at 16 and 100 and the first body at 184.
  const std::size_t indexEnd = 16 + 84 * members.size();
  std::vector<std::uint8_t> file(indexEnd, 0);
  std::memcpy(file.data(), "RLZ2", 4);
  Put32(file, 4, static_cast<std::uint32_t>(members.size()));
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::size_t at = 16 + 84 * i;
    // The copy includes the terminating zero. A name may have at most 63 characters, since the
    // size fields begin 64 bytes into the entry and a longer name would run into them.
    std::memcpy(file.data() + at, members[i].first.c_str(), members[i].first.size() + 1);
    const auto size = static_cast<std::uint32_t>(members[i].second.size());
    // Both size fields get the same number because the body is stored without packing.
    Put32(file, at + 64, size);
    Put32(file, at + 68, size);
    Put32(file, at + 72, 0);
    // Offsets count from the end of the index, so the first member has offset 0 and not 184.
    Put32(file, at + 76, offset);
    offset += size;
  }
  for (const auto& member : members)
    file.insert(file.end(), member.second.begin(), member.second.end());
  // The total length can be filled in only now that the bodies have been appended.
  Put32(file, 8, static_cast<std::uint32_t>(file.size()));
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a reader opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

TEST_F(RuleTransitionTest, LoadRuleReadsTheRulePictureFromTheArchive) {
  UseScreen(640, 480);
  const std::string folder = std::string(KESTREL_BINARY_DIR) + "/rule_transition_test";
  std::filesystem::create_directories(folder);
  const std::string archive = folder + "/grpack_v.mlz";
  WriteStoredArchive(
      archive,
      {{"AdvData\\grp\\SYSTEM\\eff.rbp", MakeRulePicture(32, 640, 25, StripPlane(640, 25, 25))},
       {"AdvData\\grp\\SYSTEM\\flat.rbp", MakeRulePicture(30, 640, 25, StripPlane(640, 25, 25))}});
  CArchiveReader reader;
  struct Case {
    const char* name;
    std::uint32_t result;
  };
  const Case cases[] = {
      {"AdvData\\grp\\SYSTEM\\eff", 1},      // ".rbp" appended
      {"AdvData\\grp\\SYSTEM\\eff.crx", 1},  // the extension replaced
      {"advdata\\GRP\\system\\EFF", 1},      // names match without regard to case
      {"AdvData\\grp\\SYSTEM\\flat", 0},     // not a picture with an alpha plane
      {"AdvData\\grp\\SYSTEM\\none", 0},     // no such member
  };
  for (const Case& c : cases) {
    CRuleTransition rule(640, 480);
    EXPECT_EQ(rule.LoadRule(2, c.name, archive.c_str(), &reader, 2000), c.result) << c.name;
    // Start agrees with the load in every case, so a failed load leaves nothing that could run.
    EXPECT_EQ(rule.Start(), c.result) << c.name;
    if (c.result == 1) {
      EXPECT_EQ(rule.GetMode(), 12u);
      EXPECT_EQ(rule.GetDuration(), 2000u);
    }
  }
  // The reader has just served the good archive, so this also checks that a missing file is not
  // answered from the archive used before.
  CRuleTransition missing(640, 480);
  EXPECT_EQ(missing.LoadRule(2, "AdvData\\grp\\SYSTEM\\eff", (folder + "/absent.mlz").c_str(),
                             &reader, 2000),
            0u);
}

}  // namespace
