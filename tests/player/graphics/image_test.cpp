/*
 * Tests the picture code on small images made in memory: packing a save's date, building and
 * reading back BMP thumbnails, and creating, drawing, tinting and blending a CImage. The thumbnail
 * tests form a round trip, since the BMP writer's output is put into a save file that the loader
 * then reads. The expected pixels are worked out here in plain RGB565 arithmetic rather than taken
 * from stored pictures. The screen and virtual sizes are set through free functions, not on an
 * image, so the tests that set them do so before creating any image.
 */
#include "player/graphics/image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/heap.h"
#include "player/system/display.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads little-endian. The top byte is made unsigned before its shift, because a value of 128 or
// more moved up 24 bits would not fit a signed int.
std::uint32_t ReadU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A format-16 image of the given pixels.
void MakeRgb(CImage* image, std::uint32_t w, std::uint32_t h, std::uint16_t seed) {
  ASSERT_EQ(image->CreateBlank(w, h, 0, 2), 1u);
  // The step of 37 makes neighbouring pixels differ. With seed 1 and 2000 pixels the values wrap
  // past 65535 but never land on 0, so a drawn pixel can be told from a black screen.
  for (std::uint32_t i = 0; i < w * h; ++i)
    image->pixels[i] = static_cast<std::uint16_t>(seed + i * 37);
}

TEST(PackSaveDateTest, OrdersSavesByTwoSecondSteps) {
  // The fields run from year (counted from 2000) down to seconds, so comparing packed numbers
  // compares dates. Seconds are halved: 5 / 2 and 4 / 2 both give 2, while 6 / 2 gives 3.
  const std::uint32_t expected = 10u << 25 | 3u << 21 | 1u << 16 | 12u << 11 | 30u << 5 | 2u;
  EXPECT_EQ(PackSaveDate("2010-03-01 12:30:05"), expected);
  EXPECT_EQ(PackSaveDate("2010-03-01 12:30:04"), expected);
  EXPECT_GT(PackSaveDate("2010-03-01 12:30:06"), expected);
  EXPECT_GT(PackSaveDate("2011-01-01 00:00:00"), PackSaveDate("2010-12-31 23:59:59"));
  EXPECT_EQ(PackSaveDate("2010"), PackSaveDate("2010-00-00 00:00:00") & 0xFFFFFFFFu)
      << "a short text reads nothing past its end";
}

