#include "converter/picture_pipeline.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "converter/bmp_image.h"
#include "tests/converter/bmp_test_support.h"
#include "tests/converter/reference_scaler.h"

namespace {

using Bytes = std::vector<BYTE>;
using bmp_test::Pixel;

constexpr Pixel kMagenta = {255, 0, 255, 0};

using bmp_test::MakePicture;

// Reads pixel (x, y), counted from the top, of a bitmap in the given layout.
Pixel At(const Bytes& bmp, BmpRows rows, int x, int y) {
  BmpView v;
  EXPECT_TRUE(ParseBmp(bmp.data(), bmp.size(), rows, &v));
  Pixel p = {0, 0, 0, 0};
  std::memcpy(p.data(), v.TopRow(y) + x * (v.bitsPerPixel / 8), v.bitsPerPixel / 8);
  return p;
}

BmpView View(const Bytes& bmp, BmpRows rows) {
  BmpView v;
  EXPECT_TRUE(ParseBmp(bmp.data(), bmp.size(), rows, &v));
  return v;
}

// An 8-bit bitmap with the given palette (blue, green, red) and index function.
Bytes MakeIndexed(int width, int height, BmpRows rows, const std::vector<Pixel>& palette,
                  const std::function<BYTE(int x, int y)>& index) {
  size_t stride = BmpStride(width, 8, rows);
  size_t paletteBytes = 4 * palette.size();
  Bytes bmp(kBmpHeadersSize + paletteBytes + stride * height, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  le::Write32(&bmp[2], static_cast<uint32_t>(bmp.size()));
  le::Write32(&bmp[10], static_cast<uint32_t>(kBmpHeadersSize + paletteBytes));
  le::Write32(&bmp[14], 40);
  le::Write32(&bmp[18], static_cast<uint32_t>(width));
  le::Write32(&bmp[22], static_cast<uint32_t>(height));
  le::Write16(&bmp[26], 1);
  le::Write16(&bmp[28], 8);
  le::Write32(&bmp[46], static_cast<uint32_t>(palette.size()));
  for (size_t i = 0; i < palette.size(); ++i) {
    std::memcpy(&bmp[kBmpHeadersSize + 4 * i], palette[i].data(), 3);
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bmp[kBmpHeadersSize + paletteBytes + stride * (height - 1 - y) + x] = index(x, y);
    }
  }
  return bmp;
}

TEST(PicturePipelineTest, ScalesTheGameScreenToBothHandheldScreens) {
  // Columns cycle through 0, 100, 200 in red: at 40 percent each target pixel covers two and a
  // half source columns with the weights 1024, 1024, 512 or 512, 1024, 1024.
  Bytes screen = MakePicture(800, 600, 24, BmpRows::kPacked, [](int x, int) {
    return Pixel{10, 20, static_cast<BYTE>(100 * (x % 3)), 0};
  });
  Bytes small = ScaleImage24(screen.data(), screen.size(), 40);
  BmpView v = View(small, BmpRows::kPadded);
  EXPECT_EQ(v.width, 320);
  EXPECT_EQ(v.height, 240);
  EXPECT_EQ(v.bitsPerPixel, 24);
  int32_t sw, sh;
  GetSourceSize(&sw, &sh);
  EXPECT_EQ(sw, 800);
  EXPECT_EQ(sh, 600);
  // Target 0: columns 0, 1 (full) and 2 (half): (0 + 100 + 100) * 1024 / 2560 = 80.
  // Target 1: column 2 (half), 3, 4: (100 + 0 + 100) * 1024 / 2560 = 80.
  // Target 2: columns 5, 6, 7 (half): (200 + 0 + 50) -> 250 * 1024 / 2560 = 100.
  EXPECT_EQ(At(small, BmpRows::kPadded, 0, 0)[2], 80);
  EXPECT_EQ(At(small, BmpRows::kPadded, 1, 0)[2], 80);
  EXPECT_EQ(At(small, BmpRows::kPadded, 2, 0)[2], 100);
  EXPECT_EQ(At(small, BmpRows::kPadded, 0, 5)[0], 10);
  EXPECT_EQ(At(small, BmpRows::kPadded, 0, 5)[1], 20);

  Bytes large = ScaleImage24(screen.data(), screen.size(), 80);
  v = View(large, BmpRows::kPadded);
  EXPECT_EQ(v.width, 640);
  EXPECT_EQ(v.height, 480);
  // 1280 steps: target 1 takes 768 of column 1 and 512 of column 2: (75 + 100) * 1024 / 1280.
  EXPECT_EQ(At(large, BmpRows::kPadded, 1, 0)[2], 140);
}

TEST(PicturePipelineTest, MagentaIsTransparentInEveryScaler) {
  // Left column magenta, right column pure red, at 50 percent.
  auto halfRed = [](int x, int) { return x == 0 ? kMagenta : Pixel{0, 0, 255, 0}; };
  Bytes block = MakePicture(2, 2, 24, BmpRows::kPacked, halfRed);
  Bytes keyed = ScaleImage24(block.data(), block.size(), 50);
  EXPECT_EQ(At(keyed, BmpRows::kPadded, 0, 0), (Pixel{0, 0, 255, 0}));
  Bytes covered = ScaleImage24ToAlpha(block.data(), block.size(), 50);
  EXPECT_EQ(View(covered, BmpRows::kPacked).bitsPerPixel, 32);
  EXPECT_EQ(At(covered, BmpRows::kPacked, 0, 0), (Pixel{0, 0, 127, 127}));

  // A wholly magenta area stays magenta, or becomes transparent black.
  auto allMagenta = [](int, int) { return kMagenta; };
  Bytes area = MakePicture(10, 10, 24, BmpRows::kPacked, allMagenta);
  Bytes stillKeyed = ScaleImage24(area.data(), area.size(), 40);
  EXPECT_EQ(At(stillKeyed, BmpRows::kPadded, 3, 3), kMagenta);
  Bytes transparent = ScaleImage24ToAlpha(area.data(), area.size(), 40);
  EXPECT_EQ(At(transparent, BmpRows::kPacked, 3, 3), (Pixel{0, 0, 0, 0}));

  // In 32-bit pictures a magenta pixel that is not opaque counts as black.
  Bytes alpha = MakePicture(2, 1, 32, BmpRows::kPacked, [](int x, int) {
    return x == 0 ? Pixel{255, 0, 255, 128} : Pixel{0, 0, 200, 255};
  });
  Bytes scaled = ScaleImage32(alpha.data(), alpha.size(), 50);
  EXPECT_EQ(At(scaled, BmpRows::kPacked, 0, 0), (Pixel{0, 0, 100, 191}));
}

TEST(PicturePipelineTest, TinyPicturesNeverDivideByZero) {
  const int sizes[][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 1}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1]);
    // Red 200 survives the per-contribution truncation of quarter weights exactly.
    Bytes p24 = MakePicture(s[0], s[1], 24, BmpRows::kPacked, [](int, int) {
      return Pixel{4, 8, 200, 0};
    });
    Bytes p32 = MakePicture(s[0], s[1], 32, BmpRows::kPacked, [](int, int) {
      return Pixel{4, 8, 200, 255};
    });
    for (int percent : {1, 40, 80, 100}) {
      for (const Bytes& out : {ScaleImage24(p24.data(), p24.size(), percent),
                               ScaleImage24ToAlpha(p24.data(), p24.size(), percent),
                               ScaleImage32(p32.data(), p32.size(), percent)}) {
        ASSERT_FALSE(out.empty());
        BmpView v = View(out, BmpRows::kPadded);
        EXPECT_GE(v.width, 1);
        EXPECT_GE(v.height, 1);
        EXPECT_EQ(At(out, BmpRows::kPadded, 0, 0)[2], 200);
      }
    }
  }
}

