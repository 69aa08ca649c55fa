/*
 * Runs sprites through timed tile transitions on a virtual clock and checks the tiles, flags and
 * rectangles at chosen milliseconds. The usual path is to build a sprite, note the clock, start a
 * transition by its type number, move the clock with AdvanceTo, run one frame and read the
 * sprite's fields directly. The clock is noted before the start because later times are counted
 * from that note. Types from 128 up are out variants, which end finished and unlinked, while the
 * lower types normally end with the sprite drawn as itself; type 63 is an exception. Expected
 * values are whole pixels and alphas from 0 to 256.
 */
#include "player/graphics/tile_transition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player/graphics/sprite.h"
#include "sprite_test_support.h"

namespace {

using sprite_testing::AdvanceTo;
using sprite_testing::RectIs;
using sprite_testing::UseScreen;

// The base fixture switches the virtual clock on before a test and off after it, so the helpers
// here can count on time moving by exact amounts.
class TileTransitionTest : public sprite_testing::VirtualClockTest {
 protected:
  // Runs one Update with the clock read first and then held, so that the whole update sees a
  // single time. The clock is released before returning because the next AdvanceTo measures its
  // distance from the current reading. The result is Update's own: 1 while the sprite is to be
  // drawn, 0 once it has finished.
  std::uint32_t Frame(CSprite& sprite, std::uint32_t* report = nullptr) {
    GetClock();
    SetClockFrozen(1);
    // Receives the report word for callers that don't ask for it, so Update always has somewhere
    // to write.
    std::uint32_t word = 256;
    const std::uint32_t linked = sprite.Update(report != nullptr ? report : &word);
    SetClockFrozen(0);
    return linked;
  }
  // A 160x120-pixel picture at (100, 50) virtual: pixels (80, 40) to (240, 160).
  static void Build(CSprite& s) {
    // Both axes shrink by 4/5 on the 640x480 screen: 200 units become 160 pixels and 150 become
    // 120.
    s.SetSource(7, 0, 0, 200, 150);
    s.SetPosition(100, 50);
  }
};

// Which pixels of the sprite's source the tiles show (a tile of alpha 0 shows nothing).
std::vector<std::uint8_t> Coverage(const CSprite& s) {
  const int w = s.record.sourceRight - s.record.sourceLeft;
  const int h = s.record.sourceBottom - s.record.sourceTop;
  // One counter per source pixel, row by row. Counting rather than flagging lets a caller tell an
  // overlap (2) from a gap (0).
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(w * h), 0);
  const std::int32_t count = s.transition.columns * s.transition.rows;
  for (std::int32_t i = 0; i < count; ++i) {
    const DrawRecord& t = s.tiles[i];
    if (t.alpha <= 0) continue;
    for (int y = t.sourceTop; y < t.sourceBottom; ++y) {
      for (int x = t.sourceLeft; x < t.sourceRight; ++x) {
        const int lx = x - s.record.sourceLeft;
        const int ly = y - s.record.sourceTop;
        // Tile rectangles are in the picture's coordinates, so the source corner is taken off
        // first, and pixels outside the source are dropped to keep the index within the array.
        if (lx >= 0 && ly >= 0 && lx < w && ly < h) ++seen[static_cast<std::size_t>(ly * w + lx)];
      }
    }
  }
  return seen;
}

