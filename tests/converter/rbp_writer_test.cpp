/*
 * Builds bitmaps in memory, hands them to the converter's picture and chip writers and checks the
 * bytes that come back. The first tests decode the header with ReadHeader and look at pixels by
 * offset; the fixture at the end packs whole pictures into an archive with CRlzWriter and compares
 * what CImage loads with the source gradient or with a direct JBP1 decode. The source size written
 * to the header is shared state set through SetSourceSize, so it must be set before making a
 * picture whose header is checked for it.
 */
#include "converter/rbp_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "converter/bmp_image.h"
#include "converter/picture_pipeline.h"
#include "converter/rlz_writer.h"
#include "platform/kernel/heap.h"
#include "player/graphics/image.h"
#include "player/graphics/jbp_decoder.h"
#include "player/system/archive_reader.h"
#include "tests/converter/bmp_test_support.h"

namespace {

using Bytes = std::vector<BYTE>;
using bmp_test::Pixel;

// A bitmap with padded rows (what the scalers hand on), given top row first.
Bytes MakePicture(int width, int height, int bits, const std::function<Pixel(int, int)>& pixel) {
  return bmp_test::MakePicture(width, height, bits, BmpRows::kPadded, pixel);
}

// Alpha is 0 in every fourth column and elsewhere x * 7 + y cut to a byte, so pictures hold
// transparent pixels as well as values with varying low bits: at y = 0, x = 1 gives 7 and x = 2
// gives 14. The casts wrap, which matters for the 300-pixel sides.
Pixel Gradient(int x, int y) {
  return Pixel{static_cast<BYTE>(x * 5), static_cast<BYTE>(y * 3), static_cast<BYTE>(x + y),
               static_cast<BYTE>(x % 4 == 0 ? 0 : (x * 7 + y) & 0xFF)};
}

// The source size and the trim are signed 16-bit fields, unlike the unsigned 32-bit ones around
// them.
struct Header {
  std::string magic;
  uint32_t type, width, height, dataOffset;
  int16_t sourceWidth, sourceHeight, trimLeft, trimTop;
  uint32_t colourSize, alphaSize;
};

// Fields are read little-endian at fixed byte offsets, so struct padding and host layout play no
// part. The magic takes bytes 0 to 3, the four 16-bit fields 20 to 27 and the two sizes 28 to 35.
Header ReadHeader(const Bytes& rbp) {
  EXPECT_GE(rbp.size(), kRbpWriterHeaderSize);
  const BYTE* p = rbp.data();
  return Header{std::string(reinterpret_cast<const char*>(p), 4),
                le::Read32(p + 4),
                le::Read32(p + 8),
                le::Read32(p + 12),
                le::Read32(p + 16),
                static_cast<int16_t>(le::Read16(p + 20)),
                static_cast<int16_t>(le::Read16(p + 22)),
                static_cast<int16_t>(le::Read16(p + 24)),
                static_cast<int16_t>(le::Read16(p + 26)),
                le::Read32(p + 28),
                le::Read32(p + 32)};
}

TEST(RbpWriterTest, RawPicturesCarryRgb565AndAlphaUnchanged) {
  struct Colour {
    Pixel bgra;
    uint16_t rgb565;
  };
  // Low bits are dropped, not rounded. For {8, 4, 16}, blue 8 >> 3 is 1, green 4 >> 2 is 1 and red
  // 16 >> 3 is 2, which packs to 0x1021; {7, 3, 7} falls to 0.
  const Colour colours[] = {
      {{0, 0, 255, 128}, 0xF800}, {{0, 255, 0, 0}, 0x07E0},     {{255, 0, 0, 255}, 0x001F},
      {{8, 4, 16, 7}, 0x1021},    {{255, 255, 255, 1}, 0xFFFF}, {{7, 3, 7, 200}, 0x0000},
  };
  const int n = static_cast<int>(std::size(colours));
  SetSourceSize(321, 77);
  for (int bits : {24, 32}) {
    SCOPED_TRACE(bits);
    // The second row starts one colour later than the first, so swapped rows would show. At 24
    // bits a row is 18 bytes padded to 20, and that padding must not reach the raw output.
    Bytes bmp = MakePicture(n, 2, bits, [&](int x, int y) { return colours[(x + y) % n].bgra; });
    Bytes rbp = MakeRbpImage(bmp.data(), bmp.size(), 0, 5, 9);
    Header h = ReadHeader(rbp);
    EXPECT_EQ(h.magic, "RBP5");
    EXPECT_EQ(h.type, bits == 24 ? 13u : 1u);
    EXPECT_EQ(h.width, static_cast<uint32_t>(n));
    EXPECT_EQ(h.height, 2u);
    EXPECT_EQ(h.dataOffset, 36u);
    EXPECT_EQ(h.sourceWidth, 321);
    EXPECT_EQ(h.sourceHeight, 77);
    EXPECT_EQ(h.trimLeft, 5);
    EXPECT_EQ(h.trimTop, 9);
    // Both sizes stay 0 for raw pictures; the pixel data is measured by width, height and type
    // alone.
    EXPECT_EQ(h.colourSize, 0u);
    EXPECT_EQ(h.alphaSize, 0u);
    // Raw pixels are interleaved: two bytes of colour, then one of alpha if the source has 32
    // bits. The 6x2 picture therefore makes a file of 60 or 72 bytes.
    const size_t entry = bits == 24 ? 2 : 3;
    ASSERT_EQ(rbp.size(), 36 + entry * n * 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < n; ++x) {
        const BYTE* e = &rbp[36 + entry * (y * n + x)];
        const Colour& c = colours[(x + y) % n];
        EXPECT_EQ(le::Read16(e), c.rgb565) << x << "," << y;
        if (bits == 32) {
          EXPECT_EQ(e[2], c.bgra[3]) << "alpha is stored as it is";
        }
      }
    }
  }
}

