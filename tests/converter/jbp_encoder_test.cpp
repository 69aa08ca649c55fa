#include "converter/jbp_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "converter/bmp_image.h"
#include "platform/kernel/heap.h"
#include "player/graphics/jbp_decoder.h"
#include "tests/converter/jpeg_test_support.h"
#include "tests/converter/reference_jbp_encoder.h"

namespace {

using jpeg_test::Bgr;
using jpeg_test::Bytes;
using jpeg_test::Coefficients;

Bytes Encode(const Bgr& p, int quality) {
  return EncodeJbp1(p.pixels.data(), p.width, p.height, static_cast<size_t>(p.width) * 3, quality);
}

Bytes Compress(const Bgr& p, int quality) {
  return CompressJpeg(p.pixels.data(), p.width, p.height, static_cast<size_t>(p.width) * 3,
                      quality);
}

// The player's decode of a JBP1 picture: RGB565, alignedWidth x alignedHeight.
struct Decoded {
  uint32_t stride = 0;  // in pixels
  std::vector<uint16_t> pixels;
  uint16_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * stride + x]; }
};

bool DecodeJbp(const Bytes& jbp, Decoded* out) {
  CJbpDecoder decoder;
  decoder.InitPictureTables();
  decoder.input = jbp.data();
  decoder.inputSize = static_cast<uint32_t>(jbp.size());
  if (!decoder.ParseHeader()) return false;
  decoder.Reset();
  if (!decoder.DecodePicture()) return false;
  out->stride = decoder.outputStride / 2;
  out->pixels.assign(decoder.output, decoder.output + decoder.outputSize / 2);
  LocalFree(decoder.output);
  return true;
}

int Red5(uint16_t p) { return p >> 11; }
int Green6(uint16_t p) { return (p >> 5) & 63; }
int Blue5(uint16_t p) { return p & 31; }

// ---------------------------------------------------------------------------------------------
// Building blocks.

