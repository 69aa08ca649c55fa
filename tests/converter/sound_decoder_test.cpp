/*
 * Checks the decoding of the game's own sounds stage by stage: the codec table, one block's codes
 * and transform, the cross-fade between blocks, the LZ stage and the header. A coded block is 8192
 * bytes, 2048 two-byte codes for the cosines and as many for the sines, and adds 4064 samples to
 * the output. The fixture fills the shared codec table and then initialises the tables, in that
 * order, before each of its tests. Expected values come from a double-precision sum, from hand
 * calculation, or from round trips through the authoring tool's encoders. The header checks use no
 * codec table and stand outside the fixture.
 */
#include "converter/sound_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "converter/bmp_image.h"
#include "converter/conv_resources.h"
#include "converter/game_pcm.h"
#include "tools/game_sound_writer.h"
#include "tools/lz_ring_encoder.h"

namespace {

using Bytes = std::vector<BYTE>;
// Scale of each band of 256 coefficients, picked by k >> 8: coefficient 300 lies in band 1 (2048),
// coefficient 1800 in band 7 (16384).
constexpr int kScales[8] = {2048, 2048, 2048, 4096, 4096, 4096, 8192, 16384};

class SoundDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD size = 0;
    const BYTE* table = LoadBinaryResource(kResourceIdCodecTable, &size);
    // The size is checked before the copy, which would otherwise overrun the decoder's table or
    // leave part of it unset. A fatal failure here also keeps the test body from running.
    ASSERT_EQ(size, kSoundCodecTableSize);
    std::memcpy(GetSoundCodecTable(), table, size);
    InitSoundCodecTables();
  }

  // Decodes to 16-bit samples; dataSize counts bytes, so 8128 gives 4064 samples. The check inside
  // is an EXPECT because a function that returns a value cannot use ASSERT.
  static std::vector<int> Decode(const Bytes& coded, DWORD dataSize) {
    Bytes pcm(dataSize + 2, 0);
    EXPECT_TRUE(
        DecodeSoundBlocks(pcm.data(), coded.data(), static_cast<DWORD>(coded.size()), dataSize));
    std::vector<int> samples(dataSize / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::int16_t>(le::Read16(&pcm[2 * i]));
    }
    return samples;
  }

  // Odd codes are positive and even ones negative, so small magnitudes get small codes: 1, 2, 3, 4
  // stand for 1, -1, 2, -2. The tests pass it codes of magnitudes up to 100.
  static int SignedOf(std::uint16_t code) {
    if (code == 0) return 0;
    return (code & 1) ? (code + 1) / 2 : -(code / 2);
  }
};

TEST_F(SoundDecoderTest, CodecTableFollowsItsFormula) {
  DWORD size = 0;
  const BYTE* table = LoadBinaryResource(kResourceIdCodecTable, &size);
  // Entries are little-endian 32-bit integers, so entry i starts at byte 4 * i.
  auto value = [&](int i) { return static_cast<std::int32_t>(le::Read32(table + 4 * i)); };
  for (int i = 0; i < 8; ++i) EXPECT_EQ(value(i), kScales[i]);
  EXPECT_EQ(value(80), 0);
  struct Pair {
    int k, c, s;
  };
  // From entry 81 on come cosine and sine pairs, 4096 steps to the circle, scaled by 4096 and cut
  // toward zero. An eighth of a turn (k = 512) gives 2896.3, stored as 2896; k = 1 gives 4095.995
  // and 6.28, stored as 4095 and 6. Pair 4096 repeats pair 0, closing the circle.
  for (const Pair& p :
       {Pair{0, 4096, 0}, Pair{1024, 0, 4096}, Pair{2048, -4096, 0}, Pair{3072, 0, -4096},
        Pair{4096, 4096, 0}, Pair{512, 2896, 2896}, Pair{1, 4095, 6}}) {
    EXPECT_EQ(value(81 + 2 * p.k), p.c) << p.k;
    EXPECT_EQ(value(82 + 2 * p.k), p.s) << p.k;
  }
  EXPECT_EQ(value(size / 4 - 1), -1);
}