TEST(RbpWriterTest, ChoosesRawOrJbpAndTheQualityOfEachType) {
  // Quality type 2 asks for JBP, but a side of 7 is too short for it. MakeRbpImage then falls back
  // to the raw form, while MakeRbp7Image has no fallback and returns nothing. The 8x8 picture
  // further down is just large enough.
  Bytes narrow = MakePicture(7, 300, 24, Gradient);
  EXPECT_EQ(ReadHeader(MakeRbpImage(narrow.data(), narrow.size(), 2, 0, 0)).magic, "RBP5");
  EXPECT_TRUE(MakeRbp7Image(narrow.data(), narrow.size(), 2, 0, 0).empty());
  Bytes low = MakePicture(300, 7, 32, Gradient);
  EXPECT_EQ(ReadHeader(MakeRbpImage(low.data(), low.size(), 2, 0, 0)).type, 1u);

  Bytes square = MakePicture(8, 8, 24, Gradient);
  // Pairs of quality type and the quality number expected in the stream. Types 4 and 7 get 90, the
  // same as type 2.
  const int expected[][2] = {{1, 100}, {2, 90}, {3, 80}, {4, 90}, {7, 90}};
  for (const auto& q : expected) {
    SCOPED_TRACE(q[0]);
    Bytes rbp = MakeRbpImage(square.data(), square.size(), q[0], 0, 0);
    Header h = ReadHeader(rbp);
    EXPECT_EQ(h.magic, "RBP7");
    EXPECT_EQ(h.type, 30u);
    // Without alpha the colour stream is the whole rest of the file after the header.
    ASSERT_EQ(rbp.size(), 36 + h.colourSize);
    EXPECT_EQ(0, std::memcmp(&rbp[36], "JBP1", 4));
    // The JBP1 header holds its quality at byte 12, so the choice can be checked without decoding
    // the picture.
    EXPECT_EQ(le::Read32(&rbp[36 + 12]), static_cast<uint32_t>(q[1]));
  }
}