// The alpha is 256 less the truncated t x 256 / D. At 900 ms that is 256 - 230 = 26, and at 999 ms
// it is 256 - 255 = 1, so something still shows in the last millisecond.
TEST_F(TileTransitionTest, FadeOutTimelineOfTheWorkedExample) {
  CSprite s;
  Build(s);
  const std::uint32_t base = GetClock();
  ASSERT_EQ(s.StartTransition(129, 1000, 0, 0, 0), 1u);
  EXPECT_EQ(s.transition.out, 1u);
  struct Point {
    std::uint32_t t;
    std::int16_t alpha;
  };
  for (const Point& p : {Point{0, 256}, Point{500, 128}, Point{900, 26}, Point{999, 1}}) {
    AdvanceTo(base, p.t);
    ASSERT_EQ(Frame(s), 1u) << p.t;
    ASSERT_NE(s.tiles, nullptr);
    EXPECT_EQ(s.tiles[0].alpha, p.alpha) << p.t;
    EXPECT_EQ(s.tiles[0].destX, 80);
    EXPECT_EQ(s.tiles[0].destY, 40);
  }
  // The first frame at or after 1000 ms: finished, not linked, to be reaped this frame.
  AdvanceTo(base, 1010);
  // A frame seldom lands exactly on the duration, so the end is tested 10 ms late.
  EXPECT_EQ(Frame(s), 0u);
  EXPECT_EQ(s.finished, 1u);
  EXPECT_EQ(s.IsTransitionRunning(), 0u);
  EXPECT_EQ(s.tiles, nullptr);
}

TEST_F(TileTransitionTest, FadeInEndsDrawnAsItself) {
  CSprite s;
  Build(s);
  const std::uint32_t base = GetClock();
  ASSERT_EQ(s.StartTransition(1, 400, 0, 0, 0), 1u);
  AdvanceTo(base, 100);
  Frame(s);
  // An in variant counts up from zero: 100 x 256 / 400 = 64.
  EXPECT_EQ(s.tiles[0].alpha, 64);
  AdvanceTo(base, 400);
  EXPECT_EQ(Frame(s), 1u);
  EXPECT_EQ(s.finished, 0u);
  EXPECT_EQ(s.IsTransitionRunning(), 0u);
  EXPECT_EQ(s.record.destX, 80);
}

TEST_F(TileTransitionTest, ZeroDurationEndsOnTheFirstStep) {
  // The clock isn't moved after the start, so the elapsed time is zero and the transition still
  // has to count as over. The list mixes in and out types because their end states differ.
  for (int type : {1, 5, 11, 16, 20, 32, 40, 48, 129, 133, 178}) {
    CSprite s;
    Build(s);
    ASSERT_EQ(s.StartTransition(type, 0, 1, 1, 1), 1u) << type;
    const std::uint32_t linked = Frame(s);
    EXPECT_EQ(s.IsTransitionRunning(), 0u) << type;
    EXPECT_EQ(linked, type >= 128 ? 0u : 1u) << type;
    EXPECT_EQ(s.finished, type >= 128 ? 1u : 0u) << type;
  }
}

TEST_F(TileTransitionTest, TypesOutsideTheTableStartNothing) {
  // The refused numbers include close neighbours of accepted ones, such as 177 and 179 around 178.
  // An out type need not have an in partner: 178 is accepted but 178 - 128 = 50 is not.
  for (int type : {0, 2, 3, 7, 15, 28, 36, 50, 64, 128, 130, 177, 179, 192, 255, -1, 1000}) {
    CSprite s;
    Build(s);
    EXPECT_EQ(s.StartTransition(type, 500, 1, 1, 1), 0u) << type;
    EXPECT_EQ(s.IsTransitionRunning(), 0u) << type;
    EXPECT_EQ(s.tiles, nullptr) << type;
    EXPECT_EQ(s.record.changed, 1u) << "only Build's setter marked it";
  }
}

