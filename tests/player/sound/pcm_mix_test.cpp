// The mixer's sample arithmetic against the plain formulas.
#include "player/sound/pcm_mix.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the sample arithmetic in three layers: ScaleByPercent against a plain division,
// MixSamples against hand-worked sums, and MixSamplesFast against MixSamples. Each layer leans on
// the one before, so the first failing test is the one to look at. ConvertPcm is checked apart,
// with small frame tables for each pairing of rates and channels used here.
TEST(PcmMixTest, PercentScalingIsTruncatingDivisionForEverySampleAndLevel) {
  for (std::uint32_t percent = 0; percent <= 100; ++percent) {
    for (std::int32_t sample = -32768; sample <= 32767; ++sample) {
      // The largest product, 32,768 x 100, fits easily in 32 bits.
      std::int32_t expected = sample * static_cast<std::int32_t>(percent) / 100;
      // Stops at the first mismatch, as there are over 6.6 million combinations to report
      // otherwise.
      if (ScaleByPercent(sample, percent) != expected) {
        FAIL() << sample << " x " << percent << "%: " << ScaleByPercent(sample, percent)
               << " instead of " << expected;
      }
    }
  }
  EXPECT_EQ(ScaleByPercent(-3, 50), -1);  // toward zero, not down
}

TEST(PcmMixTest, MixingAddsScaledSamplesAndSaturates) {
  struct Case {
    std::int16_t target, source;
    std::uint32_t percent;
    std::int16_t expected;
  };
  // The source is scaled first, then added, then clamped: 32767 at 99% gives 32439, and -1000 +
  // 32439 = 31439. At 150%, -32768 becomes -49152, which no longer fits 16 bits, so the clamp has
  // to follow a wider sum.
  const Case cases[] = {
      {32767, 32767, 100, 32767}, {-32768, -32768, 100, -32768},
      {30000, 5000, 100, 32767},  {-30000, -5000, 100, -32768},
      {100, -3, 50, 99},          {0, 32767, 0, 0},
      {-1000, 32767, 99, 31439},  {-20000, -32768, 150, -32768},
  };
  for (const Case& c : cases) {
    std::int16_t target = c.target;
    MixSamples(&target, &c.source, 1, c.percent);
    EXPECT_EQ(target, c.expected) << c.target << " + " << c.source << " at " << c.percent;
  }
}

// The eight-sample form against the plain loop: every sample value at every level, over
// targets near both limits (so the sums saturate either way), from unaligned starts and with
// counts that leave tails of every length.
TEST(PcmMixTest, FastMixingEqualsThePlainLoopForEverySampleAndLevel) {
  std::vector<std::int16_t> source(65536 + 16);
  // Holds each 16-bit value once, starting at index 1 to keep the source off an aligned address.
  for (std::size_t i = 0; i < 65536; ++i) source[i + 1] = static_cast<std::int16_t>(i - 32768);
  std::vector<std::int16_t> base(source.size());
  const std::int16_t targets[] = {0, 32767, -32768, 20000, -20000, 1, -1};
  for (std::size_t i = 0; i < base.size(); ++i) {
    // XOR with a scrambled index varies the seven targets: entry 1 is 32767 ^ 2531 = 30236.
    base[i] = static_cast<std::int16_t>(targets[i % 7] ^ static_cast<std::int16_t>(i * 2654435761u >> 20));
  }
  std::vector<std::uint32_t> percents;
  for (std::uint32_t p = 0; p <= 101; ++p) percents.push_back(p);
  percents.push_back(150);
  for (std::uint32_t percent : percents) {
    // Starts run from 1 to 7 and counts drop by 0 to 8; 100 percent gives start 3 and count
    // 65,535. The 16 spare samples keep the furthest start in bounds.
    const std::uint32_t start = 1 + percent % 7;
    const std::uint32_t count = 65536 - percent % 9;
    std::vector<std::int16_t> plain = base, fast = base;
    MixSamples(plain.data() + start, source.data() + 1, count, percent);
    MixSamplesFast(fast.data() + start, source.data() + 1, count, percent);
    // Compares the whole vectors, so a write outside the mixed range shows too.
    ASSERT_EQ(fast, plain) << "percent " << percent;
  }
}

TEST(PcmMixTest, ConversionRepeatsDropsOrCopiesFramesByRate) {
  const std::vector<std::int16_t> mono = {1, 2, 3, 4};
  const std::vector<std::int16_t> stereo = {1, -1, 2, -2, 3, -3, 4, -4};
  struct Case {
    const char* what;
    const std::vector<std::int16_t>* source;
    // outBytes counts stereo output, not source: four mono samples at double rate become 16
    // samples, or 32 bytes.
    std::uint32_t channels, sourceRate, outputRate, outBytes;
    std::vector<std::int16_t> expected;
  };
  const Case cases[] = {
      {"mono 22050 at 44100: each sample four times",
       &mono,
       1,
       22050,
       44100,
       32,
       {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}},
      {"stereo 22050 at 44100: each frame twice",
       &stereo,
       2,
       22050,
       44100,
       16,
       {1, -1, 1, -1, 2, -2, 2, -2}},
      {"stereo 44100 at 22050: every other frame", &stereo, 2, 44100, 22050, 8, {1, -1, 3, -3}},
      {"mono 44100 at 22050: every other sample, both sides",
       &mono,
       1,
       44100,
       22050,
       8,
       {1, 1, 3, 3}},
      {"32000 at 44100: frame for frame", &mono, 1, 32000, 44100, 16, {1, 1, 2, 2, 3, 3, 4, 4}},
      {"32000 at 22050: frame for frame",
       &stereo,
       2,
       32000,
       22050,
       16,
       {1, -1, 2, -2, 3, -3, 4, -4}},
      {"stereo at the device rate: copied",
       &stereo,
       2,
       44100,
       44100,
       16,
       {1, -1, 2, -2, 3, -3, 4, -4}},
  };
  for (const Case& c : cases) {
    // Four extra samples of 99 lie behind the output to reveal an overrun.
    std::vector<std::int16_t> out(c.outBytes / 2 + 4, 99);
    ConvertPcm(out.data(), c.source->data(), c.outBytes, c.channels, c.sourceRate, c.outputRate);
    std::vector<std::int16_t> head(out.begin(), out.begin() + c.outBytes / 2);
    EXPECT_EQ(head, c.expected) << c.what;
    EXPECT_EQ(out[c.outBytes / 2], 99) << c.what << ": wrote past the bytes asked for";
  }
}

}  // namespace