TEST(RbpWriterTest, ChipImageKeepsMagenta) {
  // 128x128, 8 palette colours, entry 0 magenta, packed rows.
  const BYTE palette[8][3] = {{255, 0, 255}, {0, 0, 0},   {255, 255, 255}, {0, 0, 255},
                              {0, 255, 0},   {255, 0, 0}, {128, 128, 128}, {8, 4, 16}};
  // A row of 128 one-byte pixels is already a multiple of four, so packed and padded rows are the
  // same here.
  const size_t width = 128;
  // The 32 bytes after the headers are eight palette entries of four bytes each; one byte per
  // pixel follows.
  Bytes bmp(kBmpHeadersSize + 32 + width * width, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  le::Write32(&bmp[2], static_cast<uint32_t>(bmp.size()));
  le::Write32(&bmp[10], kBmpHeadersSize + 32);
  // From byte 14 on this is the standard BMP info header: its own size, width, height, one plane
  // and 8 bits per pixel. The count at byte 46 shortens the palette from 256 entries to 8, in step
  // with the pixel offset written at byte 10.
  le::Write32(&bmp[14], 40);
  le::Write32(&bmp[18], width);
  le::Write32(&bmp[22], width);
  le::Write16(&bmp[26], 1);
  le::Write16(&bmp[28], 8);
  le::Write32(&bmp[46], 8);
  for (int i = 0; i < 8; ++i) std::memcpy(&bmp[kBmpHeadersSize + 4 * i], palette[i], 3);
  // Row y from the top uses colour y % 8; the file stores it bottom-up.
  for (size_t y = 0; y < width; ++y) {
    // Picture row 0 lands in stored row 127 and picture row 127 in stored row 0.
    std::memset(&bmp[kBmpHeadersSize + 32 + (width - 1 - y) * width], static_cast<int>(y % 8),
                width);
  }
  Bytes chip = MakeChipImage(bmp.data(), bmp.size());
  // The header's 36 bytes plus 128 * 128 pixels of two bytes.
  ASSERT_EQ(chip.size(), 32804u);
  Header h = ReadHeader(chip);
  EXPECT_EQ(h.magic, "KBP1");
  EXPECT_EQ(h.type, 13u);
  EXPECT_EQ(h.width, 128u);
  EXPECT_EQ(h.height, 128u);
  EXPECT_EQ(h.dataOffset, 36u);
  EXPECT_EQ(h.sourceWidth, 128);
  EXPECT_EQ(h.sourceHeight, 128);
  EXPECT_EQ(h.trimLeft, 0);
  EXPECT_EQ(h.colourSize, 0u);
  const uint16_t rows[8] = {0xF81F, 0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410, 0x1021};
  // Offset 10 is the sixth pixel of a row; any column would do, since each row has one colour. A
  // chip left bottom-up would begin with rows[7], because 127 % 8 is 7.
  for (int y = 0; y < 16; ++y) EXPECT_EQ(le::Read16(&chip[36 + 2 * 128 * y + 10]), rows[y % 8]);
  // 24-bit chips work the same; other depths and broken files do not.
  Bytes rgb = MakePicture(3, 2, 24, [](int, int) { return Pixel{255, 0, 255, 0}; });
  size_t stride;
  // The chip maker gets packed rows here while MakePicture pads them: three pixels are 9 bytes,
  // padded to 12. The rows are therefore copied one at a time, the second from offset 12.
  Bytes packed = MakeBmp(3, 2, 24, BmpRows::kPacked, &stride);
  std::memcpy(&packed[kBmpHeadersSize], &rgb[kBmpHeadersSize], stride);
  std::memcpy(&packed[kBmpHeadersSize + stride], &rgb[kBmpHeadersSize + 12], stride);
  Bytes chip24 = MakeChipImage(packed.data(), packed.size());
  ASSERT_EQ(chip24.size(), 36u + 12);
  EXPECT_EQ(le::Read16(&chip24[36]), 0xF81F);
  Bytes deep = MakePicture(3, 2, 32, Gradient);
  EXPECT_TRUE(MakeChipImage(deep.data(), deep.size()).empty());
  // The first 100 bytes hold the headers and the palette, but only 14 bytes of pixels.
  EXPECT_TRUE(MakeChipImage(bmp.data(), 100).empty());
}

TEST(RbpWriterTest, RefusesWhatItCannotRead) {
  Bytes good = MakePicture(16, 16, 24, Gradient);
  // Sixteen 24-bit pixels make 48 bytes, a row without padding, so the missing byte belongs to a
  // pixel.
  Bytes cut(good.begin(), good.end() - 1);
  EXPECT_TRUE(MakeRbpImage(cut.data(), cut.size(), 2, 0, 0).empty());
  EXPECT_TRUE(MakeRbpImage(nullptr, 0, 2, 0, 0).empty());
  Bytes grey = good;
  // Byte 28 is the bit depth. 16 is a legal BMP depth, but neither writer accepts it.
  le::Write16(&grey[28], 16);
  EXPECT_TRUE(MakeRbpImage(grey.data(), grey.size(), 0, 0, 0).empty());
  EXPECT_TRUE(MakeRbp7Image(grey.data(), grey.size(), 2, 0, 0).empty());
}

// Every type the writer makes, put in an archive and loaded by the player's loader, gives the
// pixels and alpha plane the writer meant.
class RbpLoadTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test name keep tests that run at the same time out of each
    // other's folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("kestrel_rbp_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    archive_ = (folder_ / "grpack.mlz").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Returns void because the ASSERT_ macros leave a function without a value. The path is widened
  // byte by byte, which suits ASCII paths, and the announced count is the number of members added.
  void WriteArchive(const std::vector<std::pair<std::string, Bytes>>& members) {
    CRlzWriter writer;
    std::u16string wide(archive_.begin(), archive_.end());
    ASSERT_TRUE(writer.Create(wide.c_str(), static_cast<DWORD>(members.size())));
    for (const auto& [name, data] : members) {
      ASSERT_TRUE(writer.AddStored(name.c_str(), data.data(), data.size()));
    }
    ASSERT_TRUE(writer.Finish());
  }

  std::filesystem::path folder_;
  std::string archive_;
};