// The fixed-point transform against a double-precision evaluation of the same sum.
TEST_F(SoundDecoderTest, BlockMatchesTheFormulaWithinAFewLevels) {
  // The sequence of mt19937 is fixed by the C++ standard, so this seed picks the same coefficients
  // with every library.
  std::mt19937 rng(17);
  std::vector<std::uint16_t> c1(2048, 0);
  std::vector<std::uint16_t> c2(2048, 0);
  std::vector<int> used;
  while (used.size() < 48) {
    const int k = static_cast<int>(rng() % 2048);
    if (c1[k] != 0) continue;
    used.push_back(k);
    // Setting the low bit makes the value odd and so never zero (-100 becomes -99). The test above
    // relies on that: a nonzero c1[k] marks k as taken, which keeps the 48 indices distinct.
    c1[k] = kestrel_tools::SignedToCode((static_cast<int>(rng() % 200) - 100) | 1);
    c2[k] = kestrel_tools::SignedToCode(static_cast<int>(rng() % 200) - 100);
  }
  const std::vector<int> got = Decode(kestrel_tools::PackSoundBlock(c1, c2), 4064 * 2);
  const double pi = std::acos(-1.0);
  int worst = 0;
  double peak = 0;
  for (int n = 0; n < 4064; ++n) {
    double sum = 0;
    for (int k : used) {
      const double a = SignedOf(c1[k]) * static_cast<double>(kScales[k >> 8]);
      const double b = SignedOf(c2[k]) * static_cast<double>(kScales[k >> 8]);
      sum += a * std::cos(2 * pi * k * n / 4096.0) + b * std::sin(2 * pi * k * n / 4096.0);
    }
    // The same last steps as the decoder's output: divide by 1024, drop the fraction toward zero,
    // and clip to 16 bits.
    const double want = std::clamp(std::trunc(sum / 1024.0), -32768.0, 32767.0);
    worst = std::max(worst, static_cast<int>(std::abs(got[n] - want)));
    peak = std::max(peak, std::abs(want));
  }
  // The truncated twiddles of the table cost a fraction of a percent; anything structural (a
  // wrong sign, index or scale) costs thousands.
  ASSERT_GT(peak, 1000);
  // The tolerance grows with the loudest sample: a peak of 10000 allows 54 levels. The peak check
  // before it keeps a nearly silent block from passing without proving anything.
  EXPECT_LE(worst, 4 + peak / 200);
}

TEST_F(SoundDecoderTest, SilenceAndASingleCoefficient) {
  const std::vector<std::uint16_t> zero(2048, 0);
  for (int v : Decode(kestrel_tools::PackSoundBlock(zero, zero), 4064 * 2)) ASSERT_EQ(v, 0);

  std::vector<std::uint16_t> c1(2048, 0);
  c1[5] = 1;  // signed 1, band 0 scale 2048
  const std::vector<int> y = Decode(kestrel_tools::PackSoundBlock(c1, zero), 4064 * 2);
  // At n = 0 the cosine is 1, so the sample is 1 * 2048 / 1024 = 2.
  EXPECT_EQ(y[0], 2);
  const double pi = std::acos(-1.0);
  for (int n = 0; n < 4064; n += 37) {
    EXPECT_NEAR(y[n], std::trunc(2048 * std::cos(2 * pi * 5 * n / 4096.0) / 1024), 1) << n;
  }
}

