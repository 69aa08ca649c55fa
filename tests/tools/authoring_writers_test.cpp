// Layouts of the authoring writers. Their content is checked against the converter's readers in
// the converter's tests; here the bytes that a reader relies on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/crx_writer.h"
#include "tools/game_sound_writer.h"
#include "tools/lz_ring_encoder.h"
#include "tools/sample_game.h"
#include "tools/voice_dat_writer.h"
#include "tools/wave_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using namespace kestrel_tools;

// Reads four bytes, lowest first; at + 3 must lie inside the vector. The top byte is widened to
// unsigned before the shift, because as a promoted int it could run into the sign bit.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(RingLz, MatchFormsByLengthAndDistance) {
  struct Case {
    std::uint32_t length, distance;
    Bytes code;
  };
  // Length 19 at distance 1023 still takes two bytes, while length 20 takes three, with 20 - 4 =
  // 16 in the first. At 131 the code is 0x7F, then the length less 2 and the distance, each in 16
  // bits with the low byte first: 131 gives 129, 0. Length 3 at distance 300 takes this form too,
  // as 1, 0 and 0x2C, 0x01.
  const Case cases[] = {
      {2, 5, {0x85}},
      {3, 31, {0xBF}},
      {2, 200, {0x80, 200}},
      {4, 1, {0xC0, 0x01}},
      {19, 1023, {0xFF, 0xFF}},
      {20, 5, {0x10, 5, 0}},
      {130, 65535, {0x7E, 0xFF, 0xFF}},
      {131, 2, {0x7F, 129, 0, 2, 0}},
      {3, 300, {0x7F, 1, 0, 0x2C, 0x01}},
      {65537, 1, {0x7F, 0xFF, 0xFF, 1, 0}},
  };
  for (const Case& c : cases) {
    Bytes out;
    AppendLzMatch(out, c.length, c.distance);
    EXPECT_EQ(out, c.code) << c.length << "/" << c.distance;
  }
  Bytes out;
  // A match covers at least two bytes, and its distance must be from 1 to 65535, the most that 16
  // bits hold.
  EXPECT_THROW(AppendLzMatch(out, 1, 1), std::invalid_argument);
  EXPECT_THROW(AppendLzMatch(out, 4, 0), std::invalid_argument);
  EXPECT_THROW(AppendLzMatch(out, 4, 65536), std::invalid_argument);
}

TEST(RingLz, GroupsOfEightItemsBehindOneFlagByte) {
  // Nine distinct literals: a full group (flags 0xFF) and a second group of one.
  const Bytes input = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Bytes coded = EncodeRingLz(input);
  ASSERT_EQ(coded.size(), 11u);
  // A set flag bit marks a literal, counted from the lowest bit. The first group takes 1 + 8
  // bytes, so the second flag byte is at 9 with just bit 0 set.
  EXPECT_EQ(coded[0], 0xFF);
  EXPECT_EQ(coded[9], 0x01);
  EXPECT_EQ(coded[10], 9);
  // A run: one literal, then one long match reaching back one byte.
  const Bytes run = EncodeRingLz(Bytes(300, 7));
  // Flags 0x01 stand for a literal and then a match. The match covers the other 299 bytes: 299 - 2
  // = 297 = 0x0129, low byte first. At distance 1 it copies bytes it has itself just produced.
  EXPECT_EQ(run, (Bytes{0x01, 7, 0x7F, 0x29, 0x01, 1, 0}));
  // Matches never reach further back than allowed.
  LzEncodeOptions near;
  // The second half repeats the first at distance 8, beyond the 4 allowed, and the eight values
  // all differ, so no nearer match exists.
  near.maxDistance = 4;
  Bytes repeated;
  for (int i = 0; i < 8; ++i) repeated.push_back(static_cast<std::uint8_t>(i * 37));
  repeated.insert(repeated.end(), repeated.begin(), repeated.end());
  EXPECT_EQ(EncodeRingLz(repeated, near).size(), 16u + 2u);  // all literals
}

TEST(CrxWriter, HeaderAndPaletteOrderPerVersion) {
  CrxPicture p;
  p.width = 3;
  p.height = 2;
  p.kind = CrxPicture::Kind::kPalette;
  p.pixels = {0, 1, 2, 2, 1, 0};
  p.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  const Bytes v1 = WriteCrxV1(p);
  const Bytes v2 = WriteCrxV2(p);
  for (const Bytes* b : {&v1, &v2}) {
    EXPECT_EQ((*b)[8] | ((*b)[9] << 8), 3);
    EXPECT_EQ((*b)[10] | ((*b)[11] << 8), 2);
    EXPECT_EQ(Le32(*b, 16), 3u);
  }
  EXPECT_EQ(v1[12], 1);
  EXPECT_EQ(v2[12], 2);
  EXPECT_EQ(Bytes(v1.begin() + 20, v1.begin() + 23), (Bytes{30, 20, 10}));  // red first
  EXPECT_EQ(Bytes(v2.begin() + 20, v2.begin() + 23), (Bytes{10, 20, 30}));  // as given
  // Five pixels are left for a 3 x 2 picture; the writer must refuse them.
  p.pixels.pop_back();
  EXPECT_THROW(WriteCrxV2(p), std::invalid_argument);
}