TEST(JbpValueCodingTest, CategoriesAndExtraBits) {
  struct Case {
    int32_t value;
    int category;
    uint32_t bits;
  };
  const Case cases[] = {
      {0, 0, 0},
      {1, 1, 1},
      {-1, 1, 0},
      {3, 2, 3},
      {-3, 2, 0},
      {2, 2, 2},
      {-2, 2, 1},
      {255, 8, 255},
      {-255, 8, 0},
      {256, 9, 256},
      {-1024, 11, 1023},
      {16383, 14, 16383},
      {16384, 15, 16384},
      {-16384, 15, 16383},
      {-20000, 15, (static_cast<uint32_t>(-20001)) & 0x7FFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    int category;
    uint32_t bits;
    JbpValueBits(c.value, &category, &bits);
    EXPECT_EQ(JbpCategory(c.value), c.category);
    EXPECT_EQ(category, c.category);
    EXPECT_EQ(bits, c.bits);
  }
}

std::vector<int> Symbols(const int32_t block[64]) {
  JbpTokenList tokens;
  JbpTokenizeBlock(block, &tokens);
  JbpAcSymbolReader reader(tokens);
  JbpAcSymbolInfo info;
  std::vector<int> symbols;
  while (reader.Next(&info)) symbols.push_back(info.symbol);
  EXPECT_TRUE(reader.AtEnd());
  return symbols;
}

TEST(JbpTokenTest, RunsBecomeTheSymbolsTheDecoderReads) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int32_t>> values;  // zigzag position, value
    std::vector<int> symbols;
  };
  const Case cases[] = {
      {"DC only", {}, {0x00}},
      {"last coefficient set: no end symbol", {{63, 5}}, {0xFF, 0xFF, 0x23}},
      {"run of 40 then a value", {{41, 3}}, {0xFF, (10 << 4) | 2, 0x00}},
      {"run of 20 then a value", {{21, -1}}, {0xF5, 0x01, 0x00}},
      {"run of 15", {{16, 1}}, {0xF0, 0x01, 0x00}},
      {"run of 14", {{15, 1}}, {0xE1, 0x00}},
      {"run of 30", {{31, 2}}, {0xFF, 0x02, 0x00}},
      {"run of 31", {{32, 2}}, {0xFF, 0x12, 0x00}},
      {"run of 60", {{61, 1}, {62, 1}}, {0xFF, 0xFF, 0x01, 0x01, 0x00}},
      {"dense start", {{1, 1}, {2, -2}, {3, 100}}, {0x01, 0x02, 0x07, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t block[64] = {};
    block[0] = 77;
    for (auto [position, value] : c.values) block[kJpegZigzag[position]] = value;
    EXPECT_EQ(Symbols(block), c.symbols);
  }
}

TEST(JbpTokenTest, ExtraBitsTravelWithTheirSymbol) {
  int32_t block[64] = {};
  block[kJpegZigzag[45]] = -3;  // run 44: 0xFF, then run 14 with category 2
  JbpTokenList tokens;
  JbpTokenizeBlock(block, &tokens);
  JbpAcSymbolReader reader(tokens);
  JbpAcSymbolInfo info;
  ASSERT_TRUE(reader.Next(&info));
  EXPECT_EQ(info.symbol, 0xFF);
  EXPECT_EQ(info.extraBitCount, 0);
  ASSERT_TRUE(reader.Next(&info));
  EXPECT_EQ(info.symbol, 0xE2);
  EXPECT_EQ(info.extraBitCount, 2);
  EXPECT_EQ(info.extraBits, 0u);
}

TEST(JbpCountPackingTest, ZeroRunsAreCodedAndPadded) {
  // 1000 zero bytes, then the 24 bytes of the last six counts.
  std::vector<int32_t> counts(256, 0);
  counts[250] = 0x01020304;
  counts[251] = 0x05;
  counts[255] = 0x7F000000;
  Bytes packed = JbpPackAcCounts(counts);
  const Bytes start = {
      0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xE7,
      0x04, 0x03, 0x02, 0x01, 0x05, 0x00, 0x11, 0x7F};  // 18 zero bytes between 5 and 0x7F
  ASSERT_EQ(packed.size(), 16u);
  EXPECT_EQ(packed, start);
  // All zero: four runs of 256, already a multiple of four.
  EXPECT_EQ(JbpPackAcCounts(std::vector<int32_t>(256, 0)),
            (Bytes{0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF}));
  // One byte set: the padding brings the length to a multiple of four.
  counts.assign(256, 0);
  counts[0] = 9;
  Bytes one = JbpPackAcCounts(counts);
  EXPECT_EQ(one.size() % 4, 0u);
  EXPECT_EQ(one[0], 9);
}

TEST(JbpBitWriterTest, FirstBitLandsInBitZeroAndFlushCompletesTheWord) {
  JbpBitWriter w;
  w.PutBit(1);
  w.PutBits(0b01, 2);
  EXPECT_TRUE(w.Bytes().empty());
  w.Flush();
  ASSERT_EQ(w.Bytes().size(), 4u);
  EXPECT_EQ(le::Read32(w.Bytes().data()), 0b101u);
  w.Flush();  // nothing pending: nothing written
  EXPECT_EQ(w.Bytes().size(), 4u);
  for (int i = 0; i < 32; ++i) w.PutBit(i == 31);
  ASSERT_EQ(w.Bytes().size(), 8u);
  EXPECT_EQ(le::Read32(w.Bytes().data() + 4), 0x80000000u);
}

// The encoder's codes must be exactly the ones the player rebuilds from the counts: codes written
// with ours are read back through the player's tree, for skewed, flat and mostly-zero counts.
TEST(JbpCodeTreeTest, PlayerReadsBackEveryCode) {
  std::mt19937 rng(12);
  for (int n : {16, 256}) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(testing::Message() << n << " symbols, round " << round);
      std::vector<int32_t> counts(n, 0);
      for (int s = 0; s < n; ++s) {
        switch (round) {
          case 0:
            counts[s] = 0;
            break;  // all zero
          case 1:
            counts[s] = s == 3 ? 1000 : 0;
            break;  // one symbol
          case 2:
            counts[s] = 5;
            break;  // flat: ties
          case 3:
            counts[s] = 1 << (s % 20);
            break;  // skewed, deep
          default:
            counts[s] = rng() % 4 == 0 ? static_cast<int32_t>(rng() % 50000) : 0;
        }
      }
      JbpCodeTree ours;
      EXPECT_EQ(ours.Build(counts), 2 * n - 1);
      std::vector<int32_t> work(2 * n - 1, 0);
      std::copy(counts.begin(), counts.end(), work.begin());
      static JbpTree tree;
      ASSERT_EQ(JbpBuildTree(&tree, work.data(), n), 2 * n - 1);

      std::vector<int> sent;
      JbpBitWriter writer;
      for (int k = 0; k < 600; ++k) {
        int s = static_cast<int>(rng() % n);
        sent.push_back(s);
        writer.PutCode(ours.Code(s));
      }
      writer.Flush();
      Bytes stream = writer.Bytes();
      JbpBitReader reader;
      JbpBitReaderStart(&reader, stream.data(), stream.data() + stream.size());
      for (int s : sent) ASSERT_EQ(JbpReadSymbol(tree, &reader), s);
      EXPECT_FALSE(reader.overrun);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Whole pictures against libjpeg-turbo.

struct SizeCase {
  int width;
  int height;
};
const SizeCase kSizes[] = {{1, 1}, {7, 9}, {17, 33}, {640, 480}, {800, 600}};

// The coefficients the player's entropy stage recovers equal libjpeg's reading of the JPEG the
// encoder made, with the JPEG's Cr as C1 and its Cb as C2; the stored divisors are the JPEG's.
void ExpectCoefficientsOfJpeg(const Bgr& picture, int quality) {
  Bytes jbp = Encode(picture, quality);
  ASSERT_FALSE(jbp.empty());
  Coefficients jpeg;
  ASSERT_TRUE(jpeg_test::ReadCoefficients(Compress(picture, quality), &jpeg));
  ASSERT_EQ(jpeg.components.size(), 3u);
  ASSERT_EQ(jpeg.components[0].horizontal, 2);
  ASSERT_EQ(jpeg.components[0].vertical, 2);

  CJbpDecoder state;
  state.InitPictureTables();
  state.input = jbp.data();
  state.inputSize = static_cast<uint32_t>(jbp.size());
  ASSERT_EQ(state.ParseHeader(), 1u);
  EXPECT_EQ(state.width, static_cast<uint32_t>(picture.width));
  EXPECT_EQ(state.height, static_cast<uint32_t>(picture.height));
  EXPECT_EQ(state.quality, static_cast<uint32_t>(quality));
  JbpCoefficientReader reader(&state);
  ASSERT_TRUE(reader.Start());
  for (int k = 0; k < 64; ++k) {
    ASSERT_EQ(state.lumaQuant[k], jpeg.components[0].quant[k]) << k;
    ASSERT_EQ(state.chromaQuant[k], jpeg.components[1].quant[k]) << k;
  }
  ASSERT_EQ(reader.MacroblockColumns(), static_cast<uint32_t>(jpeg.components[1].widthInBlocks));
  ASSERT_EQ(reader.MacroblockRows(), static_cast<uint32_t>(jpeg.components[1].heightInBlocks));
  int16_t blocks[kJbpBlocksPerMacroblock][64];
  for (uint32_t my = 0; my < reader.MacroblockRows(); ++my) {
    for (uint32_t mx = 0; mx < reader.MacroblockColumns(); ++mx) {
      ASSERT_TRUE(reader.ReadMacroblock(blocks)) << mx << "," << my;
      const int16_t* expected[6] = {
          jpeg.components[0].Block(2 * mx, 2 * my),
          jpeg.components[0].Block(2 * mx + 1, 2 * my),
          jpeg.components[0].Block(2 * mx, 2 * my + 1),
          jpeg.components[0].Block(2 * mx + 1, 2 * my + 1),
          jpeg.components[2].Block(mx, my),  // C1: the JPEG's Cr
          jpeg.components[1].Block(mx, my),  // C2: the JPEG's Cb
      };
      for (int b = 0; b < 6; ++b) {
        ASSERT_EQ(0, std::memcmp(blocks[b], expected[b], 64 * sizeof(int16_t)))
            << "macroblock " << mx << "," << my << " block " << b;
      }
    }
  }
  EXPECT_FALSE(reader.ReadMacroblock(blocks)) << "more macroblocks than the picture has";
}

TEST(JbpEncoderTest, CoefficientsEqualTheJpegsForEverySizeAndQuality) {
  for (const SizeCase& s : kSizes) {
    const bool large = s.width * s.height > 100000;
    Bgr scene = jpeg_test::MakeScene(s.width, s.height, 31);
    Bgr noise = jpeg_test::MakeNoise(s.width, s.height, 32);
    const std::vector<int> qualities =
        large ? std::vector<int>{70, 100} : std::vector<int>{70, 80, 90, 95, 100};
    for (int quality : qualities) {
      SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " quality " << quality);
      ExpectCoefficientsOfJpeg(scene, quality);
      if (!large) ExpectCoefficientsOfJpeg(noise, quality);
    }
  }
}

// The encoder takes its symbols straight from the JPEG's codes; its pictures must be the plain
// encoder's, byte for byte: smooth scenes (long zero runs, end symbols), noise (dense blocks,
// large values at quality 100), flat colours (DC only) and sizes that are not whole macroblocks.
TEST(JbpEncoderTest, GivesThePlainEncodersBytes) {
  struct Case {
    const char* kind;
    int width, height;
  };
  const Case cases[] = {{"scene", 1, 1},     {"scene", 7, 9},     {"noise", 17, 33},
                        {"scene", 20, 10},   {"noise", 64, 64},   {"flat", 24, 20},
                        {"scene", 640, 480}, {"noise", 160, 120}, {"scene", 800, 600}};
  for (const Case& c : cases) {
    Bgr picture;
    if (std::string(c.kind) == "noise") {
      picture = jpeg_test::MakeNoise(c.width, c.height, 77);
    } else if (std::string(c.kind) == "flat") {
      picture = Bgr{c.width, c.height, Bytes(static_cast<size_t>(c.width) * c.height * 3, 90)};
    } else {
      picture = jpeg_test::MakeScene(c.width, c.height, 78);
    }
    for (int quality : {1, 70, 80, 90, 100}) {
      SCOPED_TRACE(testing::Message()
                   << c.kind << " " << c.width << "x" << c.height << " quality " << quality);
      const Bytes ours = Encode(picture, quality);
      ASSERT_FALSE(ours.empty());
      const Bytes plain =
          reference_jbp::EncodeJbp1(picture.pixels.data(), picture.width, picture.height,
                                    static_cast<size_t>(picture.width) * 3, quality);
      ASSERT_EQ(ours.size(), plain.size());
      EXPECT_TRUE(ours == plain) << "first difference at byte "
                                 << std::mismatch(ours.begin(), ours.end(), plain.begin()).first -
                                        ours.begin();
    }
  }
}

// How far an 8-bit level lies outside the range of levels that a field of `bits` fewer bits
// stands for (0 when the field is exactly the level cut down).
int LevelsOutside(int level, int field, int dropped) {
  int low = field << dropped;
  int high = low + (1 << dropped) - 1;
  return level < low ? low - level : (level > high ? level - high : 0);
}

// The player's IDCT works on unscaled integers and truncates at every product, and its colour
// conversion truncates too; against libjpeg's rounding islow decode that leaves a few levels on
// most samples and, on fine grain at quality 100, up to about ten on a few. Wrong channels, block
// order or tables are off by tens of levels almost everywhere.
constexpr int kIdctLevels = 4;
constexpr int kIdctWorstLevels = 16;

// Decoded pixels agree with libjpeg's integer decode of the same JPEG, whose red and blue are
// exchanged back; the two IDCTs and colour conversions differ by a few levels.
TEST(JbpEncoderTest, PixelsAgreeWithLibjpegsDecode) {
  for (const SizeCase& s : kSizes) {
    for (int quality : {70, 90, 100}) {
      SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " quality " << quality);
      Bgr scene = jpeg_test::MakeScene(s.width, s.height, 41);
      Decoded ours;
      ASSERT_TRUE(DecodeJbp(Encode(scene, quality), &ours));
      int w, h;
      Bytes rgb;
      ASSERT_TRUE(jpeg_test::DecodeRgb(Compress(scene, quality), &w, &h, &rgb));
      int worst = 0;
      size_t beyond = 0;
      size_t samples = 0;
      double total = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const uint8_t* ref = &rgb[(static_cast<size_t>(y) * w + x) * 3];
          uint16_t p = ours.At(x, y);
          // libjpeg's "red" is the picture's blue.
          const int apart[3] = {LevelsOutside(ref[2], Red5(p), 3),
                                LevelsOutside(ref[1], Green6(p), 2),
                                LevelsOutside(ref[0], Blue5(p), 3)};
          for (int d : apart) {
            worst = std::max(worst, d);
            if (d > kIdctLevels) ++beyond;
            total += d;
            ++samples;
          }
        }
      }
      EXPECT_LE(worst, kIdctWorstLevels);
      EXPECT_LE(total / samples, 1.0) << beyond << " of " << samples << " beyond " << kIdctLevels;
    }
  }
}