TEST_F(SoundDecoderTest, SignedCodesIncludingTheMostNegative) {
  std::vector<std::uint16_t> c1(2048, 0);
  std::vector<std::uint16_t> c2(2048, 0);
  // An odd code maps to (code + 1) / 2, here 32768, one more than 16 bits can hold; the expected
  // coefficient is therefore -32768. Code 65534 is the ordinary even case, -(65534 / 2).
  c1[0] = 65535;  // -32768
  c1[1] = 65534;  // -32767
  c1[2] = 3;      // 2
  c2[0] = 4;      // -2
  c1[300] = 1;    // band 1: 2048; c1[1800] lies in band 7: 16384
  c1[1800] = 1;
  const Bytes block = kestrel_tools::PackSoundBlock(c1, c2);
  std::vector<std::int64_t> a(4096, 0);
  std::vector<std::int64_t> b(4096, 0);
  // The unpacked coefficients are read directly because the samples would hide them: -32768 * 2048
  // / 1024 is -65536, which a 16-bit sample cannot show.
  UnpackSoundBlock(block.data(), a.data(), b.data());
  EXPECT_EQ(a[0], -32768LL * 2048);
  EXPECT_EQ(a[1], -32767LL * 2048);
  EXPECT_EQ(a[2], 2LL * 2048);
  EXPECT_EQ(b[0], -2LL * 2048);
  EXPECT_EQ(a[300], 2048);
  EXPECT_EQ(a[1800], 16384);
}

TEST_F(SoundDecoderTest, BlocksOverlapAndCrossFade) {
  // Block 0 a constant 400 (coefficient 0: A = 400 * 1024), block 1 a constant -800.
  std::vector<std::uint16_t> zero(2048, 0);
  std::vector<std::uint16_t> first(2048, 0);
  std::vector<std::uint16_t> second(2048, 0);
  first[0] = kestrel_tools::SignedToCode(200);    // 200 * 2048 / 1024 = 400
  second[0] = kestrel_tools::SignedToCode(-400);  // -800
  Bytes coded = kestrel_tools::PackSoundBlock(first, zero);
  const Bytes block1 = kestrel_tools::PackSoundBlock(second, zero);
  coded.insert(coded.end(), block1.begin(), block1.end());

  // 8128 bytes are exactly one block's 4064 samples: the second block is not needed.
  Bytes one(8128, 0xAA);
  // The buffer was filled with 0xAA, so finding 400 in its last two bytes shows that the block was
  // written right to its end.
  ASSERT_TRUE(DecodeSoundBlocks(one.data(), coded.data(), 8192, 8128));
  EXPECT_EQ(static_cast<std::int16_t>(le::Read16(&one[8126])), 400);

  // 8192 bytes are 4096 samples, 32 more than one block's step. Those 32 are mixed as ((32 - i) *
  // previous + i * next) / 32.
  const std::vector<int> y = Decode(coded, 8192);
  EXPECT_EQ(y[4063], 400);
  EXPECT_EQ(y[4064], 400);  // weight 32 on the previous sample
  // 11600 / 32 is 362.5 and integer division makes it 362; at i = 31, -24400 / 32 becomes -762.
  // Both round toward zero.
  EXPECT_EQ(y[4064 + 1], (31 * 400 + 1 * -800) / 32);
  EXPECT_EQ(y[4064 + 31], (1 * 400 + 31 * -800) / 32);
  EXPECT_EQ(y[4095], (1 * 400 + 31 * -800) / 32);  // the block's last sample is still fading

  // 8192 bytes need the second block: one block of coded data is not enough.
  Bytes pcm(8192);
  EXPECT_FALSE(DecodeSoundBlocks(pcm.data(), coded.data(), 8192, 8192));
}

// Estimates a tone's pitch from the sign changes of its first channel, two to a cycle: 880 changes
// in one second give 440 Hz. Samples are interleaved, so stepping by the channel count stays on
// one channel. Zero counts as positive, and the input must hold at least one frame.
double ZeroCrossingFrequency(const std::vector<int>& samples, int channels, int rate) {
  int crossings = 0;
  for (std::size_t i = channels; i < samples.size(); i += channels) {
    if ((samples[i - channels] < 0) != (samples[i] < 0)) ++crossings;
  }
  const double seconds = static_cast<double>(samples.size() / channels) / rate;
  return crossings / 2.0 / seconds;
}