TEST(PicturePipelineTest, RowOrderSurvivesScaling) {
  // Top half red, bottom half blue: the output keeps the top on top.
  Bytes p = MakePicture(20, 20, 24, BmpRows::kPacked, [](int, int y) {
    return y < 10 ? Pixel{0, 0, 255, 0} : Pixel{255, 0, 0, 0};
  });
  Bytes out = ScaleImage24(p.data(), p.size(), 50);
  EXPECT_EQ(At(out, BmpRows::kPadded, 3, 0)[2], 255);
  EXPECT_EQ(At(out, BmpRows::kPadded, 3, 9)[0], 255);
}

TEST(PicturePipelineTest, TrimCutsEqualMarginsToAWidthOfSixteens) {
  struct Case {
    int width;
    int narrowestMargin;
    int32_t trim;
  };
  const Case cases[] = {
      {100, 10, 10},               // 80 wide
      {100, 9, 2},                 // 96 wide
      {40, 0, 0},    {20, 10, 2},  // wholly transparent: one block of 16 is kept
      {16, 8, 0},  // wholly transparent already at 16: nothing left to cut but itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " wide, margin " << c.narrowestMargin);
    // Row 3 has the narrowest margin pair; the other rows have wider ones on the left only.
    Bytes p = MakePicture(c.width, 6, 32, BmpRows::kPacked, [&](int x, int y) {
      int margin = y == 3 ? c.narrowestMargin : c.narrowestMargin + 3;
      bool clear = x < margin || x >= c.width - c.narrowestMargin;
      return Pixel{static_cast<BYTE>(x), 0, 0, static_cast<BYTE>(clear ? 0 : 255)};
    });
    int32_t trim = -1;
    Bytes out = TrimTransparentColumns(p.data(), p.size(), 80, &trim);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(trim, c.trim);
    BmpView v = View(out, BmpRows::kPacked);
    EXPECT_EQ(v.width, c.width - 2 * c.trim);
    EXPECT_EQ(v.height, 6);
    EXPECT_EQ(At(out, BmpRows::kPacked, 0, 0)[0], c.trim) << "first kept column";
    int32_t sw, sh;
    GetSourceSize(&sw, &sh);
    EXPECT_EQ(sw, (c.width - 2 * c.trim) * 100 / 80);
    EXPECT_EQ(sh, 6 * 100 / 80);
  }
}

