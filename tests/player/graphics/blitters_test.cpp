/*
 * Checks the 16-bit pixel blitters against slow reference formulas that treat red, green and blue
 * separately. Each test runs a blitter over rows of chosen and random pixels, then recomputes
 * every pixel with the Ref functions and demands exact equality, rounding included. Where a
 * blitter has a plain and a fast path, both are held to the same result. BlitUseFastPaths switches
 * a setting that outlasts the call, so tests that turn the fast paths off turn them on again
 * before they end. The last group draws scaled pictures and checks which source pixel each
 * destination pixel takes.
 */
#include "player/graphics/blitters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "player/graphics/blitters_sse2.h"

namespace {

// Reference arithmetic, channel by channel, written from the formulas rather than from the
// packed two-multiplication form the blitters use.
struct Channels {
  std::uint32_t r, g, b;  // 5, 6 and 5 bits
};
// Unpacks to 32-bit values so that the products in the formulas have room. 0x1234 gives r = 2, g =
// 17, b = 20.
Channels Split(std::uint16_t pixel) {
  const std::uint32_t p = pixel;
  return {p >> 11, (p >> 5) & 63, p & 31};
}
// Nothing is masked here, so each channel must already fit its field; a larger value would spill
// into its neighbour.
std::uint16_t Join(Channels c) { return static_cast<std::uint16_t>(c.r << 11 | c.g << 5 | c.b); }

// The weight a runs from 0 (all destination) to 64 (all source), and the division rounds down.
// White over black at a = 32 gives 31 * 32 / 64 = 15 for red and blue and 63 * 32 / 64 = 31 for
// green, which is 0x7BEF.
std::uint16_t RefBlend6(std::uint16_t d, std::uint16_t s, std::uint32_t a) {
  const Channels dc = Split(d), sc = Split(s);
  return Join({(dc.r * (64 - a) + sc.r * a) / 64, (dc.g * (64 - a) + sc.g * a) / 64,
               (dc.b * (64 - a) + sc.b * a) / 64});
}

// 8-bit widened channels: red and blue times 8, green times 4.
struct Wide {
  std::uint32_t r, g, b;
};
// The low bits stay zero, so full red or blue widens to 248 and full green to 252, not to 255.
Wide Widen(std::uint16_t p) {
  const Channels c = Split(p);
  return {c.r * 8, c.g * 4, c.b * 8};
}
// Drops the low bits again. Each channel must be 255 at most, which Sat or a weighted mean
// ensures.
std::uint16_t Narrow(Wide w) { return Join({w.r / 8, w.g / 4, w.b / 8}); }
std::uint32_t Sat(std::uint32_t v) { return v > 255 ? 255 : v; }

// The sum is limited at 255 on the widened channel, before narrowing. Two blues of 16 make 128 +
// 128 = 256, held to 255, which narrows to 31.
std::uint16_t RefAdd(std::uint16_t d, std::uint32_t tr, std::uint32_t tg, std::uint32_t tb) {
  const Wide w = Widen(d);
  return Narrow({Sat(w.r + tr), Sat(w.g + tg), Sat(w.b + tb)});
}
// A weight of 256 adds the source whole, while 255 already loses a step: 248 * 255 / 256 = 247,
// which narrows to 30 instead of 31.
std::uint16_t RefAddScaled(std::uint16_t d, std::uint16_t s, std::uint32_t weight) {
  const Wide w = Widen(s);
  return RefAdd(d, w.r * weight / 256, w.g * weight / 256, w.b * weight / 256);
}
// Blends on the widened channels with a weight of 0 to 256. The finer weight can give other
// results than RefBlend6, so the two can't stand in for each other.
std::uint16_t RefBlend8(std::uint16_t d, std::uint16_t s, std::uint32_t w) {
  const Wide dw = Widen(d), sw = Widen(s);
  return Narrow({(sw.r * w + dw.r * (256 - w)) / 256, (sw.g * w + dw.g * (256 - w)) / 256,
                 (sw.b * w + dw.b * (256 - w)) / 256});
}

// A row of pixel pairs covering the extremes of each channel and random values.
struct Pairs {
  std::vector<std::uint16_t> dst, src;
};
Pairs MakePairs() {
  Pairs p;
  // Black, white, each channel alone at full strength, a pixel with very small channels, and two
  // pixels either side of the middle (15, 31, 15 and 16, 32, 16). Every pairing gives 64 pairs;
  // the 192 random ones bring the row to 256 pixels.
  const std::uint16_t extremes[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0841, 0x7BEF, 0x8410};
  for (auto d : extremes) {
    for (auto s : extremes) {
      p.dst.push_back(d);
      p.src.push_back(s);
    }
  }
  std::mt19937 rng(565);
  for (int i = 0; i < 192; ++i) {
    p.dst.push_back(static_cast<std::uint16_t>(rng()));
    p.src.push_back(static_cast<std::uint16_t>(rng()));
  }
  return p;
}

// The two single-pixel forms the loops are built from, over every weight they take.
TEST(BlittersTest, ChannelAndPackedBlendsAgreeForEveryWeight) {
  const Pairs p = MakePairs();
  // 64 is included, because the weights have 65 steps and both ends must return one input
  // unchanged.
  for (std::uint16_t a = 0; a <= 64; ++a) {
    for (std::size_t i = 0; i < p.dst.size(); ++i) {
      ASSERT_EQ(Blend565Channels(p.dst[i], p.src[i], a), Blend565(p.dst[i], p.src[i], a))
          << "a " << a << " pair " << i;
      ASSERT_EQ(Blend565(p.dst[i], p.src[i], a), RefBlend6(p.dst[i], p.src[i], a))
          << "a " << a << " pair " << i;
    }
  }
}

TEST(BlittersTest, WorkedExamples) {
  std::uint16_t d = 0x0000;
  const std::uint16_t white = 0xFFFF;
  // The alpha of 128 becomes a = 128 >> 2 = 32, which halves white over black.
  Blt565Blend(&d, 1, &white, 1, 1, 1, 128);
  EXPECT_EQ(d, 0x7BEF);
  d = 0x1234;
  Blt565Blend(&d, 1, &white, 1, 1, 1, 3);  // a = 0 leaves the destination
  EXPECT_EQ(d, 0x1234);

  struct AddCase {
    std::uint16_t d, s, expected;
  };
  // The first case would overflow red without the limit. In the second, blue 8 + 8 is 64 + 64 =
  // 128, which narrows to 16; in the third the sum reaches 256 and is held at full blue, without
  // carrying into green.
  for (const AddCase& c : {AddCase{0xF800, 0xF800, 0xF800}, AddCase{0x0008, 0x0008, 0x0010},
                           AddCase{0x0010, 0x0010, 0x001F}}) {
    std::uint16_t out = c.d;
    Blt565Add(&out, 1, &c.s, 1, 1, 1);
    EXPECT_EQ(out, c.expected) << std::hex << c.d << " + " << c.s;
  }

  // A blue byte of 4 is lost below the five bits of the blue field.
  std::vector<std::uint16_t> row = {0x0000, 0x1234, 0xFFFF, 0x0841};
  const auto before = row;
  // Pixel blues widen to multiples of 8, so adding 4 never reaches the next step: for 0x1234, 160
  // + 4 = 164 still narrows to 20.
  Fill565Add(row.data(), 4, 0x000004, 4, 1);
  EXPECT_EQ(row, before);

  // Plane bytes 0..3 are transparent, 252..255 opaque.
  std::vector<std::uint16_t> dst(8, 0x1111);
  const std::vector<std::uint16_t> src(8, 0xEEEE);
  const std::uint8_t plane[8] = {0, 1, 2, 3, 252, 253, 254, 255};
  Blt565AlphaPlane(dst.data(), 8, src.data(), 8, plane, 8, 8, 1);
  EXPECT_EQ(dst, (std::vector<std::uint16_t>{0x1111, 0x1111, 0x1111, 0x1111, 0xEEEE, 0xEEEE, 0xEEEE,
                                             0xEEEE}));
}

TEST(BlittersTest, BlendingMembersMatchTheChannelFormulasOverEveryAlpha) {
  // The fast paths come second, so the loop leaves them switched on.
  for (bool fast : {false, true}) {
    BlitUseFastPaths(fast);
    const Pairs p = MakePairs();
    const int n = static_cast<int>(p.dst.size());
    for (std::uint32_t alpha = 0; alpha < 256; ++alpha) {
      std::vector<std::uint16_t> blend = p.dst, addBlend = p.dst, fill = p.dst, fillAdd = p.dst;
      Blt565Blend(blend.data(), n, p.src.data(), n, n, 1, alpha);
      Blt565AddBlend(addBlend.data(), n, p.src.data(), n, n, 1, alpha);
      // The alpha is mixed into all three bytes, so over the loop each channel of the colour
      // passes through every value from 0 to 255.
      const std::uint32_t colour = 0xC08040 ^ (alpha * 0x010101);
      Fill565Blend(fill.data(), n, colour, n, 1, alpha);
      Fill565AddBlend(fillAdd.data(), n, colour, n, 1, alpha);
      // The plain fill blends the colour after it is cut to 16 bits, while the adding fill scales
      // its full 8-bit channels. The two expectations below therefore start from different values.
      // The alpha differs too: the blend uses alpha >> 2 out of 64, the add uses all of alpha out
      // of 256.
      const std::uint16_t colour565 = Rgb565FromColour(colour);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(blend[i], RefBlend6(p.dst[i], p.src[i], alpha >> 2)) << "alpha " << alpha;
        ASSERT_EQ(addBlend[i], RefAddScaled(p.dst[i], p.src[i], alpha)) << "alpha " << alpha;
        ASSERT_EQ(fill[i], RefBlend6(p.dst[i], colour565, alpha >> 2)) << "alpha " << alpha;
        ASSERT_EQ(fillAdd[i],
                  RefAdd(p.dst[i], ((colour >> 16) & 0xFF) * alpha / 256,
                         ((colour >> 8) & 0xFF) * alpha / 256, (colour & 0xFF) * alpha / 256))
            << "alpha " << alpha;
      }
    }
  }
}