// The player's decode of the JBP1 part of a type-30/32 file, cut to the picture's size.
std::vector<uint16_t> DecodeColour(const Bytes& rbp, uint32_t width, uint32_t height) {
  Header h = ReadHeader(rbp);
  CJbpDecoder decoder;
  // The calls follow the decoder's own sequence: tables, input and its size, ParseHeader, Reset,
  // then DecodePicture, after which the output can be read.
  decoder.InitPictureTables();
  decoder.input = &rbp[h.dataOffset];
  decoder.inputSize = h.colourSize;
  EXPECT_EQ(decoder.ParseHeader(), 1u);
  decoder.Reset();
  EXPECT_EQ(decoder.DecodePicture(), 1u);
  std::vector<uint16_t> pixels;
  for (uint32_t y = 0; y < height; ++y) {
    // The stride is in bytes, hence the halving for 16-bit pixels. The decoder's rows may be wider
    // than the picture, so only the first `width` pixels of each are kept.
    const uint16_t* row = decoder.output + y * (decoder.outputStride / 2);
    pixels.insert(pixels.end(), row, row + width);
  }
  // The decoder's output buffer is freed here, after its pixels have been copied out.
  LocalFree(decoder.output);
  return pixels;
}

TEST_F(RbpLoadTest, EveryWrittenTypeLoadsToTheSamePixelsAndAlpha) {
  struct Case {
    const char* name;
    int width, height, bits, qualityType;
    uint32_t type;
  };
  const Case cases[] = {
      {"raw.rbp", 13, 5, 24, 0, 13},        {"rawalpha.rbp", 13, 5, 32, 0, 1},
      {"jbp100.rbp", 100, 50, 24, 2, 30},  // decoded through a 112-wide buffer and copied
      {"jbp96.rbp", 96, 50, 24, 1, 30},    // decoded in place
      {"alpha100.rbp", 100, 50, 32, 3, 32}, {"alpha96.rbp", 96, 50, 32, 2, 32},
  };
  std::vector<std::pair<std::string, Bytes>> members;
  std::vector<Bytes> sources;
  for (const Case& c : cases) {
    Bytes bmp = MakePicture(c.width, c.height, c.bits, Gradient);
    // Must come before MakeRbpImage, which puts this shared size in the header. The division
    // truncates: 13x5 becomes 16x6, and the checks after loading use the same formula.
    SetSourceSize(c.width * 5 / 4, c.height * 5 / 4);
    members.emplace_back(c.name, MakeRbpImage(bmp.data(), bmp.size(), c.qualityType, 3, 0));
    sources.push_back(bmp);
  }
  WriteArchive(members);

  CArchiveReader reader;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Bytes& rbp = members[i].second;
    ASSERT_EQ(ReadHeader(rbp).type, c.type);
    CImage image;
    char name[64];
    std::strcpy(name, c.name);
    // Starting at -1 shows that the loader really writes both values, above all the top trim,
    // whose expected value is 0.
    int32_t trimLeft = -1, trimTop = -1;
    ASSERT_EQ(image.LoadRbp(name, archive_.c_str(), 0, &reader, &trimLeft, &trimTop), 1u);
    EXPECT_EQ(image.width, static_cast<uint32_t>(c.width));
    EXPECT_EQ(image.height, static_cast<uint32_t>(c.height));
    EXPECT_EQ(image.virtualWidth, static_cast<uint32_t>(c.width * 5 / 4));
    EXPECT_EQ(image.virtualHeight, static_cast<uint32_t>(c.height * 5 / 4));
    EXPECT_EQ(trimLeft, 3);
    EXPECT_EQ(trimTop, 0);
    const bool withAlpha = c.bits == 32;
    EXPECT_EQ(image.format, withAlpha ? 24u : 16u);
    ASSERT_NE(image.pixels, nullptr);
    std::vector<uint16_t> expected;
    if (c.type == 30 || c.type == 32) {
      // JBP loses detail, so the gradient itself cannot be expected back. The yardstick is a
      // direct decode of the same stream, which tests the loader's copying and cropping rather
      // than the codec's accuracy.
      expected = DecodeColour(rbp, image.width, image.height);
    } else {
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          Pixel p = Gradient(x, y);
          expected.push_back(Rgb565FromBgr(p[0], p[1], p[2]));
        }
      }
    }
    ASSERT_EQ(0, std::memcmp(image.pixels, expected.data(), expected.size() * 2));
    if (withAlpha) {
      ASSERT_NE(image.alpha, nullptr);
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          BYTE a = Gradient(x, y)[3];
          // Type 32 gives back non-zero alpha with its two low bits set, so 14 comes back as 15
          // and 7 stays 7, while 0 stays 0 and keeps the pixel fully transparent. Raw alpha comes
          // back exactly.
          BYTE want = c.type == 32 && a != 0 ? a | 3 : a;
          ASSERT_EQ(image.alpha[y * c.width + x], want) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