TEST_F(TileTransitionTest, EndTransition) {
  CSprite idle;
  Build(idle);
  // Build's setters mark the sprite changed. The mark is cleared here so that the later check
  // shows that ending nothing marks nothing.
  idle.record.changed = 0;
  EXPECT_EQ(idle.EndTransition(), 0u);
  EXPECT_EQ(idle.record.changed, 0u);

  CSprite fadeIn;
  Build(fadeIn);
  // An alpha other than 256 beforehand shows that the 256 read afterwards was set by the early
  // end.
  fadeIn.SetAlpha(100);
  ASSERT_EQ(fadeIn.StartTransition(1, 1000, 0, 0, 0), 1u);
  Frame(fadeIn);
  EXPECT_EQ(fadeIn.EndTransition(), 1u);
  EXPECT_EQ(fadeIn.record.alpha, 256) << "type 1 ended early leaves the sprite opaque";
  EXPECT_EQ(fadeIn.tiles, nullptr);
  EXPECT_EQ(fadeIn.finished, 0u);

  CSprite fadeOut;
  Build(fadeOut);
  ASSERT_EQ(fadeOut.StartTransition(129, 1000, 0, 0, 0), 1u);
  EXPECT_EQ(fadeOut.EndTransition(), 1u);
  EXPECT_EQ(fadeOut.finished, 1u);
  // The sprite is already marked finished at this point, and that doesn't block a new start. The
  // start on the next line fails because this one is then running.
  EXPECT_EQ(fadeOut.StartTransition(129, 1000, 0, 0, 0), 1u) << "a start may follow an end";
  EXPECT_EQ(fadeOut.StartTransition(1, 1000, 0, 0, 0), 0u) << "but never replaces a running one";
}