TEST(BmpThumbnailTest, AveragesBoxesAndStoresRowsBottomUp) {
  std::vector<std::uint16_t> screen(640 * 480);
  std::mt19937 rng(4);
  for (auto& p : screen) p = static_cast<std::uint16_t>(rng());
  std::uint32_t size = 0;
  std::uint8_t* bmp = MakeBmpThumbnail(screen.data(), 640, 480, 160, 120, &size);
  ASSERT_NE(bmp, nullptr);
  // 54 is the 14-byte file header plus the 40-byte info header; 38400 is 160 x 120 pixels of 2
  // bytes. A row is 320 bytes, already a multiple of 4, so it has no padding.
  EXPECT_EQ(size, 54u + 38400u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(ReadU32(bmp + 2), size);
  EXPECT_EQ(ReadU32(bmp + 10), 54u);
  EXPECT_EQ(ReadU32(bmp + 14), 40u);
  EXPECT_EQ(ReadU32(bmp + 18), 160u);
  EXPECT_EQ(ReadU32(bmp + 22), 120u);
  EXPECT_EQ(bmp[28], 16);
  // Steps of 17 and 13 check a spread of thumbnail pixels. Each one stands for a 4x4 box, as 640 /
  // 160 and 480 / 120 are both 4.
  for (int j = 0; j < 120; j += 17) {
    for (int i = 0; i < 160; i += 13) {
      std::uint32_t r = 0, g = 0, b = 0;
      for (int y = 4 * j; y < 4 * j + 4; ++y) {
        for (int x = 4 * i; x < 4 * i + 4; ++x) {
          const std::uint16_t p = screen[y * 640 + x];
          r += (p >> 11) * 8;
          g += ((p >> 5) & 63) * 4;
          b += (p & 31) * 8;
        }
      }
      // The sums hold 16 widened samples per channel, so they are divided first and cut to 5, 6
      // and 5 bits afterwards. Cutting earlier would lose the fractions that neighbouring samples
      // add up to.
      const std::uint16_t expected =
          static_cast<std::uint16_t>(((r / 16) & 0xF8) << 8 | ((g / 16) >> 2) << 5 | (b / 16) >> 3);
      // The first stored row is the bottom one: thumbnail row 0 is found at stored row 119.
      const std::uint8_t* stored = bmp + 54 + ((119 - j) * 160 + i) * 2;
      ASSERT_EQ(static_cast<std::uint16_t>(stored[0] | stored[1] << 8), expected) << i << "," << j;
    }
  }
  LocalFree(bmp);

  // Larger than the source: black.
  std::uint8_t* big = MakeBmpThumbnail(screen.data(), 100, 100, 160, 120, &size);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(std::all_of(big + 54, big + size, [](std::uint8_t b) { return b == 0; }));
  LocalFree(big);
}

// Gives each test a directory of its own, named by process id so that programs running at once
// don't share files, and removes it afterwards. The folder string ends in a slash, and the loader
// gets it separately from the file name.
class SaveThumbnailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kestrel_thumb_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    folder_ = dir_.string() + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const Bytes& bytes) {
    std::ofstream((dir_ / "save001.dat").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // A save file: header fields, then a thumbnail BMP at offset 200.
  Bytes SaveFile(const std::vector<std::uint16_t>& picture, std::uint32_t w, std::uint32_t h) {
    // The zero fill matters: it supplies the upper bytes of the BMP offset at 4 and of the icon at
    // 92, and the terminator after the 12 letters of the script name at 106.
    Bytes file(200, 0);
    std::memcpy(file.data(), "QSN0", 4);
    file[4] = 200;
    std::memcpy(&file[8], "2010-03-01 12:30:05", 19);
    file[92] = 7;
    std::memcpy(&file[106], "s01_prologue", 12);
    std::uint32_t size = 0;
    // Asking for the picture's own size makes each box a single pixel, so the stored thumbnail is
    // exact and can be compared without tolerance.
    std::uint8_t* bmp = MakeBmpThumbnail(picture.data(), w, h, w, h, &size);
    file.insert(file.end(), bmp, bmp + size);
    LocalFree(bmp);
    return file;
  }
  std::filesystem::path dir_;
  std::string folder_;
};

TEST_F(SaveThumbnailTest, ReadsBackWhatTheWriterStored) {
  std::vector<std::uint16_t> picture(6 * 4);
  // 0x0841 adds 1 to red, 2 to green and 1 to blue, so the 24 pixels are all different and a
  // swapped row or column would show.
  for (std::size_t i = 0; i < picture.size(); ++i)
    picture[i] = static_cast<std::uint16_t>(i * 0x0841);
  Write(SaveFile(picture, 6, 4));
  CImage image;
  char script[kSaveScriptNameSize];
  std::uint32_t icon = 0, date = 0;
  ASSERT_EQ(image.LoadSaveThumbnail("save001.dat", folder_.c_str(), script, &icon, &date), 1u);
  EXPECT_EQ(image.format, kImageRgb565);
  EXPECT_EQ(image.width, 6u);
  EXPECT_EQ(image.height, 4u);
  EXPECT_EQ(std::vector<std::uint16_t>(image.pixels, image.pixels + 24), picture);
  EXPECT_STREQ(script, "s01_prologue");
  EXPECT_EQ(icon, 7u);
  EXPECT_EQ(date, PackSaveDate("2010-03-01 12:30:05"));
}

TEST_F(SaveThumbnailTest, DamagedSavesGiveNothing) {
  const std::vector<std::uint16_t> picture(160 * 120, 0x1234);
  const Bytes good = SaveFile(picture, 160, 120);
  struct Damage {
    const char* what;
    std::size_t offset;
    std::uint32_t value;  // written as u32 unless resize
    bool resize;
  };
  // Offsets from 200 on lie in the BMP: 18 is its width, 22 its height, 28 its bits per pixel. A
  // width of 161 needs 161 x 120 x 2 = 38640 bytes where 38400 are stored.
  const Damage damages[] = {
      {"foreign magic", 3, 'X', false},
      {"BMP offset past the end", 4, 0xFFFFFFF0u, false},
      {"BMP header cut", 4, static_cast<std::uint32_t>(good.size() - 20), false},
      {"width beyond the pixels", 200 + 18, 161, false},
      {"height beyond the pixels", 200 + 22, 121, false},
      {"sizes whose product overflows", 200 + 18, 0x10000, false},
      {"zero width", 200 + 18, 0, false},
      {"not a BMP", 200, 'X', false},
      {"24 bits per pixel", 200 + 28, 24, false},
      {"pixels cut", good.size() - 1, 0, true},
      {"fixed fields cut", 100, 0, true},
  };
  for (const Damage& d : damages) {
    Bytes bad = good;
    if (d.resize) {
      // For the resize rows the offset is the new file length. Offset 3 changes one byte only, as
      // a four-byte write there would also spoil the BMP offset at 4; the remaining rows write a
      // little-endian u32.
      bad.resize(d.offset);
    } else if (d.offset == 3) {
      bad[3] = static_cast<std::uint8_t>(d.value);
    } else {
      for (int i = 0; i < 4; ++i) bad[d.offset + i] = static_cast<std::uint8_t>(d.value >> (8 * i));
    }
    Write(bad);
    CImage image;
    EXPECT_EQ(image.LoadSaveThumbnail("save001.dat", folder_.c_str(), nullptr, nullptr, nullptr),
              0u)
        << d.what;
    // A refusal must also leave no pixels behind in the image.
    EXPECT_EQ(image.pixels, nullptr) << d.what;
  }
  CImage image;
  EXPECT_EQ(image.LoadSaveThumbnail("save999.dat", folder_.c_str(), nullptr, nullptr, nullptr), 0u);
}

TEST(ImageTest, BlankImages) {
  SetVirtualWidth(800);
  SetVirtualHeight(600);
  SetScreenWidth(640);
  SetScreenHeight(480);
  CImage white;
  ASSERT_EQ(white.CreateBlank(64, 48, 0xFF, 2), 1u);
  EXPECT_EQ(white.format, kImageRgb565);
  EXPECT_EQ(white.pixels[64 * 48 - 1], 0xFFFF);
  // Virtual sizes scale by virtual over screen: 64 x 800 / 640 = 80 and 48 x 600 / 480 = 60.
  EXPECT_EQ(white.virtualWidth, 80u);
  EXPECT_EQ(white.virtualHeight, 60u);
  EXPECT_EQ(white.flags, kImageFlagKeep);
  CImage clear;
  ASSERT_EQ(clear.CreateBlank(3, 3, 0, 3), 1u);
  EXPECT_EQ(clear.format, kImageRgb565Alpha8);
  ASSERT_NE(clear.alpha, nullptr);
  EXPECT_EQ(clear.alpha[8], 0);
  // Again on a filled image, and a size whose byte count would wrap.
  ASSERT_EQ(clear.CreateBlank(2, 2, 0x11, 2), 1u);
  EXPECT_EQ(clear.alpha, nullptr);
  // 0x10000 x 0x10000 x 2 is 2 to the power 33, which is 0 in 32 bits.
  EXPECT_EQ(clear.CreateBlank(0x10000, 0x10000, 0, 2), 0u);
  // A long strip: its virtual width (8M x 800 / 640) is worked out without wrapping.
  CImage strip;
  ASSERT_EQ(strip.CreateBlank(8u << 20, 1, 0, 2), 1u);
  EXPECT_EQ(strip.virtualWidth, 10u << 20);
  // 1 x 600 / 480 is 1.25, truncated to 1.
  EXPECT_EQ(strip.virtualHeight, 1u);
}

TEST(ImageTest, ScaledDraws) {
  SetScreenWidth(640);
  SetScreenHeight(480);
  CImage image;
  MakeRgb(&image, 200, 10, 1);
  std::vector<std::uint16_t> screen(400 * 20, 0);
  const RECT clip{0, 0, 400, 20};
  // Scale 500 about centre x 100: 100 pixels wide, starting 50 right of the destination.
  AffineItem item{0, 0, 200, 10, 30, 0, 100, 0, 500, 1000, 0};
  image.DrawAffine(screen.data(), 400, item, nullptr, clip, 256, 0);
  for (int x = 0; x < 400; ++x) {
    // The centre lies at 30 + 100 = 130 and half the scaled width is 50, which gives columns 80 to
    // 179. Each step right moves two source pixels, so column 81 shows source pixel 2.
    const bool inside = x >= 80 && x < 180;
    EXPECT_EQ(screen[x] != 0, inside) << x;
    if (inside) {
      EXPECT_EQ(screen[x], image.pixels[(x - 80) * 2]);
    }
  }
  // A scale of 0 draws nothing and divides by nothing.
  std::fill(screen.begin(), screen.end(), 0);
  AffineItem none = item;
  none.scaleX = 0;
  image.DrawAffine(screen.data(), 400, none, nullptr, clip, 256, 1);
  AffineSetup setup;
  AffineStart start;
  CImage::SetupAffine(none, clip, nullptr, &setup, &start);
  EXPECT_LE(setup.width, 0);
  // A format-24 image is drawn scaled only when opaque.
  CImage withAlpha;
  ASSERT_EQ(withAlpha.CreateBlank(200, 10, 0xFF, 3), 1u);
  withAlpha.DrawAffine(screen.data(), 400, item, nullptr, clip, 128, 0);
  // The screen was last cleared before the zero-scale draw, so this check covers that draw as well
  // as the half-weight one.
  EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](std::uint16_t p) { return p == 0; }));
  withAlpha.DrawAffine(screen.data(), 400, item, nullptr, clip, 256, 0);
  EXPECT_EQ(screen[80], 0xFFFF);
  EXPECT_EQ(screen[79], 0);
  // A source rectangle reaching past the image draws nothing.
  std::fill(screen.begin(), screen.end(), 0);
  AffineItem past = item;
  past.sourceRight = 300;
  image.DrawAffine(screen.data(), 400, past, nullptr, clip, 256, 1);
  EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](std::uint16_t p) { return p == 0; }));
  // A rotated draw samples only inside its source rectangle; a quarter turn of a square source
  // keeps its size, and a rotated format-24 image is not drawn.
  {
    CImage square;
    MakeRgb(&square, 8, 8, 5);
    std::vector<std::uint16_t> out(32 * 32, 0);
    const AffineItem turned{0, 0, 8, 8, 10, 10, 4, 4, 1000, 1000, 90};
    square.DrawAffine(out.data(), 32, turned, nullptr, RECT{0, 0, 32, 32}, 256, 0);
    int drawn = 0;
    for (std::uint16_t p : out) drawn += p != 0;
    // The turned square covers 64 pixels; 49 to 81 is 7x7 to 9x9, which allows for rounding at the
    // edges.
    EXPECT_GE(drawn, 49);
    EXPECT_LE(drawn, 81);
    for (std::uint16_t p : out) {
      if (p != 0) {
        EXPECT_NE(std::find(square.pixels, square.pixels + 64, p), square.pixels + 64);
      }
    }
    std::vector<std::uint16_t> none(32 * 32, 0);
    withAlpha.DrawAffine(none.data(), 32, AffineItem{0, 0, 8, 8, 10, 10, 4, 4, 1000, 1000, 90},
                         nullptr, RECT{0, 0, 32, 32}, 256, 0);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](std::uint16_t p) { return p == 0; }));
  }
  // Clipping at the left: the skipped columns are the leftmost ones.
  const POINT shift{-100, 0};
  image.DrawAffine(screen.data(), 400, item, &shift, clip, 256, 0);
  // The shift moves the left edge from 80 to -20. Twenty columns are skipped at two source pixels
  // each, so column 0 shows source pixel 40.
  EXPECT_EQ(screen[0], image.pixels[40]);
}