TEST(CrxWriter, ChannelRunsOfARow) {
  // Five pixels of one channel value v: v, v, 4.
  const Bytes row = {9, 9, 9, 9, 9};
  EXPECT_EQ(FilterCrxRow(row.data(), nullptr, 5, 1, 4), (Bytes{4, 9, 9, 4}));
  const Bytes mixed = {1, 1, 2, 3, 3};
  // The leading 4 is the filter number passed in, not a count. A run is its value twice, then its
  // length less 1: the pair 1, 1 becomes 1, 1, 1, while the lone 2 is written once.
  EXPECT_EQ(FilterCrxRow(mixed.data(), nullptr, 5, 1, 4), (Bytes{4, 1, 1, 1, 2, 3, 3, 1}));
}

TEST(SoundWriters, HeaderVoiceArchiveAndWaveLayouts) {
  const Bytes header = GamePcmHeaderBytes(1000, 1, 7, 2, 44100);
  ASSERT_EQ(header.size(), 28u);
  EXPECT_EQ(Le32(header, 4), 1000u);
  EXPECT_EQ(header[8], 1);
  EXPECT_EQ(header[9], 7);
  EXPECT_EQ(header[14], 2);
  EXPECT_EQ(Le32(header, 16), 44100u);
  EXPECT_EQ(SignedToCode(0), 0);
  EXPECT_EQ(SignedToCode(1), 1);
  EXPECT_EQ(SignedToCode(-1), 2);
  // Positive n gets 2n - 1 and negative n gets -2n. A value as low as -40000 is held at 65534, the
  // code that this rule gives -32767.
  EXPECT_EQ(SignedToCode(-40000), 65534);

  const Bytes dat = WriteVoiceDat({{"a\\1.pcm", Bytes(5, 1)}, {"b.pcm", Bytes(3, 2)}});
  EXPECT_EQ(Le32(dat, 0), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&dat[4])), "a\\1.pcm");
  EXPECT_EQ(Le32(dat, 4 + 60), 4u + 128u);
  // An entry is 64 bytes, 60 for the name and 4 for an offset from the start of the file. Two
  // entries after the count end at 132, and the second sound follows the first one's 5 bytes, at
  // 137.
  EXPECT_EQ(Le32(dat, 4 + 64 + 60), 4u + 128u + 5u);
  EXPECT_EQ(dat.size(), 4u + 128u + 8u);
  EXPECT_THROW(WriteVoiceDat({{std::string(60, 'x'), {}}}), std::invalid_argument);

  WaveOptions odd;
  odd.oddChunkFirst = true;
  odd.dataBeforeFormat = true;
  const Bytes wave = WriteWave({1, -1, 3}, 1, 22050, odd);
  EXPECT_EQ(Le32(wave, 4), wave.size() - 8);
  EXPECT_EQ(std::memcmp(&wave[12], "junk", 4), 0);
  EXPECT_EQ(Le32(wave, 16), 3u);
  EXPECT_EQ(std::memcmp(&wave[24], "data", 4), 0);  // after 3 bytes and their pad byte
  EXPECT_EQ(Le32(wave, 28), 6u);
  // The data content, three 16-bit samples, fills bytes 32 to 37, so the next chunk starts at 38.
  EXPECT_EQ(std::memcmp(&wave[38], "fmt ", 4), 0);
}

TEST(SampleGame, BuildsTheSameInstallEveryTime) {
  char a[] = "/tmp/kestrel_sample_a_XXXXXX";
  char b[] = "/tmp/kestrel_sample_b_XXXXXX";
  const std::string first = mkdtemp(a);
  const std::string second = mkdtemp(b);
  SampleGameOptions options;
  options.extraPictures = 1;
  ASSERT_TRUE(BuildSampleGame(first, options));
  ASSERT_TRUE(BuildSampleGame(second, options));
  EXPECT_TRUE(fs::exists(first + "/STARDISC.EXE"));
  EXPECT_EQ(fs::file_size(first + "/STARDISC.EXE"), 0u);
  EXPECT_TRUE(fs::exists(first + "/AdvData/voice.dat"));
  EXPECT_TRUE(fs::exists(first + "/AdvData/GRP/extra/ex0000.crx"));
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(first)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string other = second + "/" + fs::relative(entry.path(), first).string();
    std::ifstream x(entry.path(), std::ios::binary);
    std::ifstream y(other, std::ios::binary);
    const Bytes bx((std::istreambuf_iterator<char>(x)), {});
    const Bytes by((std::istreambuf_iterator<char>(y)), {});
    // The two installs lie in different folders, so equal bytes also show that the target path
    // does not get into the files.
    EXPECT_EQ(bx, by) << entry.path();
  }
  EXPECT_EQ(files, static_cast<int>(SampleGameFiles(options).size()));
  fs::remove_all(first);
  fs::remove_all(second);
}

}  // namespace