// Zero or negative parameters and durations never divide by zero and still run to their end.
TEST_F(TileTransitionTest, DegenerateParametersRunToTheirEnd) {
  struct Case {
    int type, duration, p1, p2, p3;
  };
  // The out types here are in types plus 128, for example 140 = 12 + 128. The 70000 ms case must
  // also be over within the loop's 40000 ms, so a transition is not expected to last that long
  // just because it was asked to.
  const Case cases[] = {
      {11, 300, 0, 0, 0},    {140, 300, 0, 0, -5}, {13, 300, -3, 0, 0}, {16, 300, 0, 0, 0},
      {147, 300, 1, 0, 0},   {20, 300, 0, 0, 0},   {151, 300, 0, 9, 0}, {40, 300, 0, 0, 0},
      {169, 300, -1, 0, 0},  {48, 300, 0, 0, 0},   {49, 300, 5, -7, 3}, {5, -20, 0, 0, 0},
      {178, 70000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CSprite s;
    Build(s);
    const std::uint32_t base = GetClock();
    ASSERT_EQ(s.StartTransition(c.type, c.duration, c.p1, c.p2, c.p3), 1u) << c.type;
    // The limit keeps a transition that never ends from hanging the test. Steps of 160 ms from 16
    // pass a 300 ms duration at 336, so these ends are also met late.
    for (std::uint32_t t = 16; t <= 40000 && s.IsTransitionRunning(); t += 160) {
      AdvanceTo(base, t);
      Frame(s);
    }
    EXPECT_EQ(s.IsTransitionRunning(), 0u) << c.type;
    EXPECT_EQ(s.finished, c.type >= 128 ? 1u : 0u) << c.type;
  }
}

// One-pixel blocks of a source rectangle stretched far past any picture would be millions of
// tiles: such a transition is refused and the sprite left as it was, while one-pixel blocks of a
// whole 800x600 picture still run.
TEST_F(TileTransitionTest, GridsTooLargeToHoldAreRefused) {
  struct Case {
    int width, height;  // 800x600 units; the screen is 640x480
    std::uint32_t started;
  };
  // In pixels the sizes are 800x600, 2048x1024 and 32767x32767. With one-pixel blocks that is
  // 480000 tiles, which must start, then 2097152 and over a thousand million, which must be
  // refused.
  const Case cases[] = {{1000, 750, 1}, {2560, 1280, 0}, {40959, 40959, 0}};
  for (const Case& c : cases) {
    for (int type : {20, 151}) {
      CSprite s;
      s.SetImage(1, 0, 0, c.width, c.height);
      ASSERT_EQ(s.StartTransition(type, 300, 1, 1, 1), c.started) << c.width << " " << type;
      EXPECT_EQ(s.IsTransitionRunning(), c.started);
      // A refused start must leave no tile array behind, and an accepted one must have its tiles
      // ready before the first frame.
      EXPECT_EQ(s.FirstTile() != nullptr, c.started == 1);
      EXPECT_EQ(s.finished, 0u);
    }
  }
}

// The picture may change while its transition runs: tiles past a smaller source are empty.
TEST_F(TileTransitionTest, SourceShrinkingDuringATransition) {
  for (int type : {5, 6, 11, 13, 16, 18, 20, 24, 26, 40, 41, 133, 152}) {
    CSprite s;
    Build(s);
    const std::uint32_t base = GetClock();
    ASSERT_EQ(s.StartTransition(type, 1000, 20, 1, 8), 1u) << type;
    // The grid was laid out for 160x120 pixels, so after this change many of its tiles lie wholly
    // past the new source.
    s.SetImage(7, 0, 0, 20, 15);  // 16x12 pixels
    AdvanceTo(base, 600);
    Frame(s);
    for (std::int32_t i = 0; i < s.transition.columns * s.transition.rows; ++i) {
      const DrawRecord& t = s.tiles[i];
      EXPECT_LE(t.sourceLeft, t.sourceRight) << type << " tile " << i;
      EXPECT_LE(t.sourceTop, t.sourceBottom) << type << " tile " << i;
      // An empty tile draws nothing, so its position may lie past the source. The order of its
      // edges was already checked above.
      if (t.sourceLeft == t.sourceRight || t.sourceTop == t.sourceBottom) continue;
      EXPECT_LE(t.sourceRight, 16) << type << " tile " << i;
      EXPECT_LE(t.sourceBottom, 12) << type << " tile " << i;
    }
  }
}

// In and out variants of the staged and sweeping families show complementary parts of every
// tile at the same moment: between them each source pixel shows exactly once.
TEST_F(TileTransitionTest, InAndOutVariantsAreComplementary) {
  struct Pair {
    int in;
    int p1, p2, p3;
  };
  // A nonzero p3 also tells the loop below that the family works by alpha instead of by cutting
  // tiles.
  const Pair pairs[] = {{5, 0, 0, 0},    {9, 0, 0, 0},    {6, 0, 0, 0},    {10, 0, 0, 0},
                        {24, 0, 0, 0},   {25, 0, 0, 0},   {26, 0, 0, 0},   {27, 0, 0, 0},
                        {16, 30, 0, 32}, {17, 30, 0, 32}, {18, 25, 0, 64}, {19, 25, 0, 64},
                        {20, 40, 0, 16}, {21, 40, 0, 16}, {22, 40, 0, 16}, {23, 40, 0, 16}};
  for (const Pair& p : pairs) {
    // The times take in the first and last millisecond and some uneven moments between steps,
    // where rounding could make the two variants disagree.
    for (std::uint32_t at : {0u, 130u, 377u, 610u, 999u}) {
      CSprite in;
      CSprite out;
      Build(in);
      Build(out);
      const std::uint32_t base = GetClock();
      ASSERT_EQ(in.StartTransition(p.in, 1000, p.p1, p.p2, p.p3), 1u);
      ASSERT_EQ(out.StartTransition(p.in + 128, 1000, p.p1, p.p2, p.p3), 1u);
      AdvanceTo(base, at);
      Frame(in);
      Frame(out);
      ASSERT_NE(in.tiles, nullptr);
      const std::vector<std::uint8_t> a = Coverage(in);
      const std::vector<std::uint8_t> b = Coverage(out);
      // Halfway through, an alpha tile is partly visible in both variants and would be counted
      // twice, so the alphas are compared instead of the pixels.
      if (p.p3 != 0) {
        // Alpha families: the in tile's alpha and the out tile's add up to 256.
        for (std::int32_t i = 0; i < in.transition.columns * in.transition.rows; ++i) {
          ASSERT_EQ(in.tiles[i].alpha + out.tiles[i].alpha, 256) << p.in << " at " << at;
        }
        continue;
      }
      for (std::size_t i = 0; i < a.size(); ++i) {
        // A sum of 0 would be a hole and 2 an overlap. If a row of 8 lines shows 5 in the in
        // variant, the out variant has to show the other 3.
        ASSERT_EQ(a[i] + b[i], 1) << p.in << " at " << at << " pixel " << i;
      }
    }
  }
}

// One probe of each family at a chosen moment, with the values the family's rule gives for the
// 160x120-pixel sprite at (80, 40); then the end at D: in variants drawn as themselves, out
// variants finished.
TEST_F(TileTransitionTest, FamilyTimelines) {
  // The source edges and the destination are in pixels, while p1 to p3 are passed on unchanged and
  // mean different things from family to family.
  struct Probe {
    int type, duration, p1, p2, p3;
    std::uint32_t t;
    int tile;
    int left, top, right, bottom;  // source
    int x, y;                      // destination
    int alpha;                     // -1: not checked
  };
  // In the first group 25 units make 20-pixel rows. Six rows started in pairs need 2 steps of
  // delay plus 20 / 4 = 5 to open, hence S = 7. At k = 3 row 0 has opened 12 pixels, row 2 began a
  // step later and has 8, and row 5 has 4. Type 12 runs from the last row, so there row 5 has 12.
  // Block tiles wait by column plus row: tile 5 is at 1 + 1 = 2 and still has alpha 0 at k = 2.
  // Type 40 takes its strip size of 10 as pixels, unscaled.
  const Probe probes[] = {
      // Rows of 20 px, 2 rows started per step, 4 px per step, S = 7: k = t / 100.
      {11, 700, 25, 2, 4, 300, 0, 0, 8, 160, 20, 80, 48, -1},
      {11, 700, 25, 2, 4, 300, 2, 0, 52, 160, 60, 80, 92, -1},
      {11, 700, 25, 2, 4, 300, 5, 0, 116, 160, 120, 80, 156, -1},
      {12, 700, 25, 2, 4, 300, 5, 0, 100, 160, 112, 80, 140, -1},
      {139, 700, 25, 2, 4, 300, 0, 0, 12, 160, 20, 80, 52, -1},
      // Columns of 40 px gaining 64 a step, S = 7.
      {16, 700, 50, 0, 64, 250, 0, 0, 0, 40, 120, 80, 40, 128},
      {16, 700, 50, 0, 64, 250, 1, 40, 0, 80, 120, 120, 40, 64},
      {16, 700, 50, 0, 64, 250, 3, 120, 0, 160, 120, 200, 40, 0},
      {145, 700, 50, 0, 64, 250, 3, 120, 0, 160, 120, 200, 40, 128},
      {145, 700, 50, 0, 64, 250, 0, 0, 0, 40, 120, 80, 40, 256},
      // Blocks of 40 px, 128 a step, S = 7.
      {20, 700, 50, 0, 128, 200, 0, 0, 0, 40, 40, 80, 40, 256},
      {20, 700, 50, 0, 128, 200, 1, 40, 0, 80, 40, 120, 40, 128},
      {20, 700, 50, 0, 128, 200, 5, 40, 40, 80, 80, 120, 80, 0},
      {151, 700, 50, 0, 128, 200, 3, 120, 0, 160, 40, 200, 40, 0},
      {151, 700, 50, 0, 128, 200, 8, 0, 80, 40, 120, 80, 120, 256},
      // Staged 8-pixel columns, S = 17: k = t / 100.
      {6, 1700, 0, 0, 0, 600, 0, 0, 0, 6, 120, 80, 40, -1},
      {6, 1700, 0, 0, 0, 600, 5, 40, 0, 44, 120, 120, 40, -1},
      {6, 1700, 0, 0, 0, 600, 13, 104, 0, 104, 120, 184, 40, -1},
      {10, 1700, 0, 0, 0, 600, 19, 154, 0, 160, 120, 234, 40, -1},
      // All rows at once: h = t x 8 / D = 3.
      {24, 800, 0, 0, 0, 300, 1, 0, 8, 160, 11, 80, 48, -1},
      {25, 800, 0, 0, 0, 300, 1, 0, 13, 160, 16, 80, 53, -1},
      {152, 800, 0, 0, 0, 300, 1, 0, 11, 160, 16, 80, 51, -1},
      {153, 800, 0, 0, 0, 300, 1, 0, 8, 160, 13, 80, 48, -1},
      {26, 800, 0, 0, 0, 300, 2, 16, 0, 19, 120, 96, 40, -1},
      // Strips from both sides, placed from the screen's corner: d = t x W / D = 80.
      {40, 800, 10, 0, 0, 400, 0, 0, 0, 80, 10, 0, 0, -1},
      {40, 800, 10, 0, 0, 400, 1, 80, 10, 160, 20, 80, 10, -1},
      {168, 800, 10, 0, 0, 400, 1, 80, 10, 160, 20, 80, 10, -1},
      {169, 800, 16, 0, 0, 400, 0, 0, 0, 16, 60, 0, 0, -1},
      {169, 800, 16, 0, 0, 400, 1, 16, 60, 32, 120, 16, 60, -1},
      {41, 800, 16, 0, 0, 400, 1, 16, 60, 32, 120, 16, 60, -1},
      // The wave with no angle per line swings every line by the dying amplitude 15.
      {48, 1000, 30, 0, 1, 500, 7, 0, 7, 160, 8, 95, 47, -1},
      {49, 1000, 30, 0, 1, 500, 7, 0, 7, 160, 8, 95, 47, 128},
      {60, 1000, 0, 0, 0, 250, 0, 0, 0, 160, 120, 80, 40, 64},
  };
  for (const Probe& p : probes) {
    CSprite s;
    Build(s);
    const std::uint32_t base = GetClock();
    ASSERT_EQ(s.StartTransition(p.type, p.duration, p.p1, p.p2, p.p3), 1u) << p.type;
    AdvanceTo(base, p.t);
    ASSERT_EQ(Frame(s), 1u) << p.type;
    ASSERT_LT(p.tile, s.transition.columns * s.transition.rows) << p.type;
    const DrawRecord& tile = s.tiles[p.tile];
    EXPECT_TRUE(RectIs(RECT{tile.sourceLeft, tile.sourceTop, tile.sourceRight, tile.sourceBottom},
                       p.left, p.top, p.right, p.bottom))
        << p.type << " tile " << p.tile;
    EXPECT_EQ(tile.destX, p.x) << p.type << " tile " << p.tile;
    EXPECT_EQ(tile.destY, p.y) << p.type << " tile " << p.tile;
    if (p.alpha >= 0) {
      EXPECT_EQ(tile.alpha, p.alpha) << p.type << " tile " << p.tile;
    }

    // The second frame falls exactly on the duration, which already counts as the end.
    AdvanceTo(base, static_cast<std::uint32_t>(p.duration));
    const std::uint32_t linked = Frame(s);
    EXPECT_EQ(s.IsTransitionRunning(), 0u) << p.type;
    const bool out = p.type >= 128;
    EXPECT_EQ(s.finished, out ? 1u : 0u) << p.type;
    EXPECT_EQ(linked, out ? 0u : 1u) << p.type;
    if (!out) {
      // With the tiles gone, the bounds must be back to the sprite's own rectangle, even for
      // families that placed tiles elsewhere.
      EXPECT_TRUE(RectIs(s.bounds, 80, 40, 240, 160)) << p.type;
    }
  }
}

TEST_F(TileTransitionTest, StagedRowsOpenTwoRowsPerStep) {
  CSprite s;
  Build(s);  // 120 rows of pixels: 15 rows of 8, S = 14 / 2 + 8 = 15
  const std::uint32_t base = GetClock();
  ASSERT_EQ(s.StartTransition(5, 1500, 0, 0, 0), 1u);
  EXPECT_EQ(s.transition.rows, 15);
  EXPECT_EQ(s.transition.steps, 15u);
  AdvanceTo(base, 500);  // k = 5: row o opens (5 - o / 2) lines
  Frame(s);
  // Row 9 opens 5 - 4 = 1 line. Row 12 would come to 5 - 6 = -1, so the count is held at 0.
  const int expected[] = {5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0};
  for (int row = 0; row < 15; ++row) {
    const DrawRecord& t = s.tiles[row];
    // Rows open downwards: the top edge and the destination stay put while the height grows.
    EXPECT_EQ(t.sourceBottom - t.sourceTop, expected[row]) << row;
    EXPECT_EQ(t.sourceTop, 8 * row) << row;
    EXPECT_EQ(t.destY, 40 + 8 * row) << row;
  }
}

TEST_F(TileTransitionTest, DissolveCoversTheWholeScreen) {
  for (auto [w, h] : {std::pair{640, 480}, std::pair{320, 240}}) {
    // The screen size is set before the sprite is built because units turn into pixels by it.
    // SetUp restores 640x480 for the next test.
    UseScreen(w, h);
    CSprite s;
    s.SetSource(0, 0, 0, 800, 600);
    s.SetPosition(0, 0);
    const std::uint32_t base = GetClock();
    ASSERT_EQ(s.StartTransition(178, 1000, 0, 0, 0), 1u);
    Frame(s);
    RECT all;
    s.GetBounds(&all, 1);
    EXPECT_TRUE(RectIs(all, 0, 0, w, h)) << w;
    std::vector<std::uint8_t> seen = Coverage(s);
    for (std::uint8_t v : seen) ASSERT_EQ(v, 1) << w;

    // A fixed seed keeps runs repeatable. The checks below don't depend on which blocks go, just
    // on how many: 250 x 64 / 1000 = 16.
    srand(7);
    AdvanceTo(base, 250);
    Frame(s);
    int gone = 0;
    for (int i = 0; i < kDissolveBlocks; ++i) {
      const DrawRecord& t = s.tiles[i];
      const bool empty = t.sourceRight == t.sourceLeft;
      // A nonzero word marks a block as gone, and its tile is then given zero width so that it
      // draws nothing.
      EXPECT_EQ(empty, s.tileWords[i] != 0) << i;
      gone += empty ? 1 : 0;
    }
    EXPECT_EQ(gone, 16) << "t x 64 / D blocks are gone";
  }
}

// Tiles that leave the sprite's own rectangle are still covered by the dirty rectangle, also on
// the frames after they were drawn there.
TEST_F(TileTransitionTest, DirtyRectangleFollowsTilesOutsideTheSprite) {
  for (int type : {32, 33, 34, 35, 160, 161, 162, 163, 48}) {
    CSprite s;
    Build(s);
    const std::uint32_t base = GetClock();
    ASSERT_EQ(s.StartTransition(type, 800, 40, 37, 2), 1u);
    // A left edge of -1 stands for no earlier frame, so the first pass compares just with what is
    // drawn now.
    RECT previous{-1, -1, -1, -1};
    // The loop runs past the 800 ms duration so that in variants are also checked on the frame
    // where the last tiles give way to the sprite's own rectangle.
    for (std::uint32_t t = 0; t < 900 && !s.finished; t += 16) {
      AdvanceTo(base, t);
      Frame(s);
      RECT drawn;
      s.GetDrawnBounds(&drawn);
      const RECT& d = s.dirtyRect;
      if (s.record.changed) {
        EXPECT_LE(d.left, drawn.left) << type << " at " << t;
        EXPECT_GE(d.right, drawn.right) << type << " at " << t;
        EXPECT_LE(d.top, drawn.top) << type << " at " << t;
        EXPECT_GE(d.bottom, drawn.bottom) << type << " at " << t;
        if (previous.left != -1) {
          EXPECT_LE(d.left, previous.left) << type << " at " << t;
          EXPECT_GE(d.right, previous.right) << type << " at " << t;
          EXPECT_LE(d.top, previous.top) << type << " at " << t;
          EXPECT_GE(d.bottom, previous.bottom) << type << " at " << t;
        }
      }
      // The compositor's invalidate pass: what is drawn now is the last rectangle.
      s.record.changed = 0;
      // This has to be brought up to date after each frame, since the next dirty rectangle must
      // cover the place being left as well as the new one.
      s.GetDrawnBounds(&s.record.lastRect);
      previous = s.record.lastRect;
    }
  }
}

TEST_F(TileTransitionTest, SlidesMoveByTheSizeOverTheDuration) {
  struct Case {
    int type;
    LONG x, y;  // tile destination at t = D / 4
  };
  // After a quarter of the time an out tile has moved a quarter of the size, 160 / 4 = 40 across
  // or 120 / 4 = 30 down. An in tile still has three quarters to go, 120 or 90.
  const Case cases[] = {{32, 80 - 120, 40}, {33, 80 + 120, 40}, {34, 80, 40 - 90},
                        {35, 80, 40 + 90},  {160, 80 + 40, 40}, {161, 80 - 40, 40},
                        {162, 80, 40 + 30}, {163, 80, 40 - 30}};
  for (const Case& c : cases) {
    CSprite s;
    Build(s);
    const std::uint32_t base = GetClock();
    ASSERT_EQ(s.StartTransition(c.type, 1000, 0, 0, 0), 1u);
    AdvanceTo(base, 250);
    Frame(s);
    EXPECT_EQ(s.tiles[0].destX, c.x) << c.type;
    EXPECT_EQ(s.tiles[0].destY, c.y) << c.type;
    EXPECT_EQ(s.tiles[0].alpha, 256) << c.type;
  }
}

TEST_F(TileTransitionTest, ReportWordOfTheLevelTypes) {
  struct Case {
    int type, p3;
    std::uint32_t report;
  };
  // Type 63 lies below 128 and yet ends finished and unlinked like its partner 191. For 191 the
  // word depends on p3, and 0 is a value that is written, not a sign that nothing was reported.
  for (const Case& c : {Case{63, 0, 256}, Case{191, 1, 512}, Case{191, 0, 0}}) {
    CSprite s;
    Build(s);
    const std::uint32_t base = GetClock();
    ASSERT_EQ(s.StartTransition(c.type, 100, 0, 0, c.p3), 1u);
    // An arbitrary start value shows that the word is left alone until the transition ends.
    std::uint32_t report = 1234;
    AdvanceTo(base, 50);
    Frame(s, &report);
    EXPECT_EQ(report, 1234u);
    AdvanceTo(base, 100);
    EXPECT_EQ(Frame(s, &report), 0u);
    EXPECT_EQ(report, c.report) << c.type;
    EXPECT_EQ(s.finished, 1u) << c.type;
  }
}

TEST_F(TileTransitionTest, LongClockJumpsEndTheTransition) {
  CSprite s;
  Build(s);
  const std::uint32_t base = GetClock();
  ASSERT_EQ(s.StartTransition(48, 32767, 30000, 30000, 30000), 1u);
  // One millisecond before the end about 30000 / 32767 of a pixel of swing is left, so a line may
  // be off by 1 at most whatever its angle.
  AdvanceTo(base, 32766);
  EXPECT_EQ(Frame(s), 1u);
  for (std::int32_t i = 0; i < s.transition.rows; ++i) {
    ASSERT_LE(std::abs(s.tiles[i].destX - 80), 1) << "the swing has died away";
  }
  // The jump stays below 2147483647, because AdvanceTo tests a signed difference and would ignore
  // a larger one. The elapsed time multiplied by 256 would no longer fit in 32 bits, and the
  // transition must still end normally.
  AdvanceTo(base, 2000000000u);
  EXPECT_EQ(Frame(s), 1u);
  EXPECT_EQ(s.IsTransitionRunning(), 0u);
}

}  // namespace