TEST(BlittersTest, PlaneMembersMatchTheChannelFormulasOverEveryPlaneByteAndAlpha) {
  const Pairs p = MakePairs();
  const int n = static_cast<int>(p.dst.size());
  std::vector<std::uint8_t> plane(n);
  for (std::uint32_t q = 0; q < 256; ++q) {
    std::fill(plane.begin(), plane.end(), static_cast<std::uint8_t>(q));
    std::vector<std::uint16_t> opaque = p.dst, add = p.dst;
    Blt565AlphaPlane(opaque.data(), n, p.src.data(), n, plane.data(), n, n, 1);
    Blt565AlphaPlaneAdd(add.data(), n, p.src.data(), n, plane.data(), n, n, 1);
    for (int i = 0; i < n; ++i) {
      // The plane byte is cut to 0..63, and 63 is taken as a full copy; blending it as 63/64 would
      // let a trace of the destination through.
      const std::uint32_t a = q >> 2;
      const std::uint16_t expected =
          a == 0 ? p.dst[i] : (a == 63 ? p.src[i] : RefBlend6(p.dst[i], p.src[i], a));
      ASSERT_EQ(opaque[i], expected) << "plane " << q;
      // The adding form keeps all eight bits of the plane byte. Only 255 counts as full weight
      // 256; 254 still scales by 254 / 256.
      const std::uint16_t expectedAdd = q == 0 ? p.dst[i]
                                               : (q == 255 ? RefAddScaled(p.dst[i], p.src[i], 256)
                                                           : RefAddScaled(p.dst[i], p.src[i], q));
      ASSERT_EQ(add[i], expectedAdd) << "plane " << q;
    }
    // The blending variants at a few alphas, and the mask members over every mask byte.
    for (std::uint32_t alpha : {0u, 1u, 64u, 128u, 200u, 255u}) {
      std::vector<std::uint16_t> blend = p.dst, addBlend = p.dst;
      Blt565AlphaPlaneBlend(blend.data(), n, p.src.data(), n, plane.data(), n, n, 1, alpha);
      Blt565AlphaPlaneAddBlend(addBlend.data(), n, p.src.data(), n, plane.data(), n, n, 1, alpha);
      // Both weights are cut to six bits and multiplied: alpha 128 with plane byte 128 gives 32 *
      // 32 / 64 = 16, a quarter of the source. An opaque plane byte (p6 = 63) leaves the alpha's
      // weight undiminished.
      const std::uint32_t g = alpha >> 2;
      const std::uint32_t p6 = q >> 2;
      for (int i = 0; i < n; ++i) {
        const std::uint16_t eb =
            p6 == 0 ? p.dst[i] : RefBlend6(p.dst[i], p.src[i], p6 < 63 ? g * p6 / 64 : g);
        ASSERT_EQ(blend[i], eb) << "plane " << q << " alpha " << alpha;
        // The adding variant combines the full bytes instead: alpha 128 with plane byte 128 gives
        // 128 * 128 / 256 = 64, again a quarter. Plane byte 255 passes alpha through unchanged.
        const std::uint16_t ea =
            q == 0 ? p.dst[i] : RefAddScaled(p.dst[i], p.src[i], q < 255 ? alpha * q / 256 : alpha);
        ASSERT_EQ(addBlend[i], ea) << "plane " << q << " alpha " << alpha;
      }
    }
  }
  std::fill(plane.begin(), plane.end(), 200);
  std::vector<std::uint8_t> mask(n);
  for (std::uint32_t m = 0; m < 256; ++m) {
    std::fill(mask.begin(), mask.end(), static_cast<std::uint8_t>(m));
    std::vector<std::uint16_t> masked = p.dst, maskedBlend = p.dst;
    Blt565AlphaPlaneMask(masked.data(), n, p.src.data(), n, plane.data(), n, mask.data(), n, n, 1);
    Blt565AlphaPlaneMaskBlend(maskedBlend.data(), n, p.src.data(), n, plane.data(), n, mask.data(),
                              n, n, 1, 100);
    // Plane and mask multiply into one weight, rounded down: m = 128 gives 200 * 128 / 256 = 100,
    // and m = 1 gives 0, which leaves the destination. The blending form scales that again by its
    // alpha of 100, so 100 becomes 100 * 100 / 256 = 39.
    const std::uint32_t w = 200 * m / 256;
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(masked[i], w == 0 ? p.dst[i] : RefBlend8(p.dst[i], p.src[i], w)) << "mask " << m;
      ASSERT_EQ(maskedBlend[i], RefBlend8(p.dst[i], p.src[i], 100 * w / 256)) << "mask " << m;
    }
  }
}