TEST(JbpEncoderTest, FlatColoursComeBackWithinRgb565Precision) {
  struct Colour {
    const char* name;
    uint8_t r, g, b;
  };
  const Colour colours[] = {
      {"red", 255, 0, 0},       {"green", 0, 255, 0},        {"blue", 0, 0, 255},
      {"yellow", 255, 255, 0},  {"cyan", 0, 255, 255},       {"magenta", 255, 0, 255},
      {"white", 255, 255, 255}, {"black", 0, 0, 0},          {"grey 128", 128, 128, 128},
      {"grey 64", 64, 64, 64},  {"grey 200", 200, 200, 200},
  };
  for (int quality : {70, 90, 100}) {
    for (const Colour& c : colours) {
      SCOPED_TRACE(testing::Message() << c.name << " at quality " << quality);
      Bgr flat{24, 20, Bytes(24 * 20 * 3)};
      for (size_t i = 0; i < flat.pixels.size(); i += 3) {
        flat.pixels[i] = c.b;
        flat.pixels[i + 1] = c.g;
        flat.pixels[i + 2] = c.r;
      }
      Decoded ours;
      ASSERT_TRUE(DecodeJbp(Encode(flat, quality), &ours));
      for (int y = 0; y < flat.height; ++y) {
        for (int x = 0; x < flat.width; ++x) {
          uint16_t p = ours.At(x, y);
          ASSERT_NEAR(Red5(p), c.r >> 3, 1) << x << "," << y;
          ASSERT_NEAR(Green6(p), c.g >> 2, 1) << x << "," << y;
          ASSERT_NEAR(Blue5(p), c.b >> 3, 1) << x << "," << y;
        }
      }
    }
  }
}

