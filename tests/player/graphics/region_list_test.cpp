/*
 * Exercises a list of screen rectangles kept for repainting: rectangles go in through AddRect, are
 * clipped to the size set beforehand with SetSize, and are read back by index or probed with
 * Intersects. Exact sequences pin down when rectangles merge and in what order the results are
 * listed. Random sequences then check the weaker promise that holds for any input, that no
 * requested pixel is lost and nothing lies outside the bounds.
 */
#include "player/graphics/region_list.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<RECT> Nodes(const CRegionList& list) {
  std::vector<RECT> out;
  for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
    RECT r;
    list.GetRect(i, &r);
    out.push_back(r);
  }
  return out;
}

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct Sequence {
  const char* what;
  std::vector<RECT> added;  // flag 1 each
  std::vector<RECT> expected;
};

// The order of additions matters, as merging is one forward pass. In "the pass does not go back"
// the third rectangle misses the first (12 > 10) and joins the second as {5, 5, 20, 30}. That
// union now overlaps the first, which has already been passed, so two nodes remain.
TEST(RegionListTest, MergeCases) {
  const Sequence cases[] = {
      {"inside a listed one", {{0, 0, 100, 100}, {10, 10, 50, 50}}, {{0, 0, 100, 100}}},
      {"around a listed one", {{10, 10, 50, 50}, {0, 0, 100, 100}}, {{0, 0, 100, 100}}},
      {"touching edges", {{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 20, 10}}},
      {"bridging two", {{0, 0, 10, 10}, {20, 0, 30, 10}, {5, 0, 25, 10}}, {{0, 0, 30, 10}}},
      {"apart, then bridged",
       {{20, 0, 30, 10}, {0, 0, 10, 10}, {12, 0, 14, 10}, {9, 0, 21, 10}},
       {{0, 0, 30, 10}}},
      {"the pass does not go back",
       {{0, 0, 10, 10}, {5, 20, 15, 30}, {12, 5, 20, 25}},
       {{0, 0, 10, 10}, {5, 5, 20, 30}}},
      {"clipped at the origin", {{-5, -5, 3, 3}}, {{0, 0, 3, 3}}},
      {"wholly left of the screen", {{-10, 0, -1, 10}}, {}},
      {"clipped at the far corner", {{630, 470, 700, 500}}, {{630, 470, 640, 480}}},
  };
  for (const Sequence& c : cases) {
    CRegionList list;
    list.SetSize(640, 480);
    // Each rectangle is passed as a copy, so the table stays as written whatever the call does to
    // its argument.
    for (RECT r : c.added) list.AddRect(&r, 1);
    const std::vector<RECT> got = Nodes(list);
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Same(got[i], c.expected[i])) << c.what;
  }
}

TEST(RegionListTest, ResultsAndGlyphCells) {
  CRegionList list;
  list.SetSize(640, 480);
  RECT a{0, 0, 100, 100}, b{10, 10, 50, 50};
  EXPECT_EQ(list.AddRect(&a, 1), 1u);
  EXPECT_EQ(list.AddRect(&b, 1), 0u);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0u);

  // Glyph cells never merge with each other, but an ordinary rectangle absorbs them.
  RECT g1{0, 0, 20, 20}, g2{10, 10, 30, 30};
  EXPECT_EQ(list.AddRect(&g1, 0), 1u);
  EXPECT_EQ(list.AddRect(&g2, 0), 1u);
  EXPECT_EQ(list.GetCount(), 2u);
  // The probe lies inside g1, so a result of 0 can only come from the flag the cells were added
  // with.
  EXPECT_EQ(list.Intersects(5, 5, 6, 6), 0u) << "glyph cells do not count";
  RECT big{0, 0, 40, 40};
  EXPECT_EQ(list.AddRect(&big, 1), 1u);
  ASSERT_EQ(list.GetCount(), 1u);
  RECT r;
  EXPECT_EQ(list.GetRect(0, &r), 1u);
  EXPECT_EQ(list.Intersects(40, 40, 50, 50), 1u) << "touching counts";
  EXPECT_EQ(list.Intersects(41, 0, 50, 10), 0u);
}

// Random sequences against a brute-force coverage grid: every pixel of every added rectangle
// (clipped) stays covered by the list, and the list never covers anything outside the bounds.
TEST(RegionListTest, RandomSequencesKeepCoverage) {
  constexpr int kW = 64, kH = 48;
  std::mt19937 rng(2105);
  for (int round = 0; round < 200; ++round) {
    CRegionList list;
    list.SetSize(kW, kH);
    std::vector<std::uint8_t> wanted(kW * kH, 0);
    const int adds = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < adds; ++i) {
      // Left runs from -10 to 73 and top from -10 to 57, with extents of 0 to 29, so empty, partly
      // clipped and wholly outside rectangles all turn up.
      const int l = static_cast<int>(rng() % (kW + 20)) - 10;
      const int t = static_cast<int>(rng() % (kH + 20)) - 10;
      RECT r{l, t, l + static_cast<int>(rng() % 30), t + static_cast<int>(rng() % 30)};
      const std::uint32_t flag = rng() % 4 == 0 ? 0 : 1;
      for (int y = std::max(0, static_cast<int>(r.top));
           y < std::min(kH, static_cast<int>(r.bottom)); ++y) {
        for (int x = std::max(0, static_cast<int>(r.left));
             x < std::min(kW, static_cast<int>(r.right)); ++x) {
          wanted[y * kW + x] = 1;
        }
      }
      list.AddRect(&r, flag);
    }
    std::vector<std::uint8_t> covered(kW * kH, 0);
    for (const RECT& n : Nodes(list)) {
      ASSERT_GE(n.left, 0);
      ASSERT_GE(n.top, 0);
      ASSERT_LE(n.right, kW);
      ASSERT_LE(n.bottom, kH);
      for (int y = n.top; y < n.bottom; ++y) {
        for (int x = n.left; x < n.right; ++x) covered[y * kW + x] = 1;
      }
    }
    // The check runs one way, since a union is a bounding box and may cover pixels nobody asked
    // for.
    for (int i = 0; i < kW * kH; ++i) {
      ASSERT_TRUE(!wanted[i] || covered[i]) << "round " << round << " pixel " << i;
    }
  }
}

}  // namespace