TEST_F(SoundDecoderTest, ToneFromTheAuthoringToolKeepsItsFrequency) {
  struct Case {
    const char* what;
    bool effect;
    int channels;
    double frequency;
  };
  for (const Case& c : {Case{"effect mono", true, 1, 440.0}, Case{"effect stereo", true, 2, 1000.0},
                        Case{"voice mono", false, 1, 700.0}}) {
    const kestrel_tools::GameSound tone =
        kestrel_tools::MakeTone(c.frequency, 22050, c.channels, 1.0);
    const Bytes file =
        c.effect ? kestrel_tools::WriteGamePcmEffect(tone) : kestrel_tools::WriteGamePcmVoice(tone);
    GamePcmHeader header;
    ASSERT_TRUE(ReadGamePcmHeader(file.data(), static_cast<DWORD>(file.size()), &header));
    // The comparison below reads as many samples as the tone has, so the decoded size must match
    // before the buffer is sized from it.
    ASSERT_EQ(header.dataSize, tone.samples.size() * 2);
    Bytes pcm(header.dataSize * 2);
    const BYTE* packed = file.data() + kGamePcmPackedOffset;
    if (c.effect) {
      ASSERT_TRUE(
          DecodeSePcm(pcm.data(), packed, header.dataSize, header.packedSize, header.codecParam));
    } else {
      Bytes inflated(20 << 20);
      // Goes in as the capacity of the buffer and comes back as the number of bytes inflated,
      // which the voice decoder then takes as its input size.
      uLongf size = static_cast<uLongf>(inflated.size());
      ASSERT_EQ(uncompress(inflated.data(), &size, packed, header.packedSize), Z_OK);
      ASSERT_TRUE(DecodeVoicePcm(pcm.data(), inflated.data(), header.dataSize,
                                 static_cast<DWORD>(size), header.codecParam));
    }
    std::vector<int> samples(tone.samples.size());
    double errorEnergy = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::int16_t>(le::Read16(&pcm[2 * i]));
      const double e = samples[i] - tone.samples[i];
      errorEnergy += e * e;
    }
    // Samples are compared position by position, so a shift shows too: one sample late at 440 Hz
    // and amplitude 12000 would give an error of about 1060.
    const double rmsError = std::sqrt(errorEnergy / samples.size());
    EXPECT_LT(rmsError, 80.0) << c.what;  // of an amplitude of 12000: the format is lossy
    EXPECT_NEAR(ZeroCrossingFrequency(samples, c.channels, 22050), c.frequency, 3.0) << c.what;
  }
}

TEST_F(SoundDecoderTest, LzStageRefusesBadDistancesAndKeepsToItsCapacity) {
  struct Case {
    const char* what;
    Bytes input;
    DWORD capacity;
    bool ok;
    Bytes output;
  };
  // In the first case two literals are followed by a match of four bytes at distance two, which
  // copies bytes it has just written itself. A refused input still reports what came out before
  // the fault, and a code cut off by the end of the input ends the output without an error.
  const Case cases[] = {
      {"literals and an overlapping match",
       {0x03, 'a', 'b', 0xC0, 2},
       16,
       true,
       {'a', 'b', 'a', 'b', 'a', 'b'}},
      {"match before the first byte", {0x00, 0x81}, 16, false, {}},
      {"distance zero", {0x01, 'a', 0x80, 0}, 16, false, {'a'}},
      {"output stops at the capacity",
       {0x01, 'a', 0x7F, 0xFF, 0xFF, 1, 0},
       10,
       true,
       Bytes(10, 'a')},
      {"match code cut at the end", {0x01, 'a', 0x7F, 0xFF}, 16, true, {'a'}},
  };
  for (const Case& c : cases) {
    // Four guard bytes follow the capacity, and written starts at a value no case expects, so both
    // an overrun and a count left unset would show.
    Bytes out(c.capacity + 4, 0xEE);
    DWORD written = 99;
    EXPECT_EQ(DecodeSoundLz(c.input.data(), static_cast<DWORD>(c.input.size()), out.data(),
                            c.capacity, &written),
              c.ok)
        << c.what;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + written), c.output) << c.what;
    EXPECT_EQ(out[c.capacity], 0xEE) << c.what;
  }
}