TEST(PicturePipelineTest, NormalizeAndPaletteConversion) {
  const std::vector<Pixel> palette = {{1, 2, 3, 0}, {40, 50, 60, 0}, {255, 0, 255, 0}};
  // 5 wide: padded 8-bit rows are 8 bytes, packed ones 5.
  auto index = [](int x, int y) { return static_cast<BYTE>((x + y) % 4); };  // 3 is off the palette
  Bytes padded = MakeIndexed(5, 3, BmpRows::kPadded, palette, index);
  Bytes normal = NormalizeBmp(padded.data(), padded.size());
  BmpView v = View(normal, BmpRows::kPacked);
  EXPECT_EQ(v.bitsPerPixel, 24);
  EXPECT_EQ(v.stride, 15u);
  EXPECT_EQ(normal.size(), kBmpHeadersSize + 15 * 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      BYTE i = index(x, y);
      Pixel expected = i < 3 ? palette[i] : Pixel{0, 0, 0, 0};
      expected[3] = 0;
      EXPECT_EQ(At(normal, BmpRows::kPacked, x, y), expected) << x << "," << y;
    }
  }
  Bytes packed = MakeIndexed(5, 3, BmpRows::kPacked, palette, index);
  EXPECT_EQ(ConvertBmp8To24(packed.data(), packed.size()), normal);
  // 24-bit padded rows lose their padding; 32-bit ones stay as they are.
  Bytes rgb = MakePicture(5, 2, 24, BmpRows::kPadded, [](int x, int y) {
    return Pixel{static_cast<BYTE>(x), static_cast<BYTE>(y), 9, 0};
  });
  Bytes rgbPacked = NormalizeBmp(rgb.data(), rgb.size());
  EXPECT_EQ(View(rgbPacked, BmpRows::kPacked).stride, 15u);
  EXPECT_EQ(At(rgbPacked, BmpRows::kPacked, 4, 1), (Pixel{4, 1, 9, 0}));
  // The scalers take 8-bit pictures through the same conversion.
  Bytes scaled = ScaleImage24(packed.data(), packed.size(), 100);
  EXPECT_EQ(At(scaled, BmpRows::kPadded, 1, 0), (Pixel{40, 50, 60, 0}));
}

TEST(PicturePipelineTest, RefusesWhatIsNotAPictureItReads) {
  Bytes good = MakePicture(4, 4, 24, BmpRows::kPacked, [](int, int) { return Pixel{}; });
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }},
      {"short header", [](Bytes& b) { b.resize(40); }},
      {"not BM", [](Bytes& b) { b[0] = 'X'; }},
      {"rows cut off", [](Bytes& b) { b.resize(b.size() - 1); }},
      {"16 bits", [](Bytes& b) { le::Write16(&b[28], 16); }},
      {"compressed", [](Bytes& b) { le::Write32(&b[30], 1); }},
      {"width 0", [](Bytes& b) { le::Write32(&b[18], 0); }},
      {"top-down height", [](Bytes& b) { le::Write32(&b[22], static_cast<uint32_t>(-4)); }},
      {"huge size",
       [](Bytes& b) {
         le::Write32(&b[18], 0x10000);
         le::Write32(&b[22], 0x10000);
       }},
      {"pixel offset past the end", [](Bytes& b) { le::Write32(&b[10], 0xFFFFFFF0u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    c.damage(bad);
    EXPECT_TRUE(NormalizeBmp(bad.data(), bad.size()).empty());
    EXPECT_TRUE(ScaleImage24(bad.data(), bad.size(), 40).empty());
    EXPECT_TRUE(ScaleImage24ToAlpha(bad.data(), bad.size(), 40).empty());
  }
  // Depths and percentages each step does not take.
  EXPECT_TRUE(ScaleImage32(good.data(), good.size(), 40).empty());
  EXPECT_TRUE(TrimTransparentColumns(good.data(), good.size(), 40, nullptr).empty());
  EXPECT_TRUE(ConvertBmp8To24(good.data(), good.size()).empty());
  EXPECT_TRUE(ScaleImage24(good.data(), good.size(), 0).empty());
  EXPECT_TRUE(ScaleImage24(good.data(), good.size(), 101).empty());
  // A palette that claims more entries than the file holds.
  Bytes indexed = MakeIndexed(4, 4, BmpRows::kPacked, {{1, 2, 3, 0}}, [](int, int) { return 0; });
  le::Write32(&indexed[46], 200);
  EXPECT_TRUE(ConvertBmp8To24(indexed.data(), indexed.size()).empty());
}

}  // namespace