TEST(ImageTest, TintBrightnessAndComposite) {
  CImage image;
  ASSERT_EQ(image.CreateBlank(2, 1, 0, 2), 1u);
  image.pixels[0] = 0xFFFF;
  image.pixels[1] = 0x8410;  // 128, 128, 128 widened
  // Percentages are packed with red in the low byte, then green, then blue.
  image.Tint(50 | 100 << 8 | 200 << 16);
  EXPECT_EQ(image.pixels[0], 0x7FFF);  // red 248*50/100 = 124, green 252, blue saturates
  EXPECT_EQ(image.pixels[1], 0x441F);  // red 64, green 128, blue 256 saturating at 255
  image.pixels[0] = 0xFFFF;
  image.SetBrightness(64);
  EXPECT_EQ(image.pixels[0], 0x39E7);  // 248*64/256 = 62, 252*64/256 = 63, 62

  // Tint leaves a palette image's indices alone.
  CImage palette;
  std::vector<std::uint8_t> indices{1, 2, 3, 4};
  palette.format = kImagePalette8;
  palette.width = 4;
  palette.height = 1;
  palette.pixels = reinterpret_cast<std::uint16_t*>(indices.data());
  palette.Tint(0);
  EXPECT_EQ(indices, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // The vector is declared after the image and so is destroyed first; the borrowed pointer is
  // dropped before the image's destructor runs.
  palette.pixels = nullptr;

  // Composite: alpha 0 keeps, 255 copies, between blends with 8-bit weights; clipped.
  CImage dest, source;
  ASSERT_EQ(dest.CreateBlank(3, 1, 0, 2), 1u);
  ASSERT_EQ(source.CreateBlank(3, 1, 0xFF, 3), 1u);
  source.alpha[0] = 0;
  source.alpha[1] = 255;
  source.alpha[2] = 128;
  dest.Composite(source, 0, 0, 0, 0, 10, 10);
  EXPECT_EQ(dest.pixels[0], 0x0000);
  EXPECT_EQ(dest.pixels[1], 0xFFFF);
  // Half of white over black: red and blue 248 become 124, stored as 15, and green 252 becomes
  // 126, stored as 31.
  EXPECT_EQ(dest.pixels[2], 0x7BEF);
}

}  // namespace