// The eight-pixel forms against the plain loops, over every alpha and plane byte, on rows whose
// widths leave tails of every length, and with strides wider than the rows.
TEST(BlittersTest, FastPathsEqualThePlainLoopsBitForBit) {
  std::mt19937 rng(2101);
  // Rows are at most 47 pixels wide, so at least 6 pixels follow each one. The second row starts
  // at 53, five pixels into a group of eight, so the plane's runs fall differently across the
  // groups of each row.
  constexpr int kStride = 53;
  std::vector<std::uint16_t> src(kStride * 3), base(kStride * 3);
  std::vector<std::uint8_t> plane(kStride * 3);
  for (auto& p : src) p = static_cast<std::uint16_t>(rng());
  for (auto& p : base) p = static_cast<std::uint16_t>(rng());
  for (int round = 0; round < 512; ++round) {
    // Widths go from 1 to 47. The 512 rounds visit every alpha twice, each time with a different
    // width.
    const int width = 1 + round % 47;
    const std::uint32_t alpha = round % 256;
    for (int i = 0; i < kStride * 3; ++i) {
      // Runs of 0 and 255 so that whole groups of eight take the skip and copy branches.
      const int run = (i / 8 + round) % 4;
      plane[i] =
          static_cast<std::uint8_t>(run == 0 ? 0 : (run == 1 ? 255 : (i * 7 + round) & 0xFF));
    }
    std::vector<std::uint16_t> plainBlend = base, fastBlend = base, plainPlane = base,
                               fastPlane = base;
    BlitUseFastPaths(false);
    Blt565Blend(plainBlend.data(), kStride, src.data(), kStride, width, 3, alpha);
    Blt565AlphaPlane(plainPlane.data(), kStride, src.data(), kStride, plane.data(), kStride, width,
                     3);
    BlitUseFastPaths(true);
    Blt565Blend(fastBlend.data(), kStride, src.data(), kStride, width, 3, alpha);
    Blt565AlphaPlane(fastPlane.data(), kStride, src.data(), kStride, plane.data(), kStride, width,
                     3);
    // The whole surfaces are compared, gaps between the rows included.
    ASSERT_EQ(fastBlend, plainBlend) << "width " << width << " alpha " << alpha;
    ASSERT_EQ(fastPlane, plainPlane) << "width " << width;
  }
  // The setting outlasts this test, so it is put back for the ones that follow.
  BlitUseFastPaths(true);
}

