#include "converter/crx_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tools/crx_writer.h"
#include "tools/lz_ring_encoder.h"

namespace {

using kestrel_tools::CrxFilter;
using kestrel_tools::CrxPicture;
using Bytes = std::vector<BYTE>;

// A decoded bitmap, owned.
struct Bitmap {
  Bytes bytes;
  DWORD Width() const { return le::Read32(&bytes[18]); }
  DWORD Height() const { return le::Read32(&bytes[22]); }
  DWORD Bits() const { return le::Read16(&bytes[28]); }
  DWORD PixelOffset() const { return le::Read32(&bytes[10]); }
  DWORD ColoursUsed() const { return le::Read32(&bytes[46]); }
  // Picture row y (top first) with the given stride.
  const BYTE* Row(DWORD y, DWORD stride) const {
    return &bytes[PixelOffset() + (Height() - 1 - y) * stride];
  }
};

bool DecodeV2(const Bytes& file, Bitmap* out) {
  DWORD size = static_cast<DWORD>(file.size());
  BYTE* bmp = ReadCrxV2(file.data(), &size);
  if (bmp == nullptr) return false;
  out->bytes.assign(bmp, bmp + size);
  LocalFree(bmp);
  return true;
}

int DecodeV1(const Bytes& file, Bitmap* out, DWORD extraBlock = 0) {
  CrxHeader header;
  if (!ReadCrxHeader(file.data(), static_cast<DWORD>(file.size()), &header)) return -1;
  DWORD blockSize = CrxV1BitmapBlockSize(header);
  out->bytes.assign(blockSize + extraBlock, 0xEE);
  return ReadCrxV1(out->bytes.data(), file.data(), static_cast<DWORD>(out->bytes.size()),
                   static_cast<DWORD>(file.size()));
}

CrxPicture RandomPicture(CrxPicture::Kind kind, int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  CrxPicture picture;
  picture.kind = kind;
  picture.width = width;
  picture.height = height;
  const int paletteEntries = 7;
  picture.pixels.resize(static_cast<std::size_t>(width) * height * picture.BytesPerPixel());
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    // Mix runs (which exercise the run and match forms) with noise.
    const unsigned v =
        (rng() % 4 == 0) ? static_cast<unsigned>(rng()) : static_cast<unsigned>(i / 7);
    picture.pixels[i] =
        static_cast<BYTE>(kind == CrxPicture::Kind::kPalette ? v % paletteEntries : v);
  }
  if (kind == CrxPicture::Kind::kPalette) {
    for (int i = 0; i < paletteEntries * 3; ++i)
      picture.palette.push_back(static_cast<BYTE>(rng()));
  }
  return picture;
}

