#include "converter/lzss_packer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "player/system/lzss.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes Pack(const Bytes& input) { return LzssEncode(input.data(), input.size()); }

Bytes Unpack(const Bytes& packed, size_t size) {
  // A guard area past the output catches a decoder or a stream that writes too far.
  Bytes out(size + 64, 0xA5);
  uint32_t n = LzssDecode(out.data(), packed.data(), static_cast<uint32_t>(size),
                          static_cast<uint32_t>(packed.size()));
  EXPECT_EQ(n, size);
  for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "written past the end";
  out.resize(size);
  return out;
}

struct ExactCase {
  const char* name;
  Bytes input;
  Bytes packed;
};

TEST(LzssPackerTest, ProducesTheExactStream) {
  Bytes distinct8 = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes aThenB = {'a'};
  aThenB.insert(aThenB.end(), 18, 'b');
  // "XYZ" follows both "XYZa" and "XYZb": two matches of 3; the one found first on the tree path
  // (the older position 2031) is coded.
  const std::string xyz = "XYZaXYZbXYZc";
  // A 17-byte string three times: the second copy matches position 2031 in full and takes its
  // place in the tree, so the third copy is coded from the newer position 0.
  std::string letters;
  for (int i = 0; i < 3; ++i) letters += "ABCDEFGHIJKLMNOPQ";
  Bytes lettersPacked = {0xFF, 'A', 'B', 'C', 'D', 'E', 'F',  'G', 'H',  0xFF, 'I',  'J',
                         'K',  'L', 'M', 'N', 'O', 'P', 0x01, 'Q', 0xEF, 0x7F, 0x00, 0x0F};
  // Nine distinct bytes: eight literals fill the first group, the ninth opens a second one.
  Bytes nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const ExactCase cases[] = {
      {"one byte", {0x41}, {0x01, 0x41}},
      {"three distinct", {7, 8, 9}, {0x07, 7, 8, 9}},
      {"eight distinct", distinct8, {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"nine distinct", nine, {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x01, 9}},
      // The first 'b' is a literal; the next 17 copy it from ring position 2032 (overlapping).
      {"a then 18 b", aThenB, {0x03, 0x61, 0x62, 0xF0, 0x7F}},
      // Matches into the zero-filled ring: 17 from position 2014, then 17 and 6.
      {"40 zeros", Bytes(40, 0), {0x00, 0xDE, 0x7F, 0xFF, 0x7F, 0x10, 0x04}},
      {"equal matches",
       Bytes(xyz.begin(), xyz.end()),
       {0xAF, 'X', 'Y', 'Z', 'a', 0xEF, 0x71, 'b', 0xEF, 0x71, 'c'}},
      {"full match replaces the older node", Bytes(letters.begin(), letters.end()), lettersPacked},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pack(c.input), c.packed);
    EXPECT_EQ(Unpack(c.packed, c.input.size()), c.input);
  }
}

TEST(LzssPackerTest, EightDistinctItemsFillOneGroupForEveryLength) {
  for (size_t n = 1; n <= 8; ++n) {
    Bytes input;
    for (size_t i = 0; i < n; ++i) input.push_back(static_cast<BYTE>(0x30 + 7 * i));
    Bytes packed = Pack(input);
    ASSERT_EQ(packed.size(), n + 1);
    EXPECT_EQ(packed[0], (1u << n) - 1);
  }
}

TEST(LzssPackerTest, RefusesEmptyInputAndShortOutput) {
  BYTE out[16];
  BYTE in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(LzssEncode(out, sizeof(out), in, 0), -1);
  EXPECT_TRUE(LzssEncode(in, 0).empty());
  // Eight literals need nine bytes: an output of eight is refused, nothing past it is written.
  BYTE small[9] = {};
  small[8] = 0x5A;
  EXPECT_EQ(LzssEncode(small, 8, in, sizeof(in)), -1);
  EXPECT_EQ(small[8], 0x5A);
  EXPECT_EQ(LzssEncode(out, 9, in, sizeof(in)), 9);
}

// Data shaped like what the converter packs: script text, alpha planes (long runs with soft
// edges), noise (incompressible) and long repeats that exercise the tree's replacement of equal
// strings and ring wrap-around.
Bytes MakeData(int kind, size_t size, std::mt19937& rng) {
  Bytes d(size);
  switch (kind) {
    case 0:
      for (BYTE& b : d) b = static_cast<BYTE>(rng());
      break;
    case 1: {
      static const char* words[] = {"\x82\xa0\x82\xa2", "msg ", "wait", "\r\n", "choice",
                                    "\x83\x4a\x83\x58", "001",  "bg_",  "end"};
      size_t i = 0;
      while (i < size) {
        const char* w = words[rng() % 9];
        for (; *w && i < size; ++w) d[i++] = static_cast<BYTE>(*w);
      }
      break;
    }
    case 2: {
      size_t i = 0;
      while (i < size) {
        BYTE v = rng() % 3 == 0 ? 0 : (rng() % 2 ? 255 : static_cast<BYTE>(rng() | 3));
        size_t run = 1 + rng() % 300;
        for (size_t k = 0; k < run && i < size; ++k) d[i++] = v;
      }
      break;
    }
    default:
      for (size_t i = 0; i < size; ++i) d[i] = static_cast<BYTE>((i % 2500) * 7 / 3 + (i / 5000));
      break;
  }
  return d;
}

TEST(LzssPackerTest, RandomDataRoundTripsThroughTheDecoder) {
  std::mt19937 rng(20240601);
  const size_t sizes[] = {1, 2, 16, 17, 18, 2030, 2048, 2049, 5000, 70000};
  for (int kind = 0; kind < 4; ++kind) {
    for (size_t size : sizes) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " size " << size);
      Bytes input = MakeData(kind, size, rng);
      Bytes packed = Pack(input);
      ASSERT_FALSE(packed.empty());
      EXPECT_LE(packed.size(), LzssMaxPackedSize(size));
      EXPECT_EQ(Unpack(packed, size), input);
      // The packer is deterministic: the data set must come out the same every run.
      EXPECT_EQ(Pack(input), packed);
    }
  }
}

TEST(LzssPackerTest, CompressesWhatRepeats) {
  std::mt19937 rng(7);
  Bytes plane = MakeData(2, 100000, rng);
  EXPECT_LT(Pack(plane).size(), plane.size() / 5);
}

}  // namespace