// The soft rule wipe's per-pixel weights: every rule byte against levels on both sides of it, in
// both paths, starting at every offset within a group of eight so no row is aligned.
TEST(BlittersTest, RuleBlendRowMatchesTheChannelFormulaForEveryRuleByteInBothPaths) {
  const Pairs p = MakePairs();
  const int n = static_cast<int>(p.dst.size());
  std::vector<std::uint8_t> rule(n);
  for (int i = 0; i < n; ++i) rule[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
  // The levels sit around the points where a weight changes: 4 is the first that gives rule byte 0
  // a weight of 1, and 256 the first that gives it the full 64.
  for (std::uint32_t level : {0u, 1u, 4u, 5u, 100u, 255u, 256u, 259u, 300u, 511u}) {
    for (int offset = 0; offset < 8; ++offset) {
      const int width = n - offset - (offset % 3);  // tails of several lengths
      std::vector<std::vector<std::uint16_t>> results;
      for (bool fast : {false, true}) {
        BlitUseFastPaths(fast);
        // The row goes in holding the new picture and is blended in place with the old one. Weight
        // 0 replaces a pixel with the old picture, and weight 64 keeps the new one.
        std::vector<std::uint16_t> row = p.src;
        Blt565RuleBlendRow(row.data() + offset, p.dst.data() + offset, rule.data() + offset, width,
                           level);
        for (int i = 0; i < n; ++i) {
          // Up to seven pixels before the row and two after it are not part of the call and must
          // stay as they were.
          const bool inside = i >= offset && i < offset + width;
          // The comparison comes first because the unsigned difference would wrap when the rule
          // byte is above the level. Level 100 with rule byte 37 gives 63, a weight of 63 / 4 =
          // 15.
          const std::uint32_t ahead = rule[i] < level ? level - rule[i] : 0;
          const std::uint16_t expected =
              inside ? RefBlend6(p.dst[i], p.src[i], std::min<std::uint32_t>(ahead / 4, 64))
                     : p.src[i];
          ASSERT_EQ(row[i], expected) << "level " << level << " pixel " << i << " fast " << fast;
        }
      }
    }
  }
  // Every rule byte at every level a transition reaches.
  std::vector<std::uint8_t> bytes(256);
  std::vector<std::uint16_t> olds(256), news(256);
  for (int i = 0; i < 256; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i);
    olds[i] = p.dst[i % n];
    news[i] = p.src[(i * 5) % n];
  }
  // Level 0 gives every rule byte weight 0, so the old picture shows. Level 511 puts even rule
  // byte 255 ahead by 256, a weight of 64, so the new picture is complete.
  for (std::uint32_t level = 0; level < 512; ++level) {
    std::vector<std::uint16_t> plain = news, fast = news;
    BlitUseFastPaths(false);
    Blt565RuleBlendRow(plain.data(), olds.data(), bytes.data(), 256, level);
    BlitUseFastPaths(true);
    Blt565RuleBlendRow(fast.data(), olds.data(), bytes.data(), 256, level);
    ASSERT_EQ(fast, plain) << "level " << level;
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t ahead = static_cast<std::uint32_t>(i) < level ? level - i : 0;
      ASSERT_EQ(plain[i], RefBlend6(olds[i], news[i], std::min<std::uint32_t>(ahead / 4, 64)))
          << "level " << level << " rule " << i;
    }
  }
  BlitUseFastPaths(true);
}