// Header plus palette plus the given payload bytes.
Bytes CrxFile(int width, int height, int version, std::int32_t colourType, const Bytes& palette,
              const Bytes& payload) {
  Bytes file(20, 0);
  le::Write16(&file[8], static_cast<uint16_t>(width));
  le::Write16(&file[10], static_cast<uint16_t>(height));
  le::Write16(&file[12], static_cast<uint16_t>(version));
  le::Write32(&file[16], static_cast<uint32_t>(colourType));
  file.insert(file.end(), palette.begin(), palette.end());
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

Bytes Deflate(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

// --- Writer and reader against each other -------------------------------------------------------

struct RoundTripCase {
  int version;
  CrxPicture::Kind kind;
  int width;
  int height;
  CrxFilter filter;
};

class CrxRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CrxRoundTrip, ReaderRestoresEveryPixel) {
  const RoundTripCase& c = GetParam();
  const CrxPicture picture = RandomPicture(c.kind, c.width, c.height, c.width * 131 + c.height);
  const Bytes file = c.version == 2 ? kestrel_tools::WriteCrxV2(picture, c.filter)
                                    : kestrel_tools::WriteCrxV1(picture);
  Bitmap bmp;
  if (c.version == 2) {
    ASSERT_TRUE(DecodeV2(file, &bmp));
  } else {
    ASSERT_EQ(DecodeV1(file, &bmp), 0);
  }
  ASSERT_EQ(bmp.Width(), static_cast<DWORD>(c.width));
  ASSERT_EQ(bmp.Height(), static_cast<DWORD>(c.height));
  const int p = picture.BytesPerPixel();
  const bool v1Palette = c.version == 1 && c.kind == CrxPicture::Kind::kPalette;
  const DWORD outBytesPerPixel = v1Palette ? 1 : (c.kind == CrxPicture::Kind::kRgba32 ? 4 : 3);
  ASSERT_EQ(bmp.Bits(), outBytesPerPixel * 8);
  // Version 1 writes packed rows, version 2 rows padded to 4 bytes.
  const DWORD stride =
      c.version == 1 ? c.width * outBytesPerPixel : ((c.width * outBytesPerPixel + 3) & ~3u);
  EXPECT_EQ(le::Read32(&bmp.bytes[2]), bmp.PixelOffset() + stride * c.height);
  for (int y = 0; y < c.height; ++y) {
    const BYTE* row = bmp.Row(y, stride);
    for (int x = 0; x < c.width; ++x) {
      const BYTE* want = &picture.pixels[(static_cast<std::size_t>(y) * c.width + x) * p];
      if (c.kind == CrxPicture::Kind::kPalette) {
        if (v1Palette) {
          ASSERT_EQ(row[x], want[0]) << x << "," << y;
        } else {
          const BYTE* entry = &picture.palette[want[0] * 3];
          ASSERT_EQ(0, std::memcmp(row + 3 * x, entry, 3)) << x << "," << y;
        }
      } else {
        ASSERT_EQ(0, std::memcmp(row + outBytesPerPixel * x, want, outBytesPerPixel))
            << x << "," << y;
      }
    }
  }
  if (v1Palette) {
    ASSERT_EQ(bmp.ColoursUsed(), picture.palette.size() / 3);
    for (std::size_t i = 0; i < picture.palette.size() / 3; ++i) {
      EXPECT_EQ(0, std::memcmp(&bmp.bytes[54 + 4 * i], &picture.palette[3 * i], 3));
      EXPECT_EQ(bmp.bytes[54 + 4 * i + 3], 0);
    }
  }
}

using K = CrxPicture::Kind;

std::string RoundTripCaseName(const ::testing::TestParamInfo<RoundTripCase>& info) {
  const RoundTripCase& c = info.param;
  const char* kind = c.kind == K::kRgb24 ? "Rgb24" : c.kind == K::kRgba32 ? "Rgba32" : "Palette";
  return "V" + std::to_string(c.version) + kind + "_" + std::to_string(c.width) + "x" +
         std::to_string(c.height) + "_Filter" + std::to_string(static_cast<int>(c.filter));
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, CrxRoundTrip,
    ::testing::Values(RoundTripCase{2, K::kRgb24, 13, 9, CrxFilter::kLeft},
                      // Left filter rows a word at a time: the last pixel and rows of one or
                      // two pixels take the byte loop.
                      RoundTripCase{2, K::kRgb24, 1, 3, CrxFilter::kLeft},
                      RoundTripCase{2, K::kRgb24, 2, 3, CrxFilter::kLeft},
                      RoundTripCase{2, K::kRgba32, 9, 4, CrxFilter::kLeft},
                      RoundTripCase{2, K::kRgb24, 13, 9, CrxFilter::kUp},
                      RoundTripCase{2, K::kRgb24, 13, 9, CrxFilter::kUpLeft},
                      RoundTripCase{2, K::kRgb24, 13, 9, CrxFilter::kUpRight},
                      RoundTripCase{2, K::kRgb24, 13, 9, CrxFilter::kChannelRuns},
                      RoundTripCase{2, K::kRgb24, 5, 11, CrxFilter::kCycle},
                      RoundTripCase{2, K::kRgb24, 1, 1, CrxFilter::kChannelRuns},
                      RoundTripCase{2, K::kRgba32, 7, 10, CrxFilter::kCycle},
                      RoundTripCase{2, K::kRgba32, 600, 3, CrxFilter::kChannelRuns},
                      RoundTripCase{2, K::kRgba32, 9, 6, CrxFilter::kUpRight},
                      RoundTripCase{2, K::kPalette, 5, 4, CrxFilter::kCycle},
                      RoundTripCase{2, K::kPalette, 1, 1, CrxFilter::kCycle},
                      RoundTripCase{1, K::kRgb24, 13, 9, CrxFilter::kCycle},
                      RoundTripCase{1, K::kRgb24, 301, 40, CrxFilter::kCycle},
                      RoundTripCase{1, K::kPalette, 7, 5, CrxFilter::kCycle},
                      RoundTripCase{1, K::kPalette, 1, 1, CrxFilter::kCycle}),
    RoundTripCaseName);

// A version-1 row wider than the 64 KiB ring still decodes (the ring is not the row buffer).
TEST(CrxV1, RowWiderThanTheRing) {
  CrxPicture picture = RandomPicture(K::kRgb24, 22000, 2, 5);
  Bitmap bmp;
  ASSERT_EQ(DecodeV1(kestrel_tools::WriteCrxV1(picture), &bmp), 0);
  EXPECT_EQ(0, std::memcmp(bmp.Row(1, 66000), &picture.pixels[66000], 66000));
}

// --- Byte vectors of the format ----------------------------------------------------------------

TEST(CrxV2, AlphaIsStoredInvertedInFront) {
  // One 32-bit pixel stored as (0, 10, 20, 30), filter 0.
  const Bytes file = CrxFile(1, 1, 2, 1, {}, Deflate({0, 0, 10, 20, 30}));
  Bitmap bmp;
  ASSERT_TRUE(DecodeV2(file, &bmp));
  EXPECT_EQ(bmp.Bits(), 32u);
  EXPECT_EQ(Bytes(bmp.bytes.begin() + 54, bmp.bytes.end()), (Bytes{10, 20, 30, 255}));
}

TEST(CrxV2, ChannelRunCodes) {
  struct Case {
    const char* what;
    int width;
    Bytes channel0;   // codes of byte 0 of every pixel; bytes 1 and 2 are all zero (v, v, n)
    Bytes expected0;  // byte 0 of the pixels
  };
  const Case cases[] = {
      {"run of five", 5, {7, 7, 4}, {7, 7, 7, 7, 7}},
      {"run of none then a new value", 3, {7, 7, 0, 9, 8}, {7, 9, 8}},
      {"count clipped at the row end", 3, {7, 7, 200}, {7, 7, 7}},
      {"distinct values", 3, {1, 2, 3}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    Bytes raw{4};
    raw.insert(raw.end(), c.channel0.begin(), c.channel0.end());
    for (int channel = 1; channel < 3; ++channel) {
      raw.insert(raw.end(), {0, 0, static_cast<BYTE>(c.width - 1)});
    }
    // The next row's filter byte follows the last channel's codes.
    raw.insert(raw.end(), {1});
    raw.insert(raw.end(), static_cast<std::size_t>(c.width) * 3, 1);
    Bitmap bmp;
    ASSERT_TRUE(DecodeV2(CrxFile(c.width, 2, 2, 0, {}, Deflate(raw)), &bmp)) << c.what;
    const DWORD stride = (c.width * 3 + 3) & ~3u;
    for (int x = 0; x < c.width; ++x) {
      EXPECT_EQ(bmp.Row(0, stride)[3 * x], c.expected0[x]) << c.what << " x=" << x;
      EXPECT_EQ(bmp.Row(0, stride)[3 * x + 1], 0) << c.what;
      EXPECT_EQ(bmp.Row(1, stride)[3 * x], static_cast<BYTE>(c.expected0[x] + 1)) << c.what;
    }
  }
}

TEST(CrxV2, PaletteRowsArePaddedAndEntriesKeepFileOrder) {
  // 5 pixels wide: input rows of 8 index bytes, the last 3 unused (here out of range on purpose).
  const Bytes palette{1, 2, 3, 4, 5, 6};
  const Bytes raw{0, 1, 1, 0, 1, 99, 99, 99};
  Bitmap bmp;
  ASSERT_TRUE(DecodeV2(CrxFile(5, 1, 2, 2, palette, Deflate(raw)), &bmp));
  EXPECT_EQ(bmp.Bits(), 24u);
  EXPECT_EQ(Bytes(bmp.bytes.begin() + 54, bmp.bytes.begin() + 54 + 15),
            (Bytes{1, 2, 3, 4, 5, 6, 4, 5, 6, 1, 2, 3, 4, 5, 6}));
}

TEST(CrxV1, PaletteEntriesSwapRedAndBlueAndRowsArePacked) {
  // Seven literal indexes in one group of eight items: exactly one row of 7 bytes.
  const Bytes palette{10, 20, 30, 40, 50, 60};
  const Bytes payload{0x7F, 0, 1, 0, 1, 1, 0, 1};
  Bitmap bmp;
  ASSERT_EQ(DecodeV1(CrxFile(7, 1, 1, 2, palette, payload), &bmp), 0);
  EXPECT_EQ(bmp.Bits(), 8u);
  EXPECT_EQ(le::Read32(&bmp.bytes[2]), 7u + 8 + 54);  // file size
  EXPECT_EQ(bmp.PixelOffset(), 8u + 54);
  EXPECT_EQ(Bytes(bmp.bytes.begin() + 54, bmp.bytes.begin() + 62),
            (Bytes{30, 20, 10, 0, 60, 50, 40, 0}));
  EXPECT_EQ(Bytes(bmp.bytes.begin() + 62, bmp.bytes.begin() + 69), (Bytes{0, 1, 0, 1, 1, 0, 1}));
}

TEST(CrxV1, MatchForms) {
  struct Case {
    const char* what;
    Bytes items;  // after a flag byte
    BYTE flags;
    Bytes expected;
  };
  const Case cases[] = {
      // literals 1 2 3, then 0x80 with low bits 0: distance from the next byte (3), length 2
      {"short form, distance in next byte", {1, 2, 3, 0x80, 3}, 0x07, {1, 2, 3, 1, 2}},
      {"short form, distance in code", {1, 2, 3, 0xA2}, 0x07, {1, 2, 3, 2, 3, 2}},
      {"10-bit distance form, overlapping", {5, 0xC0, 1}, 0x01, {5, 5, 5, 5, 5}},
      {"16-bit distance form", {5, 6, 0x00, 2, 0}, 0x03, {5, 6, 5, 6, 5, 6}},
      {"long form", {5, 6, 0x7F, 2, 0, 2, 0}, 0x03, {5, 6, 5, 6, 5, 6}},
      // Reaching two bytes before the picture: the ring's zeros, then the picture's own bytes.
      {"match reaching before the picture", {7, 0xC0, 3}, 0x01, {7, 0, 0, 7, 0}},
  };
  for (const Case& c : cases) {
    Bytes payload{c.flags};
    payload.insert(payload.end(), c.items.begin(), c.items.end());
    Bitmap bmp;
    const int width = static_cast<int>(c.expected.size());
    // A 24-bit picture would need multiples of 3; a palette of 256 grey entries takes bytes as is.
    Bytes palette(256 * 3, 0);
    ASSERT_EQ(DecodeV1(CrxFile(width, 1, 1, 256, palette, payload), &bmp), 0) << c.what;
    EXPECT_EQ(Bytes(bmp.bytes.begin() + 54 + 1024, bmp.bytes.begin() + 54 + 1024 + width),
              c.expected)
        << c.what;
  }
}

// Distance 0 names the ring position about to be written: the byte written a whole ring
// (65536 bytes) before.
TEST(CrxV1, DistanceZeroReachesAWholeRingBack) {
  constexpr int kRing = 65536;
  Bytes payload;
  for (int i = 0; i < kRing; ++i) {
    if (i % 8 == 0) payload.push_back(0xFF);  // eight literals
    payload.push_back(static_cast<BYTE>(i * 7 + 3));
  }
  payload.push_back(0x00);                      // a match
  payload.insert(payload.end(), {0x80, 0x00});  // length 2, distance from the next byte: 0
  // Two rows of 32769 index bytes: the match's bytes end the second row.
  constexpr DWORD kWidth = kRing / 2 + 1;
  Bitmap bmp;
  ASSERT_EQ(DecodeV1(CrxFile(kWidth, 2, 1, 256, Bytes(256 * 3, 0), payload), &bmp), 0);
  EXPECT_EQ(bmp.Row(1, kWidth)[kWidth - 2], 3);
  EXPECT_EQ(bmp.Row(1, kWidth)[kWidth - 1], 10);
  EXPECT_EQ(bmp.Row(0, kWidth)[1], 10);
}

TEST(CrxV1, RingIsClearedForEveryPicture) {
  // A picture made of one match reaching before its own first byte reads zeros, whatever the
  // picture decoded before it left behind.
  Bitmap first;
  CrxPicture noisy = RandomPicture(K::kRgb24, 64, 64, 9);
  ASSERT_EQ(DecodeV1(kestrel_tools::WriteCrxV1(noisy), &first), 0);
  Bitmap second;
  ASSERT_EQ(DecodeV1(CrxFile(2, 1, 1, 0, {}, Bytes{0x00, 0x02, 0x00, 0x01}), &second), 0);
  EXPECT_EQ(Bytes(second.bytes.begin() + 54, second.bytes.begin() + 60), Bytes(6, 0));
}

// --- Damaged files -----------------------------------------------------------------------------

TEST(CrxV2, DamagedFilesAreRefused) {
  const CrxPicture picture = RandomPicture(K::kRgba32, 9, 7, 3);
  const Bytes good = kestrel_tools::WriteCrxV2(picture);
  struct Case {
    const char* what;
    Bytes file;
  };
  std::vector<Case> cases;
  cases.push_back({"header only", Bytes(good.begin(), good.begin() + 20)});
  cases.push_back({"shorter than the header", Bytes(good.begin(), good.begin() + 12)});
  cases.push_back({"truncated zlib stream", Bytes(good.begin(), good.end() - 6)});
  cases.push_back({"zlib check value missing", Bytes(good.begin(), good.end() - 4)});
  Bytes wrongCheck = good;
  wrongCheck.back() ^= 0x01;
  cases.push_back({"zlib check value wrong", wrongCheck});
  for (std::size_t cut : {good.size() / 2, std::size_t{24}}) {
    cases.push_back({"zlib stream cut short", Bytes(good.begin(), good.begin() + cut)});
  }
  cases.push_back({"unknown filter byte", CrxFile(2, 1, 2, 0, {}, Deflate({5, 1, 2, 3, 4, 5, 6}))});
  cases.push_back({"rows missing", CrxFile(2, 3, 2, 0, {}, Deflate({0, 1, 2, 3, 4, 5, 6}))});
  cases.push_back({"run codes cut short", CrxFile(4, 1, 2, 0, {}, Deflate({4, 1, 1}))});
  cases.push_back({"palette index outside the palette",
                   CrxFile(2, 1, 2, 2, Bytes(6, 1), Deflate({0, 2, 0, 0}))});
  cases.push_back({"palette past the end of the file", CrxFile(2, 1, 2, 200, Bytes(6, 1), {})});
  cases.push_back({"palette larger than 256 entries",
                   CrxFile(1, 1, 2, 300, Bytes(900, 1), Deflate({0, 0, 0, 0}))});
  cases.push_back({"negative colour type", CrxFile(1, 1, 2, -5, {}, Deflate({0, 0, 0, 0}))});
  cases.push_back({"zero width", CrxFile(0, 4, 2, 0, {}, Deflate({0}))});
  // 65535 x 65535 x 4 does not fit 32 bits: refused before anything that large is reserved.
  cases.push_back({"size product overflows", CrxFile(65535, 65535, 2, 1, {}, Deflate({0}))});
  for (const Case& c : cases) {
    DWORD size = static_cast<DWORD>(c.file.size());
    BYTE* bmp = ReadCrxV2(c.file.data(), &size);
    EXPECT_EQ(bmp, nullptr) << c.what;
    LocalFree(bmp);
  }
}

// A few damaged bytes that claim a huge picture never make the reader reserve its memory: the
// inflate buffer is bounded by what the file's stream could inflate to.
TEST(CrxV2, InflateBufferIsBoundedByTheStream) {
  const Bytes tiny = CrxFile(8000, 8000, 2, 0, {}, Deflate({0, 1, 2, 3}));
  CrxHeader header;
  ASSERT_TRUE(ReadCrxHeader(tiny.data(), static_cast<DWORD>(tiny.size()), &header));
  EXPECT_LT(CrxV2InflateCapacity(header, static_cast<DWORD>(tiny.size())), 64u * 1024);
  DWORD size = static_cast<DWORD>(tiny.size());
  EXPECT_EQ(ReadCrxV2(tiny.data(), &size), nullptr);

  // A stream long enough to fill the rows gets the whole buffer of rows and slack.
  const std::uint64_t rows = 8001ULL * 24000 + 1048576;
  EXPECT_EQ(CrxV2InflateCapacity(header, 1u << 30), rows);
}

// A version-1 file too short to code its rows is refused before the caller reserves the block;
// one that codes them with nothing but the longest matches still decodes.
TEST(CrxV1, InputTooShortForItsRowsIsRefusedUpFront) {
  const Bytes tiny = CrxFile(16000, 10000, 1, 0, {}, Bytes{0x01, 7});
  CrxHeader header;
  ASSERT_TRUE(ReadCrxHeader(tiny.data(), static_cast<DWORD>(tiny.size()), &header));
  EXPECT_FALSE(CrxV1InputCanFill(header, static_cast<DWORD>(tiny.size())));

  // 65535 x 8 palette pixels: a literal, then eight matches of 65537 bytes at distance 1.
  Bytes code{0x01, 0x00};
  const Bytes longMatch{0x7F, 0xFF, 0xFF, 0x01, 0x00};
  for (int m = 0; m < 8; ++m) {
    if (m == 7) code.push_back(0x00);  // the flag byte of the eighth match
    code.insert(code.end(), longMatch.begin(), longMatch.end());
  }
  const Bytes dense = CrxFile(65535, 8, 1, 2, Bytes{1, 2, 3, 4, 5, 6}, code);
  ASSERT_TRUE(ReadCrxHeader(dense.data(), static_cast<DWORD>(dense.size()), &header));
  EXPECT_TRUE(CrxV1InputCanFill(header, static_cast<DWORD>(dense.size())));
  Bitmap bmp;
  ASSERT_EQ(DecodeV1(dense, &bmp), 0);
  EXPECT_EQ(bmp.Row(7, 65535)[65534], 0);
}

TEST(CrxV1, DamagedFilesAreRefused) {
  const CrxPicture picture = RandomPicture(K::kRgb24, 9, 7, 3);
  const Bytes good = kestrel_tools::WriteCrxV1(picture);
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"input ends before the last row", Bytes(good.begin(), good.end() - 3)},
      {"match cut after its code", CrxFile(4, 1, 1, 0, {}, Bytes{0x00, 0x05})},
      {"long match cut", CrxFile(4, 1, 1, 0, {}, Bytes{0x00, 0x7F, 1, 0})},
      {"index outside the palette", CrxFile(1, 1, 1, 2, Bytes(6, 0), Bytes{0x01, 2})},
      {"palette past the end", CrxFile(1, 1, 1, 200, Bytes(6, 0), {})},
      {"zero height", CrxFile(4, 0, 1, 0, {}, Bytes{0xFF, 1, 1, 1})},
  };
  for (const Case& c : cases) {
    Bitmap bmp;
    EXPECT_EQ(DecodeV1(c.file, &bmp), -1) << c.what;
  }
  // The caller's block must hold the whole bitmap.
  CrxHeader header;
  ASSERT_TRUE(ReadCrxHeader(good.data(), static_cast<DWORD>(good.size()), &header));
  Bytes small(CrxV1BitmapBlockSize(header) - 1);
  EXPECT_EQ(ReadCrxV1(small.data(), good.data(), static_cast<DWORD>(small.size()),
                      static_cast<DWORD>(good.size())),
            -1);
}

}  // namespace