// Peak signal to noise of the decoded picture against the 8-bit source, each RGB565 field shown
// as the middle of the levels it stands for. The 565 steps alone limit this to about 41.6 dB.
double Psnr(const Bgr& source, const Decoded& decoded) {
  double squares = 0;
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      const uint8_t* s = source.At(x, y);
      uint16_t p = decoded.At(x, y);
      double dr = Red5(p) * 8 + 4 - s[2];
      double dg = Green6(p) * 4 + 2 - s[1];
      double db = Blue5(p) * 8 + 4 - s[0];
      squares += dr * dr + dg * dg + db * db;
    }
  }
  double mse = squares / (3.0 * source.width * source.height);
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A photograph: ImageMagick's built-in rose picture brought to the handheld's screen size, as the
// converter scales the game's pictures, read through the convert program.
bool LoadRose(Bgr* out) {
  jpeg_test::ScratchFolder folder("rose");
  std::string path = folder.File("rose.ppm");
  if (std::system(("convert rose: -resize 640x480\\! '" + path + "'").c_str()) != 0) return false;
  Bytes ppm = jpeg_test::ReadFileBytes(path);
  int w = 0, h = 0, max = 0, consumed = 0;
  if (std::sscanf(reinterpret_cast<const char*>(ppm.data()), "P6 %d %d %d%n", &w, &h, &max,
                  &consumed) != 3 ||
      max != 255) {
    return false;
  }
  size_t start = static_cast<size_t>(consumed) + 1;
  if (ppm.size() < start + static_cast<size_t>(w) * h * 3) return false;
  *out = Bgr{w, h, Bytes(static_cast<size_t>(w) * h * 3)};
  for (size_t i = 0; i < out->pixels.size(); i += 3) {
    out->pixels[i] = ppm[start + i + 2];
    out->pixels[i + 1] = ppm[start + i + 1];
    out->pixels[i + 2] = ppm[start + i];
  }
  return true;
}