// Runs of one weight: empty runs, runs shorter than a word and runs that start and end inside
// one, the copy (0) and keep (64) weights, in both paths.
TEST(BlittersTest, RuleBlendRunsGiveEachRunItsWeight) {
  const Pairs p = MakePairs();
  // 61 is a multiple of neither 4 nor 8, so a run over the full width always ends in a partial
  // group.
  constexpr int kWidth = 61;
  const std::vector<std::uint16_t> olds(p.dst.begin(), p.dst.begin() + kWidth);
  const std::vector<std::uint16_t> news(p.src.begin() + 7, p.src.begin() + 7 + kWidth);
  // Each run is an end position, exclusive, and a weight; it starts where the one before it ended.
  // A run whose end equals the previous end, such as {3, 12} after {3, 64}, covers no pixels, and
  // so does {0, 5} at the start.
  const std::vector<std::vector<RuleBlendRun>> cases = {
      {{kWidth, 37}},
      {{0, 5}, {3, 64}, {3, 12}, {4, 0}, {9, 63}, {10, 1}, {17, 32}, {kWidth, 0}},
      {{5, 64}, {6, 2}, {13, 3}, {21, 4}, {22, 5}, {40, 6}, {41, 64}, {kWidth, 60}},
      {{kWidth - 1, 64}, {kWidth, 9}},
      {{2, 8}, {2, 9}, {30, 0}},  // the rest of the row is left as it is
  };
  for (bool fast : {false, true}) {
    BlitUseFastPaths(fast);
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const std::vector<RuleBlendRun>& runs = cases[c];
      std::vector<std::uint16_t> row = news;
      Blt565RuleBlendRuns(row.data(), olds.data(), runs.data(), static_cast<int>(runs.size()));
      // The expected weight is found by moving on past each run that ends at or before pixel i.
      // Several runs may be passed at once, which skips the empty ones; after the last run the
      // pixel keeps its new value.
      std::size_t run = 0;
      for (int i = 0; i < kWidth; ++i) {
        while (run < runs.size() && runs[run].end <= i) ++run;
        const std::uint16_t expected =
            run < runs.size() ? RefBlend6(olds[i], news[i], runs[run].weight) : news[i];
        ASSERT_EQ(row[i], expected) << "case " << c << " pixel " << i << " fast " << fast;
      }
    }
  }
  BlitUseFastPaths(true);
}

