/*
 * Converts generated PCM through the audio compression manager calls and measures what comes out.
 * A sine tone goes in at one rate and channel count, and the length and pitch of the output show
 * whether resampling kept the sound. Conversion follows a fixed order: open a stream, ask for the
 * target size, prepare the header, convert, unprepare, close. Formats that cannot be converted
 * must be refused when the stream is opened, whether they stand as source or as target.
 */
#include "platform/win32/msacm32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

WAVEFORMATEX Pcm(int channels, int rate, int bits = 16) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.wBitsPerSample = static_cast<WORD>(bits);
  // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a frame, and at 44100 Hz that makes 176400 bytes
  // a second.
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  return f;
}

// Gives 16-bit little-endian samples with the same value in every channel, so mixing stereo down
// to mono leaves the tone as it was.
std::vector<BYTE> Tone(double frequency, int rate, int channels, int frames) {
  std::vector<BYTE> out;
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * frequency * i / rate));
    for (int c = 0; c < channels; ++c) {
      out.push_back(static_cast<BYTE>(v));
      out.push_back(static_cast<BYTE>(static_cast<std::uint16_t>(v) >> 8));
    }
  }
  return out;
}

// Counts sign changes in the first channel, two to a period. One second of 441 Hz at 44100 Hz
// changes sign about 882 times: 882 / 2 * 44100 / 44100 = 441.
double Frequency(const std::vector<BYTE>& pcm, int channels, int rate) {
  int crossings = 0;
  std::int16_t previous = 0;
  const std::size_t frames = pcm.size() / (2 * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto s =
        static_cast<std::int16_t>(pcm[2 * channels * i] | (pcm[2 * channels * i + 1] << 8));
    // Zero counts as positive, so a sample that lands on it adds no second crossing. The first
    // sample has nothing before it to compare with.
    if (i > 0 && (previous < 0) != (s < 0)) ++crossings;
    previous = s;
  }
  return crossings / 2.0 * rate / frames;
}

// The source comes by value because the header wants a pointer to writable bytes.
std::vector<BYTE> Convert(const WAVEFORMATEX& from, const WAVEFORMATEX& to,
                          std::vector<BYTE> source) {
  HACMSTREAM stream = nullptr;
  EXPECT_EQ(acmStreamOpen(&stream, nullptr, &from, &to, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
  DWORD suggested = 0;
  EXPECT_EQ(
      acmStreamSize(stream, static_cast<DWORD>(source.size()), &suggested, ACM_STREAMSIZEF_SOURCE),
      MMSYSERR_NOERROR);
  std::vector<BYTE> target(suggested);
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = source.data();
  header.cbSrcLength = static_cast<DWORD>(source.size());
  header.pbDst = target.data();
  header.cbDstLength = suggested;
  // Converting with an unprepared header must fail; the same header is then prepared and
  // converted.
  EXPECT_EQ(acmStreamConvert(stream, &header, 0), ACMERR_UNPREPARED);
  EXPECT_EQ(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamConvert(stream, &header, 0), MMSYSERR_NOERROR);
  // One call has to use up the whole source, as no second call follows to pass on a remainder.
  EXPECT_EQ(header.cbSrcLengthUsed, source.size());
  EXPECT_LE(header.cbDstLengthUsed, suggested);
  acmStreamUnprepareHeader(stream, &header, 0);
  acmStreamClose(stream, 0);
  // The suggested size is an upper bound, so the target is cut to the bytes really written.
  target.resize(header.cbDstLengthUsed);
  return target;
}

TEST(AudioCompressionManager, ConvertsRateAndChannelsKeepingTheTone) {
  struct Case {
    int fromChannels, fromRate, toChannels, toRate;
  };
  for (const Case& c :
       {Case{1, 22050, 2, 44100}, Case{2, 44100, 1, 22050}, Case{2, 22050, 2, 22050},
        Case{1, 11025, 1, 22050}, Case{2, 48000, 2, 44100}}) {
    SCOPED_TRACE(testing::Message() << c.fromRate << "x" << c.fromChannels << " -> " << c.toRate
                                    << "x" << c.toChannels);
    const int frames = c.fromRate;  // one second
    const std::vector<BYTE> out =
        Convert(Pcm(c.fromChannels, c.fromRate), Pcm(c.toChannels, c.toRate),
                Tone(441.0, c.fromRate, c.fromChannels, frames));
    // Two bytes a sample: 176400 bytes of 44100 Hz stereo are 176400 / (2 * 2 * 44100) = 1 second.
    const double seconds = static_cast<double>(out.size()) / (2.0 * c.toChannels * c.toRate);
    EXPECT_NEAR(seconds, 1.0, 0.01);
    EXPECT_NEAR(Frequency(out, c.toChannels, c.toRate), 441.0, 3.0);
  }
}

TEST(AudioCompressionManager, EightBitSourcesAndRefusedFormats) {
  // 8-bit unsigned silence becomes 16-bit zeros.
  const std::vector<BYTE> out =
      Convert(Pcm(1, 22050, 8), Pcm(1, 22050), std::vector<BYTE>(100, 128));
  // 100 one-byte samples become 100 two-byte ones.
  ASSERT_EQ(out.size(), 200u);
  for (BYTE b : out) ASSERT_EQ(b, 0);

  WAVEFORMATEX adpcm = Pcm(1, 22050);
  adpcm.wFormatTag = 2;
  const WAVEFORMATEX pcm = Pcm(1, 22050);
  WAVEFORMATEX threeChannels = Pcm(3, 22050);
  WAVEFORMATEX noRate = Pcm(1, 0);
  // A damaged file's rate: converting 1 Hz to 22050 Hz would multiply the size 22050 times.
  WAVEFORMATEX oneHertz = Pcm(1, 1);
  WAVEFORMATEX hugeRate = Pcm(1, 0x7FFFFFFF);
  // Starts as something other than null, so the null check in the loop shows that a failed open
  // clears the handle.
  HACMSTREAM stream = reinterpret_cast<HACMSTREAM>(1);
  for (const WAVEFORMATEX* bad : {&adpcm, &threeChannels, &noRate, &oneHertz, &hugeRate}) {
    EXPECT_EQ(acmStreamOpen(&stream, nullptr, bad, &pcm, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(acmStreamOpen(&stream, nullptr, &pcm, bad, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  }
  WAVEFORMATEX suggested{};
  suggested.wFormatTag = WAVE_FORMAT_PCM;
  suggested.wBitsPerSample = 16;
  EXPECT_EQ(acmFormatSuggest(nullptr, &adpcm, &suggested, sizeof suggested,
                             ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_WBITSPERSAMPLE),
            ACMERR_NOTPOSSIBLE);
  const WAVEFORMATEX eight = Pcm(2, 11025, 8);
  ASSERT_EQ(acmFormatSuggest(nullptr, &eight, &suggested, sizeof suggested,
                             ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_WBITSPERSAMPLE),
            MMSYSERR_NOERROR);
  // The two flags fix the tag and the sample size. Channels and rate are taken from the source,
  // and the block size follows as 2 * 16 / 8 = 4.
  EXPECT_EQ(suggested.wBitsPerSample, 16);
  EXPECT_EQ(suggested.nChannels, 2);
  EXPECT_EQ(suggested.nSamplesPerSec, 11025u);
  EXPECT_EQ(suggested.nBlockAlign, 4);
}

}  // namespace