TEST(JbpEncoderTest, NaturalPictureAtQuality90KeepsItsColours) {
  Bgr rose;
  ASSERT_TRUE(LoadRose(&rose)) << "ImageMagick's convert is needed for the photograph";
  Decoded ours;
  ASSERT_TRUE(DecodeJbp(Encode(rose, 90), &ours));
  EXPECT_GE(Psnr(rose, ours), 38.0);
  Bgr scene = jpeg_test::MakeScene(320, 240, 3);
  ASSERT_TRUE(DecodeJbp(Encode(scene, 90), &ours));
  // The synthetic scene's grain and hard edge cost a little more.
  EXPECT_GE(Psnr(scene, ours), 35.0);
}

TEST(JbpEncoderTest, LayoutOfThePicture) {
  Bgr scene = jpeg_test::MakeScene(20, 10, 8);
  Bytes jbp = Encode(scene, 80);
  ASSERT_GE(jbp.size(), kJbpWriterHeaderSize + 64u);
  const BYTE* h = jbp.data();
  EXPECT_EQ(0, std::memcmp(h, "JBP1", 4));
  EXPECT_EQ(le::Read32(h + 4), 44u);
  EXPECT_EQ(le::Read32(h + 8), 0x08000001u);
  EXPECT_EQ(le::Read32(h + 12), 80u);
  EXPECT_EQ(le::Read16(h + 16), 20);
  EXPECT_EQ(le::Read16(h + 18), 10);
  EXPECT_EQ(le::Read32(h + 20), 24u);
  EXPECT_EQ(le::Read32(h + 24), 0u);
  EXPECT_EQ(le::Read32(h + 36), 0u);
  EXPECT_EQ(le::Read32(h + 40), 0u);
  uint32_t dcSize = le::Read32(h + 28);
  uint32_t acSize = le::Read32(h + 32);
  EXPECT_EQ(dcSize % 4, 0u);
  EXPECT_EQ(acSize % 4, 0u);
  // 2x1 macroblocks of 6 blocks: 12 DC values counted.
  uint32_t dcTotal = 0;
  for (int i = 0; i < 16; ++i) dcTotal += le::Read32(h + 44 + 4 * i);
  EXPECT_EQ(dcTotal, 12u);
  // Header, DC counts, packed AC counts (a multiple of 4), tables and the streams fill the block.
  size_t tables = jbp.size() - 44 - 64 - 128 - dcSize - acSize;
  EXPECT_EQ(tables % 4, 0u);
}