// The plain forms take four pixels in one word where one weight holds for all four: rule maps
// made of runs (so whole groups share a weight of 0, 64 or between, and groups straddle run
// ends), several rows with a stride wider than the rows, and row widths leaving every tail.
TEST(BlittersTest, PlainFourPixelWordsMatchTheChannelFormulaOnRunsAndTails) {
  BlitUseFastPaths(false);
  const Pairs p = MakePairs();
  // An odd stride, so the rows start at different places within a word of four pixels.
  constexpr int kStride = 37;
  constexpr int kRows = 3;
  std::vector<std::uint16_t> olds(kStride * kRows), news(kStride * kRows);
  for (int i = 0; i < kStride * kRows; ++i) {
    olds[i] = p.dst[i % p.dst.size()];
    news[i] = p.src[(i * 3) % p.src.size()];
  }
  std::vector<std::uint8_t> rule(kStride * kRows);
  for (int runLength : {1, 3, 4, 5, 9}) {
    // The byte rises by 12 from run to run, which is 3 steps of weight after the division by 4. At
    // level 130, bytes 12 and 24 give 118 / 4 = 29 and 106 / 4 = 26. Past 255 the bytes wrap and
    // start low again.
    for (int i = 0; i < kStride * kRows; ++i) {
      // Rule bytes that step by 3 every runLength pixels: weights of 0, 64 and between.
      rule[i] = static_cast<std::uint8_t>((i / runLength) * 3 * 4 % 256);
    }
    for (std::uint32_t level : {0u, 40u, 130u, 255u, 300u, 511u}) {
      // The step grows with the width: every width from 0 to 8 is tried, then 10, 12, 14, 16 and
      // so on up to 33.
      for (int width = 0; width <= kStride; width += 1 + width / 8) {
        std::vector<std::uint16_t> row = news;
        Blt565RuleBlend(row.data(), olds.data(), rule.data(), kStride, width, kRows, level);
        for (int i = 0; i < kStride * kRows; ++i) {
          const std::uint32_t ahead = rule[i] < level ? level - rule[i] : 0;
          const std::uint16_t expected =
              i % kStride < width
                  ? RefBlend6(olds[i], news[i], std::min<std::uint32_t>(ahead / 4, 64))
                  : news[i];
          ASSERT_EQ(row[i], expected) << "run " << runLength << " level " << level << " width "
                                      << width << " pixel " << i;
        }
      }
    }
  }
  // Alphas at the edges of the six-bit weight: 0 and 4 give 0 and 1, 127 and 128 give 31 and 32,
  // and 252 and 255 both give 63.
  for (std::uint32_t alpha : {0u, 4u, 127u, 128u, 252u, 255u}) {
    // Widths 0 to 9 cover no full word, one and two, with tails on either side.
    for (int width = 0; width <= 9; ++width) {
      std::vector<std::uint16_t> blend = olds, fill = olds;
      Blt565Blend(blend.data(), kStride, news.data(), kStride, width, kRows, alpha);
      Fill565Blend(fill.data(), kStride, 0x3C7FA0, width, kRows, alpha);
      for (int i = 0; i < kStride * kRows; ++i) {
        const bool inside = i % kStride < width;
        ASSERT_EQ(blend[i], inside ? RefBlend6(olds[i], news[i], alpha >> 2) : olds[i])
            << "alpha " << alpha << " width " << width << " pixel " << i;
        ASSERT_EQ(fill[i],
                  inside ? RefBlend6(olds[i], Rgb565FromColour(0x3C7FA0), alpha >> 2) : olds[i])
            << "alpha " << alpha << " width " << width << " pixel " << i;
      }
    }
  }
  BlitUseFastPaths(true);
}

