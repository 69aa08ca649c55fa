/*
 * Builds small RBP pictures in memory, writes them to a temporary folder or packs them into an
 * archive, and checks what CImage makes of them. Expected pixels are worked out by hand for the
 * raw, grey, alpha and palette types; for JBP types they come from running the decoder directly on
 * the same stream. The damage tests start from a valid file and cut it or overwrite one header
 * field, so each refusal has a single cause. Loading in parts is held against the whole load of
 * the same file, both for good pictures and for cut ones.
 */
#include "player/graphics/rbp_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/heap.h"
#include "player/graphics/image.h"
#include "player/system/archive_reader.h"
#include "tests/player/graphics/jbp_test_writer.h"
#include "tests/player/system/lzss_test_packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the value low byte first over bytes that already exist. The vector must reach at least to
// at + 4, as nothing here makes it grow.
void PutU32(Bytes* b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU16(Bytes* b, std::size_t at, std::uint32_t v) {
  (*b)[at] = static_cast<std::uint8_t>(v);
  (*b)[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Builds the 36-byte header; the picture data is appended by the caller. Offset 16 holds the start
// of the data, 36, so it follows directly. The two part sizes matter for the JBP types, where
// colourSize bytes of picture come first and alphaSize bytes of packed alpha after them; the other
// types leave both at 0.
Bytes Header(const char* magic, std::uint32_t type, std::uint32_t w, std::uint32_t h,
             std::uint32_t colourSize = 0, std::uint32_t alphaSize = 0) {
  Bytes b(36, 0);
  std::memcpy(b.data(), magic, 4);
  PutU32(&b, 4, type);
  PutU32(&b, 8, w);
  PutU32(&b, 12, h);
  PutU32(&b, 16, 36);
  PutU16(&b, 20, w * 5 / 4);  // the virtual size
  PutU16(&b, 22, h * 5 / 4);
  PutU16(&b, 24, 0xFFFE);  // trim left -2
  PutU16(&b, 26, 3);
  PutU32(&b, 28, colourSize);
  PutU32(&b, 32, alphaSize);
  return b;
}

// A JBP1 picture of flat macroblocks with the given DC per luma block.
Bytes FlatJbp(std::uint16_t w, std::uint16_t h) {
  jbp_test::Picture p;
  p.width = w;
  p.height = h;
  p.lumaQuant.fill(8);
  p.chromaQuant.fill(8);
  // Partly covered macroblocks count in full: 17 by 33 needs 2 across and 3 down, so 6.
  const int count = ((w + 15) / 16) * ((h + 15) / 16);
  for (int mb = 0; mb < count; ++mb) {
    for (int b = 0; b < 6; ++b) {
      jbp_test::Block block{};
      // The first four of the six blocks are luma and get values from -15 to 14 that change from
      // block to block, so a macroblock put in the wrong place changes the pixels. The two chroma
      // blocks stay 0, which leaves the picture grey.
      block[0] = static_cast<std::int16_t>(b < 4 ? (mb * 4 + b) % 30 - 15 : 0);
      p.blocks.push_back(block);
    }
  }
  return jbp_test::Write(p);
}

// What the decoder makes of a JBP1 picture: aligned pixels and stride.
std::vector<std::uint16_t> DecodeDirect(const Bytes& jbp, std::uint32_t* stride) {
  // The decoder needs its tables first, then the input pointer and size, then the header, and only
  // then the picture. The jbp bytes must stay alive throughout, because only a pointer to them is
  // set.
  CJbpDecoder d;
  d.InitPictureTables();
  d.input = jbp.data();
  d.inputSize = static_cast<std::uint32_t>(jbp.size());
  EXPECT_EQ(d.ParseHeader(), 1u);
  EXPECT_EQ(d.DecodePicture(), 1u);
  // outputSize and outputStride are in bytes while the tests count 16-bit pixels, so both are
  // halved. The pixels are copied out before the decoder's buffer is freed.
  std::vector<std::uint16_t> out(d.output, d.output + d.outputSize / 2);
  *stride = d.outputStride / 2;
  LocalFree(d.output);
  return out;
}

// Gives each test an empty folder of its own, helpers to write a file and load a picture from it,
// and removal of the folder afterwards, also when an assertion ended the test early.
class RbpLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep apart tests that run at the same time in separate
    // processes.
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrel_rbp_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // The loader is given its folder in the Windows form with a closing backslash, and the file
    // name is passed separately.
    folder_ = dir_.string() + "\\";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream((dir_ / name).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // Loads `name` from the folder; the name buffer may be rewritten with the .rbp extension.
  std::uint32_t Load(CImage* image, std::string name, std::int32_t* trimLeft = nullptr,
                     std::int32_t* trimTop = nullptr) {
    // Zero-filled and filled with at most 63 bytes, so the name always ends in a terminator. A
    // rewritten name is lost with this buffer; tests that check the rewriting call LoadRbp
    // themselves.
    char buffer[64] = {};
    std::memcpy(buffer, name.data(), std::min<std::size_t>(name.size(), 63));
    // The reader is gone when Load returns, so the checks that follow look at a picture that has
    // outlived it.
    CArchiveReader reader;
    return image->LoadRbp(buffer, folder_.c_str(), 1, &reader, trimLeft, trimTop);
  }

  std::filesystem::path dir_;
  std::string folder_;
};

TEST_F(RbpLoaderTest, RawTypes) {
  // Type 13: pixels low byte first.
  Bytes raw = Header("RBP5", 13, 3, 2);
  for (std::uint16_t p : {0x0001, 0xF800, 0x07E0, 0x001F, 0xFFFF, 0x1234}) {
    raw.push_back(static_cast<std::uint8_t>(p));
    raw.push_back(static_cast<std::uint8_t>(p >> 8));
  }
  Write("raw.rbp", raw);
  CImage image;
  std::int32_t trimLeft = 0, trimTop = 0;
  ASSERT_EQ(Load(&image, "raw.rbp", &trimLeft, &trimTop), 1u);
  EXPECT_EQ(image.format, kImageRgb565);
  EXPECT_EQ(image.width, 3u);
  // Integer division makes this 15 / 4 = 3, the same rounding that Header applies to the stored
  // value.
  EXPECT_EQ(image.virtualWidth, 3u * 5 / 4);
  EXPECT_EQ(trimLeft, -2) << "sign-extended";
  EXPECT_EQ(trimTop, 3);
  EXPECT_EQ(image.flags, kImageFlagKeep);
  EXPECT_EQ(image.pixels[1], 0xF800);
  EXPECT_EQ(image.pixels[5], 0x1234);

  // Type 90: grey bytes.
  Bytes grey = Header("RBP5", 90, 2, 1);
  grey.push_back(255);
  grey.push_back(8);
  Write("grey.rbp", grey);
  CImage g;
  ASSERT_EQ(Load(&g, "grey.rbp"), 1u);
  EXPECT_EQ(g.pixels[0], 0xFFFF);
  // Grey 8 is cut to 5, 6 and 5 bits: red 1, green 2 and blue 1, which pack to 0x0800 + 0x0040 +
  // 0x0001.
  EXPECT_EQ(g.pixels[1], 0x0841);

  // Type 1: the magic's fourth byte decides whether alpha bytes are 6-bit values.
  for (auto [magic, expected63] : {std::pair<const char*, int>{"KBP1", 255}, {"RBP5", 63}}) {
    Bytes withAlpha = Header(magic, 1, 2, 1);
    for (std::uint8_t b : {0x34, 0x12, 63, 0x78, 0x56, 0}) withAlpha.push_back(b);
    Write("alpha.rbp", withAlpha);
    CImage a;
    ASSERT_EQ(Load(&a, "alpha.rbp"), 1u) << magic;
    EXPECT_EQ(a.format, kImageRgb565Alpha8);
    EXPECT_EQ(a.pixels[0], 0x1234);
    EXPECT_EQ(a.alpha[0], expected63) << magic;
    EXPECT_EQ(a.alpha[1], 0) << magic;
  }
}

TEST_F(RbpLoaderTest, PaletteTypeKeepsItsFileAlsoFromTheSharedBuffer) {
  Bytes file = Header("RBP5", 80, 2, 2);
  // The palette is 256 entries of 4 bytes straight after the header, so the indices start at 36 +
  // 1024 = 1060.
  file.resize(1060, 0);
  for (int i = 0; i < 256; ++i) {
    file[36 + 4 * i] = static_cast<std::uint8_t>(i);  // blue
    file[36 + 4 * i + 2] = 0xF8;                      // red
  }
  for (std::uint8_t index : {0, 8, 16, 255}) file.push_back(index);
  Write("pal.rbp", file);
  // The same file in an archive is read into the shared buffer, and so is the raw picture
  // loaded after it.
  Bytes raw = Header("RBP5", 13, 1, 1);
  raw.resize(raw.size() + 2, 0);
  const std::string archive = (dir_ / "grpack.mlz").string();
  {
    // A 16-byte archive header with the member count at 4, then one 84-byte entry per member, then
    // the data. An entry has the name at 0, two sizes at 64 and 68, and the data offset at 76.
    Bytes rlz(16 + 2 * 84, 0);
    std::memcpy(rlz.data(), "RLZ2", 4);
    PutU32(&rlz, 4, 2);
    std::uint32_t offset = 0;
    int i = 0;
    for (const auto& [memberName, bytes] :
         {std::pair<const char*, const Bytes*>{"pal.rbp", &file}, {"raw.rbp", &raw}}) {
      const std::size_t e = 16 + 84 * i++;
      std::memcpy(&rlz[e], memberName, std::strlen(memberName));
      PutU32(&rlz, e + 64, static_cast<std::uint32_t>(bytes->size()));
      // Both sizes are the same because the member's bytes are stored as they are.
      PutU32(&rlz, e + 68, static_cast<std::uint32_t>(bytes->size()));
      // Offsets count from the end of the entry table and not from the start of the file, so the
      // first member is at 0.
      PutU32(&rlz, e + 76, offset);
      offset += static_cast<std::uint32_t>(bytes->size());
    }
    rlz.insert(rlz.end(), file.begin(), file.end());
    rlz.insert(rlz.end(), raw.begin(), raw.end());
    Write("grpack.mlz", rlz);
  }
  CArchiveReader reader;
  CImage fromFolder, fromArchive, other;
  // LoadRbp may rewrite the name it is given, so each call gets a writable buffer of its own.
  char name1[64] = "pal.rbp", name2[64] = "pal.rbp", name3[64] = "raw.rbp";
  ASSERT_EQ(fromFolder.LoadRbp(name1, folder_.c_str(), 0, &reader, nullptr, nullptr), 1u);
  ASSERT_EQ(fromArchive.LoadRbp(name2, archive.c_str(), 0, &reader, nullptr, nullptr), 1u);
  for (CImage* image : {&fromFolder, &fromArchive}) {
    EXPECT_EQ(image->format, kImagePalette8);
    std::uint16_t out[4] = {};
    image->Draw(out, 2, 0, 0, RECT{0, 0, 2, 2}, 256);
    // All entries have red 0xF8, and blue equals the index. Index 0 gives pure red, index 8 adds 8
    // >> 3 = 1, and index 255 adds 31, hence 0xF81F.
    EXPECT_EQ(out[0], 0xF800);
    EXPECT_EQ(out[1], 0xF801);
    EXPECT_EQ(out[3], 0xF81F);
  }
  // A later load through the shared buffer must not change the palette image.
  ASSERT_EQ(other.LoadRbp(name3, archive.c_str(), 0, &reader, nullptr, nullptr), 1u);
  std::uint16_t out[4] = {};
  fromArchive.Draw(out, 2, 0, 0, RECT{0, 0, 2, 2}, 256);
  EXPECT_EQ(out[3], 0xF81F);
}

TEST_F(RbpLoaderTest, JbpTypesDecodeInPlaceOrThroughACopy) {
  struct Case {
    std::uint16_t w, h;
  };
  // The sizes cover a width that is not a multiple of 16, one that is, a single pixel, and a
  // picture one pixel past a macroblock edge both ways.
  for (const Case c : {Case{100, 50}, Case{96, 50}, Case{1, 1}, Case{17, 33}}) {
    const Bytes jbp = FlatJbp(c.w, c.h);
    std::uint32_t stride = 0;
    const std::vector<std::uint16_t> expected = DecodeDirect(jbp, &stride);

    Bytes colour = Header("RBP7", 30, c.w, c.h, static_cast<std::uint32_t>(jbp.size()));
    colour.insert(colour.end(), jbp.begin(), jbp.end());
    Write("colour.rbp", colour);
    CImage image;
    ASSERT_EQ(Load(&image, "colour.rbp"), 1u) << c.w;
    EXPECT_EQ(image.format, kImageRgb565);
    ASSERT_EQ(image.width, c.w);
    ASSERT_EQ(image.height, c.h);
    for (std::uint32_t y = 0; y < c.h; ++y) {
      for (std::uint32_t x = 0; x < c.w; ++x) {
        // Decoder rows are stride pixels apart, padded to whole macroblocks, while image rows are
        // exactly the width apart. The two therefore need different steps, and for 96 the rows
        // already fit.
        ASSERT_EQ(image.pixels[y * c.w + x], expected[y * stride + x])
            << c.w << " " << x << "," << y;
      }
    }

    // Type 32 adds an LZSS alpha plane whose non-zero bytes get their two low bits set: every
    // byte value, between runs of zeros, at every position of an 8-byte word.
    Bytes plane(static_cast<std::size_t>(c.w) * c.h);
    for (std::size_t i = 0; i < plane.size(); ++i)
      plane[i] = static_cast<std::uint8_t>(i % 3 ? (i * 7) % 256 : 0);
    // The plane is one byte per pixel before packing, so the unpacked length must equal width
    // times height.
    const Bytes packed = lzss_test::Pack(plane);
    Bytes withAlpha = Header("RBP7", 32, c.w, c.h, static_cast<std::uint32_t>(jbp.size()),
                             static_cast<std::uint32_t>(packed.size()));
    withAlpha.insert(withAlpha.end(), jbp.begin(), jbp.end());
    withAlpha.insert(withAlpha.end(), packed.begin(), packed.end());
    Write("alpha.rbp", withAlpha);
    CImage a;
    ASSERT_EQ(Load(&a, "alpha.rbp"), 1u);
    EXPECT_EQ(a.format, kImageRgb565Alpha8);
    for (std::size_t i = 0; i < plane.size(); ++i) {
      // A 14 in the plane becomes 15, while 0 stays 0, so fully transparent pixels do not turn
      // faintly visible.
      ASSERT_EQ(a.alpha[i], plane[i] ? plane[i] | 3 : 0) << i;
    }
    // The colour part is the same stream as in the type 30 file, so the added alpha plane must not
    // change the pixels.
    EXPECT_EQ(a.pixels[0], expected[0]);
  }
}

TEST_F(RbpLoaderTest, NamesAndUnknownTypes) {
  // For a type the loader does not know, the load still succeeds and fills in the size from the
  // header, but leaves the picture without pixels and with no format.
  Bytes unknown = Header("RBP5", 77, 12, 34);
  Write("chara.rbp", unknown);
  CImage image;
  char name[64] = "CHARA.CRX";
  CArchiveReader reader;
  ASSERT_EQ(image.LoadRbp(name, folder_.c_str(), 0, &reader, nullptr, nullptr), 1u);
  // The extension is replaced in the caller's buffer as well as in the image, and the rest keeps
  // its case. The file on disk is chara.rbp, so the lookup has to ignore case.
  EXPECT_STREQ(name, "CHARA.rbp");
  EXPECT_STREQ(image.name, "CHARA.rbp");
  EXPECT_EQ(image.width, 12u);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.format, kImageNone);

  char upper[64] = "chara.RBP";
  CImage kept;
  ASSERT_EQ(kept.LoadRbp(upper, folder_.c_str(), 0, &reader, nullptr, nullptr), 1u);
  // The extension is compared without regard to case, so a name that already has it is left
  // exactly as given.
  EXPECT_STREQ(upper, "chara.RBP");

  // A name of 64 bytes, or one that the new extension would make that long, is refused.
  char tooLong[80];
  std::memset(tooLong, 'a', 64);
  tooLong[64] = '\0';
  CImage refused;
  EXPECT_EQ(refused.LoadRbp(tooLong, folder_.c_str(), 0, &reader, nullptr, nullptr), 0u);
  char growing[64];
  // 61 letters and ".c" with its terminator fill the 64-byte buffer exactly. The name itself fits,
  // so the length must be checked again for the new extension before anything is written into the
  // caller's buffer.
  std::memset(growing, 'a', 61);
  std::memcpy(growing + 61, ".c", 3);  // 63 bytes; ".rbp" would make 65
  EXPECT_EQ(refused.LoadRbp(growing, folder_.c_str(), 0, &reader, nullptr, nullptr), 0u);
  // No archive reader for an archive path, a missing file.
  char missing[64] = "none.rbp";
  EXPECT_EQ(refused.LoadRbp(missing, folder_.c_str(), 0, &reader, nullptr, nullptr), 0u);
  char member[64] = "chara.rbp";
  // An archive path cannot be opened without a reader, so a null one must give a plain failure and
  // not be dereferenced.
  EXPECT_EQ(refused.LoadRbp(member, "grpack.mlz", 0, nullptr, nullptr, nullptr), 0u);
}

TEST_F(RbpLoaderTest, DamagedFilesAreRefused) {
  const Bytes jbp = FlatJbp(40, 20);
  Bytes plane(40 * 20, 200);
  const Bytes packed = lzss_test::Pack(plane);
  Bytes type32 = Header("RBP7", 32, 40, 20, static_cast<std::uint32_t>(jbp.size()),
                        static_cast<std::uint32_t>(packed.size()));
  type32.insert(type32.end(), jbp.begin(), jbp.end());
  type32.insert(type32.end(), packed.begin(), packed.end());
  Bytes type1 = Header("RBP5", 1, 5, 3);
  // 5 by 3 pixels at three bytes each make 45 bytes, so the file ends exactly with its last pixel
  // and any cut loses data.
  type1.resize(36 + 45, 7);
  Bytes type80 = Header("RBP5", 80, 4, 4);
  type80.resize(1060 + 16, 1);

  // Every truncation of each file is refused.
  for (const Bytes* file : {&type32, &type1, &type80}) {
    // Starts with an empty file and goes through cuts inside the header to cuts in the data. Files
    // over 400 bytes are cut at every seventh length only, which keeps down the number of writes
    // and loads.
    for (std::size_t cut = 0; cut < file->size(); cut += (file->size() > 400 ? 7 : 1)) {
      Write("cut.rbp", Bytes(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(cut)));
      CImage image;
      ASSERT_EQ(Load(&image, "cut.rbp"), 0u) << "type " << (*file)[4] << " cut at " << cut;
      EXPECT_EQ(image.pixels, nullptr);
    }
  }

  // One header field, given by its byte offset, is overwritten in an otherwise good type 32 file.
  struct Corruption {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
  };
  // Some of these look harmless in 32-bit arithmetic. A colour size of 0xFFFFFFF0 added to the
  // data offset 36 wraps to 20, which lies inside the file, and a width of 0x80000000 times the
  // height of 20 wraps to 0. The bounds must be checked without letting the sums and products
  // wrap.
  const Corruption corruptions[] = {
      {"data offset past the end", 16, 0xFFFFFF00u},
      {"colour size past the end", 28, 0x7FFFFFFFu},
      {"alpha size past the end", 32, 0xFFFFFFF0u},
      {"offset plus colour size wrapping", 28, 0xFFFFFFF0u},
      {"width wider than the colour part", 8, 41},
      {"height taller than the colour part", 12, 33},
      {"size whose product overflows", 8, 0x80000000u},
      {"alpha stream too short for the plane", 32, 4},
  };
  for (const Corruption& c : corruptions) {
    // Each case starts from a fresh copy, so the damage does not add up from one to the next.
    Bytes bad = type32;
    PutU32(&bad, c.offset, c.value);
    Write("bad.rbp", bad);
    CImage image;
    EXPECT_EQ(Load(&image, "bad.rbp"), 0u) << c.what;
  }
}

}  // namespace

// A picture loaded in parts holds, row for row, what the whole load gives, however its rows are
// asked for: up to a row, a share of macroblocks at a time, or all at once.
TEST_F(RbpLoaderTest, JbpPicturesLoadedInPartsMatchTheWholeLoad) {
  struct Case {
    std::uint16_t w, h;
  };
  for (const Case c : {Case{100, 50}, Case{96, 50}, Case{1, 1}, Case{17, 33}}) {
    const Bytes jbp = FlatJbp(c.w, c.h);
    Bytes plane(static_cast<std::size_t>(c.w) * c.h);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<std::uint8_t>(i % 5);
    const Bytes packed = lzss_test::Pack(plane);
    Bytes type30 = Header("RBP7", 30, c.w, c.h, static_cast<std::uint32_t>(jbp.size()));
    type30.insert(type30.end(), jbp.begin(), jbp.end());
    Bytes type32 = Header("RBP7", 32, c.w, c.h, static_cast<std::uint32_t>(jbp.size()),
                          static_cast<std::uint32_t>(packed.size()));
    type32.insert(type32.end(), jbp.begin(), jbp.end());
    type32.insert(type32.end(), packed.begin(), packed.end());
    // The same picture without and with alpha: the colour rows are decoded in steps in both, while
    // the alpha plane exists only in the second.
    for (const Bytes* file : {&type30, &type32}) {
      Write("whole.rbp", *file);
      CImage whole;
      ASSERT_EQ(Load(&whole, "whole.rbp"), 1u);
      const std::size_t count = static_cast<std::size_t>(c.w) * c.h;
      // The work of one macroblock row, counted in macroblocks: 7 for a width of 100, 2 for 17 and
      // 1 for a single pixel. DecodeSomeRows takes its budget in this unit and subtracts what it
      // has used.
      const std::uint32_t rowCost = (c.w + 15u) / 16u;

      CImage parts;
      char name[64] = "whole.rbp";
      CArchiveReader reader;
      ASSERT_EQ(parts.LoadRbpInParts(name, folder_.c_str(), 1, &reader), 1u);
      EXPECT_EQ(parts.format, whole.format);
      EXPECT_EQ(parts.width, whole.width);
      EXPECT_EQ(parts.virtualHeight, whole.virtualHeight);
      ASSERT_FALSE(parts.FullyDecoded());
      EXPECT_EQ(parts.DecodedRows(), 0u);
      if (whole.alpha != nullptr) {  // the plane is there at once
        EXPECT_EQ(std::memcmp(parts.alpha, whole.alpha, count), 0);
      }
      // A share smaller than a macroblock row decodes nothing and is kept.
      std::uint32_t share = rowCost - 1;
      ASSERT_TRUE(parts.DecodeSomeRows(&share));
      EXPECT_EQ(share, rowCost - 1);
      EXPECT_EQ(parts.DecodedRows(), 0u);
      // Up to a row: the macroblock row holding it.
      ASSERT_TRUE(parts.DecodeRowsUpTo(1));
      // Rows are decoded in bands of 16, so asking for one row gives 16, or the whole height if
      // the picture is lower than that.
      EXPECT_EQ(parts.DecodedRows(), std::min<std::uint32_t>(16, c.h));
      // One row and a half's share: one row, the half left (all of it once nothing is left).
      const bool rowsLeft = !parts.FullyDecoded();
      share = rowCost + rowCost / 2;
      ASSERT_TRUE(parts.DecodeSomeRows(&share));
      EXPECT_EQ(share, rowsLeft ? rowCost / 2 : rowCost + rowCost / 2);
      EXPECT_EQ(parts.DecodedRows(), std::min<std::uint32_t>(32, c.h));
      // Compares only the rows decoded so far, which must already be final before the rest of the
      // picture exists.
      for (std::size_t i = 0; i < static_cast<std::size_t>(c.w) * parts.DecodedRows(); ++i) {
        ASSERT_EQ(parts.pixels[i], whole.pixels[i]) << c.w << " pixel " << i;
      }
      // A row number far past the end is limited to the height, so callers can ask for everything
      // without knowing the size.
      ASSERT_TRUE(parts.DecodeRowsUpTo(UINT32_MAX));
      EXPECT_TRUE(parts.FullyDecoded());
      EXPECT_EQ(parts.DecodedRows(), c.h);
      EXPECT_EQ(std::memcmp(parts.pixels, whole.pixels, count * 2), 0) << c.w;
      share = 1000;
      ASSERT_TRUE(parts.DecodeSomeRows(&share));  // nothing left to do
      EXPECT_EQ(share, 1000u);
    }
  }

  // Other types load whole.
  Bytes raw = Header("RBP5", 13, 2, 1);
  raw.insert(raw.end(), {1, 2, 3, 4});
  Write("raw.rbp", raw);
  CImage image;
  char name[64] = "raw.rbp";
  CArchiveReader reader;
  // The call for loading in parts also accepts types that cannot be split. They come back
  // complete, so the caller needs no separate path for them.
  ASSERT_EQ(image.LoadRbpInParts(name, folder_.c_str(), 0, &reader), 1u);
  EXPECT_TRUE(image.FullyDecoded());
  EXPECT_EQ(image.DecodedRows(), 1u);
  EXPECT_EQ(image.pixels[1], 0x0403);
}

// Damage the whole load refuses is found by the load in parts too: at once, or when the
// damaged rows are decoded, which frees the picture.
TEST_F(RbpLoaderTest, DamageFoundWhileDecodingInPartsFreesThePicture) {
  const Bytes jbp = FlatJbp(64, 48);
  // Counts the cuts that the first call accepts and that fail only during decoding.
  int foundLater = 0;
  for (std::size_t cut = 1; cut < jbp.size(); ++cut) {
    // The header states the shortened length, so header and file agree and the damage shows only
    // inside the JBP stream.
    Bytes file = Header("RBP7", 30, 64, 48, static_cast<std::uint32_t>(cut));
    file.insert(file.end(), jbp.begin(), jbp.begin() + static_cast<std::ptrdiff_t>(cut));
    Write("cut.rbp", file);
    CImage whole;
    const bool wholeLoads = Load(&whole, "cut.rbp") == 1;
    CImage parts;
    char name[64] = "cut.rbp";
    CArchiveReader reader;
    bool partsLoad = parts.LoadRbpInParts(name, folder_.c_str(), 1, &reader) == 1;
    // A cut may be refused by the load itself or only here, when the missing bytes are needed.
    // Both count as not loading, which is what the comparison with the whole load rests on.
    if (partsLoad && !parts.DecodeRowsUpTo(UINT32_MAX)) {
      ++foundLater;
      partsLoad = false;
      EXPECT_EQ(parts.pixels, nullptr);
      EXPECT_EQ(parts.format, kImageNone);
      // A freed picture reports that nothing is left to decode, so a loop that runs until
      // FullyDecoded ends after a failure too.
      EXPECT_TRUE(parts.FullyDecoded());
    }
    ASSERT_EQ(partsLoad, wholeLoads) << "cut at " << cut;
    // A cut that the whole load accepts must give identical pixels in parts. The size 64 is a
    // multiple of 16, but the image is compared at its own width in any case.
    if (wholeLoads) {
      EXPECT_EQ(std::memcmp(parts.pixels, whole.pixels, 64 * 48 * 2), 0);
    }
  }
  // Without this the test could pass with each damaged file refused at once, and the freeing
  // checked above would never have run.
  EXPECT_GT(foundLater, 0);  // the AC stream is only read row by row
}