namespace {

// The scalers against their plain reference form, byte for byte, over sizes that divide
// evenly and oddly, every percentage the job uses and the edges of the range, and content that
// exercises each counting rule: noise, magenta keys, alpha, magenta under partial alpha.
TEST(PicturePipelineTest, ScalersGiveExactlyTheReferenceScalersBytes) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1}, {2, 3}, {7, 5}, {13, 17}, {33, 9}, {160, 120}, {203, 151}};
  const int percents[] = {1, 7, 33, 40, 50, 66, 80, 99, 100};
  enum Content { kNoise, kMagentaSpots, kAllMagenta, kMagentaStripes };
  const Content contents[] = {kNoise, kMagentaSpots, kAllMagenta, kMagentaStripes};
  using reference_scaler::Counting;
  for (const Size& size : sizes) {
    for (Content content : contents) {
      uint32_t seed = static_cast<uint32_t>(size.width * 131 + size.height * 7 + content);
      auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<BYTE>(seed >> 16);
      };
      auto pixel = [&](int x, int y) -> Pixel {
        Pixel p = {next(), next(), next(), next()};
        const bool key = content == kAllMagenta || (content == kMagentaSpots && p[3] < 90) ||
                         (content == kMagentaStripes && (x / 3 + y / 2) % 2 == 0);
        if (key) {
          p[0] = 255;
          p[1] = 0;
          p[2] = 255;
        }
        // Fully opaque and fully clear alpha besides everything between.
        if (p[3] > 200) p[3] = 255;
        if (p[3] < 20) p[3] = 0;
        return p;
      };
      const Bytes p24 = MakePicture(size.width, size.height, 24, BmpRows::kPacked, pixel);
      const Bytes p32 = MakePicture(size.width, size.height, 32, BmpRows::kPacked, pixel);
      for (int percent : percents) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " content "
                                        << content << " at " << percent << "%");
        EXPECT_EQ(ScaleImage24(p24.data(), p24.size(), percent),
                  reference_scaler::Scale(p24, percent, 24, Counting::kSkipMagenta,
                                          Counting::kSkipMagenta, 24));
        EXPECT_EQ(ScaleImage24ToAlpha(p24.data(), p24.size(), percent),
                  reference_scaler::Scale(p24, percent, 24, Counting::kMagentaIsCoverage,
                                          Counting::kEverything, 32));
        EXPECT_EQ(ScaleImage32(p32.data(), p32.size(), percent),
                  reference_scaler::Scale(p32, percent, 32, Counting::kEverything,
                                          Counting::kEverything, 32));
      }
    }
  }
}

// A long span (a picture shrunk to a sliver) takes the plain division; the result must not
// change at the switch.
TEST(PicturePipelineTest, LongSpansScaleLikeTheReference) {
  using reference_scaler::Counting;
  struct Case {
    int width, percent;
  };
  for (const Case c : {Case{3000, 4}, Case{16384, 1}}) {
    const int width = c.width;
    const Bytes wide = MakePicture(width, 2, 32, BmpRows::kPacked, [](int x, int y) {
      return Pixel{static_cast<BYTE>(x * 7), static_cast<BYTE>(x >> 3), static_cast<BYTE>(y * 99),
                   static_cast<BYTE>(255 - (x & 255))};
    });
    EXPECT_EQ(ScaleImage32(wide.data(), wide.size(), c.percent),
              reference_scaler::Scale(wide, c.percent, 32, Counting::kEverything,
                                      Counting::kEverything, 32))
        << width;
  }
}

}  // namespace