TEST(BlittersTest, PaletteMembersWorkOnEightBitChannels) {
  // 256 entries of four bytes each, in the order blue, green, red; the fourth byte stays 0.
  std::vector<std::uint8_t> palette(1024);
  for (int i = 0; i < 256; ++i) {
    palette[4 * i] = static_cast<std::uint8_t>(i);            // blue
    palette[4 * i + 1] = static_cast<std::uint8_t>(255 - i);  // green
    palette[4 * i + 2] = static_cast<std::uint8_t>(i * 7);    // red
  }
  std::vector<std::uint8_t> indices(256);
  for (int i = 0; i < 256; ++i) indices[i] = static_cast<std::uint8_t>(i);
  // This grey widens to 64 in all three channels, which leaves room both to add and to saturate.
  const std::vector<std::uint16_t> base(256, 0x4208);
  for (std::uint32_t alpha : {0u, 77u, 128u, 255u}) {
    std::vector<std::uint16_t> copy = base, blend = base, add = base, addBlend = base;
    BltPal8Copy(copy.data(), 256, indices.data(), 256, palette.data(), 256, 1);
    BltPal8Blend(blend.data(), 256, indices.data(), 256, palette.data(), 256, 1, alpha);
    BltPal8Add(add.data(), 256, indices.data(), 256, palette.data(), 256, 1);
    BltPal8AddBlend(addBlend.data(), 256, indices.data(), 256, palette.data(), 256, 1, alpha);
    for (int i = 0; i < 256; ++i) {
      // Palette colours are weighted before they are cut to 16 bits. A blue of 15 at alpha 255
      // adds 15 * 255 / 256 = 14, one step of the field; cut to 8 first, it would add 7 and be
      // lost.
      const std::uint32_t b = palette[4 * i], g = palette[4 * i + 1], r = palette[4 * i + 2];
      const Wide d = Widen(base[i]);
      EXPECT_EQ(copy[i], Narrow({r, g, b}));
      EXPECT_EQ(blend[i], Narrow({(r * alpha + d.r * (256 - alpha)) / 256,
                                  (g * alpha + d.g * (256 - alpha)) / 256,
                                  (b * alpha + d.b * (256 - alpha)) / 256}));
      EXPECT_EQ(add[i], RefAdd(base[i], r, g, b));
      EXPECT_EQ(addBlend[i], RefAdd(base[i], r * alpha / 256, g * alpha / 256, b * alpha / 256));
    }
  }
}

TEST(BlittersTest, RectanglesRespectStridesAndEmptySizes) {
  // A 3x2 copy inside 5-wide surfaces leaves everything around it alone; width or height 0
  // draws nothing.
  std::vector<std::uint16_t> src(5 * 4), dst(5 * 4, 0xAAAA);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint16_t>(i + 1);
  // The source starts at column 1 of row 0 and the destination at column 1 of row 1 (offset 6 = 1
  // * 5 + 1), so each copied pixel comes from the same column one row up.
  Blt565Copy(dst.data() + 6, 5, src.data() + 1, 5, 3, 2);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool inside = y >= 1 && y < 3 && x >= 1 && x < 4;
      EXPECT_EQ(dst[y * 5 + x], inside ? src[(y - 1) * 5 + x] : 0xAAAA) << x << "," << y;
    }
  }
  const auto before = dst;
  Blt565Copy(dst.data(), 5, src.data(), 5, 0, 4);
  Blt565Blend(dst.data(), 5, src.data(), 5, 5, 0, 100);
  Fill565(dst.data(), 5, 0xFFFFFF, 0, 3);
  Fill565AddBlend(dst.data(), 5, 0xFFFFFF, 3, 0, 100);
  EXPECT_EQ(dst, before);
}

// Scaled draws: a 4x3 source with distinct pixels.
class AffineTest : public ::testing::Test {
 protected:
  static constexpr int kW = 4, kH = 3;
  AffineTest() {
    // Pixel i has red and blue of i + 1 and green of twice that, at most 12 and 24, so no channel
    // overflows. None is 0, which tells a drawn pixel from the cleared destination.
    for (int i = 0; i < kW * kH; ++i) src[i] = static_cast<std::uint16_t>(0x0841 * (i + 1));
  }
  // scale1024 is the distance in the source, in 1/1024 pixel, covered by one destination pixel. At
  // 512 the 4x3 source becomes 4 * 1024 / 512 = 8 wide and 6 high; at 1024 it keeps its size.
  // right and bottom are exclusive, and the fields not set here stay 0.
  AffineSetup Unscaled(int left, int top, int scale1024) const {
    AffineSetup s{};
    s.width = kW * 1024 / scale1024;
    s.height = kH * 1024 / scale1024;
    s.left = left;
    s.top = top;
    s.right = left + s.width;
    s.bottom = top + s.height;
    s.stepXX = scale1024;
    s.stepYY = scale1024;
    return s;
  }
  std::uint16_t src[kW * kH];
  std::vector<std::uint16_t> dst = std::vector<std::uint16_t>(16 * 16, 0);
  const BlitSourceRect whole{0, 0, kW, kH};
};