TEST_F(SoundDecoderTest, EffectsWithTooFewBlocksFail) {
  const kestrel_tools::GameSound tone = kestrel_tools::MakeTone(440, 22050, 1, 0.5);
  const Bytes coded = kestrel_tools::EncodeSoundBlocks(tone.samples);
  // Only the first block reaches the decoder.
  const Bytes packed = kestrel_tools::EncodeRingLz(Bytes(coded.begin(), coded.begin() + 8192));
  Bytes pcm(tone.samples.size() * 4);
  // The data size claims the whole tone while the packed bytes hold one block, enough for 4064
  // samples, so the call must fail instead of returning a partly filled sound.
  EXPECT_FALSE(DecodeSePcm(pcm.data(), packed.data(), static_cast<DWORD>(tone.samples.size() * 2),
                           static_cast<DWORD>(packed.size()), 0));
}

// An effect whose packed data are too short for the blocks its header claims is refused before
// anything of the claimed size is reserved; the bound never refuses what the code could fill.
TEST_F(SoundDecoderTest, LzStageTooShortForItsBlocks) {
  struct Case {
    DWORD dataSize;
    DWORD packedSize;
    bool canFill;
  };
  // One sample more than a block provides, the smallest size that calls for a second block.
  const DWORD twoBlocks = 2 * (kSoundBlockStep + 1);
  const Case cases[] = {
      {2, 1, true},           // one block of 8192 from one byte: a match can give 13108
      {twoBlocks, 1, false},  // two blocks (16384 bytes) need at least two bytes
      {twoBlocks, 2, true},
      {0x10000000, 8, false},  // 256 MiB of PCM claimed by eight bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoundLzCanFill(c.dataSize, c.packedSize), c.canFill)
        << c.dataSize << " from " << c.packedSize;
  }
  const Bytes packed(8, 0);
  // Far smaller than the claimed 256 MiB on purpose: the call has to return before it writes any
  // output.
  Bytes pcm(16);
  EXPECT_FALSE(DecodeSePcm(pcm.data(), packed.data(), 0x10000000, 8, 0));
}

TEST(GamePcmHeader, ChecksEveryField) {
  const Bytes raw = kestrel_tools::WriteGamePcmRaw(kestrel_tools::MakeTone(440, 22050, 2, 0.01));
  const Bytes coded =
      kestrel_tools::WriteGamePcmVoice(kestrel_tools::MakeTone(440, 22050, 1, 0.01));
  GamePcmHeader header;
  ASSERT_TRUE(ReadGamePcmHeader(raw.data(), static_cast<DWORD>(raw.size()), &header));
  EXPECT_EQ(header.channels, 2);
  EXPECT_EQ(header.sampleRate, 22050u);
  EXPECT_EQ(header.codecFlag, 0);
  ASSERT_TRUE(ReadGamePcmHeader(coded.data(), static_cast<DWORD>(coded.size()), &header));
  // A coded sound has a 32-byte header, the last four bytes being the packed size; a raw one has
  // 28 and its samples follow at once.
  EXPECT_EQ(header.packedSize, coded.size() - 32);

  struct Case {
    const char* what;
    Bytes data;
  };
  // Takes the bytes by value, so raw and coded stay intact for the next case, and writes v low
  // byte first.
  auto patched = [](Bytes b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
    return b;
  };
  // Each case breaks one rule by a small step where it can: 27 bytes is one short of the raw
  // header, and 30 bytes end inside the packed size at 28 to 31. A packed size equal to the whole
  // file overshoots by the 32 header bytes.
  const Case cases[] = {
      {"shorter than the header", Bytes(raw.begin(), raw.begin() + 27)},
      {"raw PCM past the end", Bytes(raw.begin(), raw.end() - 1)},
      {"three channels", patched(raw, 14, 3, 2)},
      {"no channels", patched(raw, 14, 0, 2)},
      {"rate zero", patched(raw, 16, 0, 4)},
      {"packed size past the end", patched(coded, 28, static_cast<std::uint32_t>(coded.size()), 4)},
      {"coded without its packed size", Bytes(coded.begin(), coded.begin() + 30)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadGamePcmHeader(c.data.data(), static_cast<DWORD>(c.data.size()), &header))
        << c.what;
  }
}

}  // namespace