TEST(JbpEncoderTest, RefusesWhatItCannotEncode) {
  Bgr scene = jpeg_test::MakeScene(16, 16, 1);
  const BYTE* px = scene.pixels.data();
  EXPECT_TRUE(EncodeJbp1(nullptr, 16, 16, 48, 90).empty());
  EXPECT_TRUE(EncodeJbp1(px, 0, 16, 48, 90).empty());
  EXPECT_TRUE(EncodeJbp1(px, 16, -1, 48, 90).empty());
  EXPECT_TRUE(EncodeJbp1(px, 16, 16, 47, 90).empty());  // rows shorter than the width
  EXPECT_TRUE(EncodeJbp1(px, 16, 16, 48, 0).empty());
  EXPECT_TRUE(EncodeJbp1(px, 16, 16, 48, 101).empty());
  EXPECT_TRUE(EncodeJbp1(px, 70000, 1, 210000, 90).empty());
}

// Tall pictures and noise at quality 100 need more room than the raw pixels: they still encode.
TEST(JbpEncoderTest, TallAndNoisyPicturesEncode) {
  Bgr tall = jpeg_test::MakeScene(800, 3000, 2);
  Decoded ours;
  ASSERT_TRUE(DecodeJbp(Encode(tall, 90), &ours));
  EXPECT_GE(Psnr(tall, ours), 30.0);
  // Noise keeps little through 2x2 chroma; it must encode all the same.
  Bgr noise = jpeg_test::MakeNoise(64, 64, 2);
  Bytes jbp = Encode(noise, 100);
  ASSERT_FALSE(jbp.empty());
  ASSERT_TRUE(DecodeJbp(jbp, &ours));
}

}  // namespace