TEST_F(AffineTest, NearestDoublesEveryPixel) {
  const AffineSetup s = Unscaled(2, 1, 512);
  Blt565Affine(dst.data(), 16, src, kW, kH, whole, s, AffineStart{0, 0});
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The 8x6 picture covers columns 2 to 9 and rows 1 to 6. Column 5 is 3 steps of 512 in, 1536
      // / 1024, so it takes source column 1.
      const bool inside = x >= 2 && x < 10 && y >= 1 && y < 7;
      EXPECT_EQ(dst[y * 16 + x], inside ? src[((y - 1) / 2) * kW + (x - 2) / 2] : 0)
          << x << "," << y;
    }
  }
  // The full-matrix blend at a = 64 draws the same.
  std::vector<std::uint16_t> blended(16 * 16, 0);
  // An alpha of 256 becomes a = 64, at which the blend returns the source exactly.
  Blt565AffineBlend(blended.data(), 16, src, kW, kH, whole, s, AffineStart{0, 0}, 256);
  EXPECT_EQ(blended, dst);
}

TEST_F(AffineTest, BilinearEdgesFollowTheFormat) {
  // Sample at x = 3.5 (last column) and y = 0.5: the right neighbour falls back to the pixel
  // itself, and the lower-right one to the top-left sample.
  AffineSetup s{};
  s.width = 1;
  s.height = 1;
  // Seven skipped columns of 512 give 3584 / 1024 = 3.5, and one skipped row gives 0.5. Each half
  // is a weight of 32 out of 64.
  s.skipX = 7;
  s.skipY = 1;
  s.stepXX = 512;
  s.stepYY = 512;
  Blt565AffineBilinear(dst.data(), 16, src, kW, kH, whole, s);
  const std::uint32_t fx = 32, fy = 32;
  const std::uint16_t p00 = src[3], p01 = src[3], p10 = src[kW + 3], p11 = src[3];
  std::uint16_t expected = 0;
  // Each channel is blended in place under its mask. The two weights multiply to 4096, hence the
  // shift by 12, and the last mask removes the fraction that falls into the channel below. Red
  // comes to (256 * 32 + 384 * 32) >> 12 = 5; had p11 been the lower pixel, it would be 6.
  for (std::uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) {
    const std::uint32_t top = (p00 & mask) * (64 - fx) + (p01 & mask) * fx;
    const std::uint32_t bottom = (p10 & mask) * (64 - fx) + (p11 & mask) * fx;
    expected |= static_cast<std::uint16_t>(((top * (64 - fy) + bottom * fy) >> 12) & mask);
  }
  EXPECT_EQ(dst[0], expected);
  // Whole pixels of an unscaled bilinear draw are the source itself.
  std::vector<std::uint16_t> plain(16 * 16, 0);
  // With whole steps the fractions are 0, so each pixel takes its top-left sample alone, in the
  // last row and column too.
  Blt565AffineBilinear(plain.data(), 16, src, kW, kH, whole, Unscaled(0, 0, 1024));
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) EXPECT_EQ(plain[y * 16 + x], src[y * kW + x]);
  }
}

TEST_F(AffineTest, BlendOutsideTheSourceRectangleLeavesTheDestination) {
  AffineSetup s = Unscaled(0, 0, 1024);
  // The right edge is exclusive. Source columns 0 and 3 exist in the picture but lie outside this
  // rectangle, so the test shows that the rectangle, not the picture's size, limits the drawing.
  const BlitSourceRect part{1, 0, 3, 3};  // columns 1 and 2 only
  AffineStart start{-1024, 0};            // start one column left of the rectangle
  std::fill(dst.begin(), dst.end(), 0x1234);
  // The start is relative to the rectangle: destination column 0 samples source column 1 - 1 = 0
  // and is skipped, columns 1 and 2 draw, and column 3 is past the right edge.
  Blt565AffineBlend(dst.data(), 16, src, kW, kH, part, s, start, 256);
  for (int y = 0; y < kH; ++y) {
    EXPECT_EQ(dst[y * 16 + 0], 0x1234);
    EXPECT_EQ(dst[y * 16 + 1], src[y * kW + 1]);
    EXPECT_EQ(dst[y * 16 + 2], src[y * kW + 2]);
    EXPECT_EQ(dst[y * 16 + 3], 0x1234);
  }
}

}  // namespace
