/*
 * Runs the MP3 and Ogg encoders on generated tones and checks the results by parsing the stream
 * headers and by decoding them again with command-line players. The tone's frequency must survive
 * the round trip, which shows that resampling and channel mixing kept the sound intact. Damaged
 * input must yield no block at all. The last test moves the encoder library's search places
 * through environment variables and a registry key, so the fixture sets the program folder anew
 * before each test.
 */
#include "converter/audio_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio_probe.h"
#include "converter/conv_file_make.h"
#include "converter/game_pcm.h"
#include "converter/gogo_encoder.h"
#include "platform/kernel/kernel.h"
#include "platform/win32/advapi32.h"
#include "tools/game_sound_writer.h"
#include "tools/wave_writer.h"

namespace {

using Bytes = std::vector<BYTE>;
const std::string kLibraryFolder = std::string(KESTREL_BINARY_DIR) + "/converter";

class AudioEncoderTest : public ::testing::Test {
 protected:
  // The library test leaves this variable pointing at a folder it has deleted. Setting it here
  // with overwrite on keeps the fixture's tests independent of their order.
  void SetUp() override { setenv("KESTREL_PROGRAM_DIR", kLibraryFolder.c_str(), 1); }
};

using EncodeFn = BYTE* (*)(const BYTE*, int, int, int, DWORD*);

// Runs one of the four encoders; an empty result when it gave no block.
Bytes Encode(EncodeFn fn, const Bytes& input, int bitIndex, int rateIndex, int stereo) {
  // The size goes in as the input's byte count and comes back as the output's.
  DWORD size = static_cast<DWORD>(input.size());
  BYTE* block = fn(input.data(), bitIndex, rateIndex, stereo, &size);
  Bytes out;
  if (block != nullptr) out.assign(block, block + size);
  // A null block and a zero size must go together, so each failing case also checks that the size
  // was reset.
  EXPECT_EQ(block == nullptr, size == 0u);
  // The caller owns the block and releases it once its bytes are copied. LocalFree accepts null,
  // so the failure path needs no branch.
  LocalFree(block);
  return out;
}

Bytes GameBlock(double frequency, int rate, int channels, double seconds) {
  return kestrel_tools::WriteGamePcmRaw(
      kestrel_tools::MakeTone(frequency, rate, channels, seconds));
}

TEST(AudioSettings, BitRateAndQualityTables) {
  // The flag selects the music or the voice scale. In both pairs compared here the voice rate is
  // half the music rate: 64 and 32 at index 3, 320 and 160 at index 12.
  EXPECT_EQ(Mp3KbpsOfIndex(3, true), 64);   // the dialog's default for music
  EXPECT_EQ(Mp3KbpsOfIndex(3, false), 32);  // the same index for voices
  EXPECT_EQ(Mp3KbpsOfIndex(0, true), 16);
  EXPECT_EQ(Mp3KbpsOfIndex(12, true), 320);
  EXPECT_EQ(Mp3KbpsOfIndex(12, false), 160);
  // The two lowest Ogg choices are raised to the third.
  EXPECT_FLOAT_EQ(OggQualityOfIndex(0), -0.1f);
  EXPECT_FLOAT_EQ(OggQualityOfIndex(1), -0.1f);
  EXPECT_FLOAT_EQ(OggQualityOfIndex(2), -0.1f);
  EXPECT_FLOAT_EQ(OggQualityOfIndex(3), 0.0f);
  EXPECT_FLOAT_EQ(OggQualityOfIndex(12), 0.9f);
}

TEST_F(AudioEncoderTest, Mp3KeepsRateChannelsBitRateAndTone) {
  struct Case {
    // Rate index 0 asks for 22050 Hz and 1 for 44100 Hz, whatever the source has. The source and
    // target are varied separately so that conversion is tested in both directions.
    int sourceRate, sourceChannels, bitIndex, rateIndex, stereo;
    // The expected bit rate differs from the index's own where MPEG layer III has no such rate: 32
    // is the lowest at 44100 Hz and 160 the highest at 22050 Hz.
    int wantRate, wantChannels, wantKbps;
  };
  const Case cases[] = {
      {22050, 1, 3, 0, 0, 22050, 1, 32},  // voice defaults: no conversion needed
      {22050, 2, 3, 0, 1, 22050, 2, 64},  // music defaults
      {44100, 2, 7, 1, 1, 44100, 2, 128},
      {22050, 1, 5, 1, 1, 44100, 2, 96},    // up-sampled and made stereo
      {44100, 2, 3, 0, 0, 22050, 1, 32},    // down-sampled and mixed to mono
      {44100, 2, 0, 1, 1, 44100, 2, 32},    // 16 kbit/s cannot be carried at 44.1 kHz
      {22050, 2, 12, 0, 1, 22050, 2, 160},  // 320 kbit/s cannot be carried at 22.05 kHz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceRate << "Hz x" << c.sourceChannels << " -> idx "
                                    << c.bitIndex << " rate " << c.rateIndex);
    Bytes block = GameBlock(440.0, c.sourceRate, c.sourceChannels, 1.5);
    const Bytes mp3 =
        Encode(CConvFileMake::EncodeMp3FromPcm, block, c.bitIndex, c.rateIndex, c.stereo);
    ASSERT_FALSE(mp3.empty());
    const audio_probe::StreamInfo info = audio_probe::ProbeMp3(mp3);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.sampleRate, c.wantRate);
    EXPECT_EQ(info.channels, c.wantChannels);
    // The probe reports 0 when frames differ in bit rate, so this also proves that the rate is
    // constant.
    EXPECT_EQ(info.kbps, c.wantKbps);
    // Parsing the headers does not prove that the audio is sound, so an independent decoder has to
    // play the stream as well.
    const audio_probe::Pcm pcm = audio_probe::DecodeWith("mpg123", mp3);
    ASSERT_TRUE(pcm.ok);
    EXPECT_EQ(pcm.sampleRate, c.wantRate);
    EXPECT_NEAR(audio_probe::ToneFrequency(pcm), 440.0, 4.0);
    // About as long as the input (the encoder adds at most a few frames).
    EXPECT_NEAR(static_cast<double>(pcm.samples.size()) / pcm.channels / c.wantRate, 1.5, 0.1);
  }
}

TEST_F(AudioEncoderTest, OggKeepsRateChannelsAndTone) {
  struct Case {
    int sourceRate, sourceChannels, bitIndex, rateIndex, stereo;
  };
  for (const Case& c : {Case{22050, 1, 3, 0, 0}, Case{22050, 2, 3, 1, 1}, Case{44100, 2, 12, 0, 1},
                        Case{44100, 1, 0, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.sourceRate << "Hz x" << c.sourceChannels);
    Bytes block = GameBlock(660.0, c.sourceRate, c.sourceChannels, 1.5);
    const Bytes ogg = Encode(EncodeOggPcm, block, c.bitIndex, c.rateIndex, c.stereo);
    ASSERT_FALSE(ogg.empty());
    const audio_probe::StreamInfo info = audio_probe::ProbeOgg(ogg);
    ASSERT_TRUE(info.ok);
    // The output format must follow the requested indices, not the source: the mono 44100 Hz
    // source in the first position of neither index decides it.
    EXPECT_EQ(info.sampleRate, c.rateIndex == 1 ? 44100 : 22050);
    EXPECT_EQ(info.channels, c.stereo ? 2 : 1);
    const audio_probe::Pcm pcm = audio_probe::DecodeWith("oggdec", ogg);
    ASSERT_TRUE(pcm.ok);
    EXPECT_NEAR(audio_probe::ToneFrequency(pcm), 660.0, 4.0);
  }
}

TEST_F(AudioEncoderTest, OggRaisesTheTwoLowestBitRates) {
  Bytes block = GameBlock(500.0, 22050, 2, 1.0);
  auto encode = [&](int bitIndex) { return Encode(EncodeOggPcm, block, bitIndex, 0, 1); };
  const Bytes lowest = encode(0);
  ASSERT_FALSE(lowest.empty());
  // Comparing whole streams works only if equal settings give identical bytes, including the
  // serial number that each Ogg stream carries.
  EXPECT_EQ(lowest, encode(1));
  EXPECT_EQ(lowest, encode(2));
  EXPECT_NE(lowest, encode(3));
  // The stream's nominal bit rate climbs with the index above the raised ones.
  const int low = audio_probe::ProbeOgg(lowest).kbps;
  const int middle = audio_probe::ProbeOgg(encode(7)).kbps;
  const int high = audio_probe::ProbeOgg(encode(12)).kbps;
  EXPECT_GT(low, 0);
  // Only the order is checked, since the nominal rates themselves are the encoder's choice.
  EXPECT_LT(low, middle);
  EXPECT_LT(middle, high);
}

TEST_F(AudioEncoderTest, WaveFilesInEveryChunkLayout) {
  const kestrel_tools::GameSound tone = kestrel_tools::MakeTone(440.0, 22050, 2, 1.0);
  // The first layout keeps the defaults. The third puts a chunk of odd length in front, which RIFF
  // pads to an even length; a reader that forgot the pad byte would look for the next header one
  // byte off.
  kestrel_tools::WaveOptions layouts[3];
  layouts[1].dataBeforeFormat = true;
  layouts[2].oddChunkFirst = true;
  layouts[2].formatWithExtraSize = true;
  for (const auto& layout : layouts) {
    const Bytes wave = kestrel_tools::WriteWave(tone.samples, 2, 22050, layout);
    const Bytes mp3 = Encode(CConvFileMake::EncodeMp3FromWave, wave, 3, 0, 1);
    ASSERT_FALSE(mp3.empty());
    EXPECT_NEAR(audio_probe::ToneFrequency(audio_probe::DecodeWith("mpg123", mp3)), 440.0, 4.0);
    const Bytes ogg = Encode(EncodeOggWave, wave, 3, 0, 1);
    ASSERT_FALSE(ogg.empty());
    EXPECT_NEAR(audio_probe::ToneFrequency(audio_probe::DecodeWith("oggdec", ogg)), 440.0, 4.0);
  }
}

TEST(WaveChunks, DamagedFilesAreRefused) {
  // The offsets used below fit this file's layout: format tag at 12 and its size at 16, data tag
  // at 36 and its size at 40. The data is 100 samples of 2 bytes, 200 bytes in all.
  const Bytes good = kestrel_tools::WriteWave(std::vector<std::int16_t>(100, 7), 1, 22050);
  auto patched = [&](std::size_t at, std::uint32_t v) {
    Bytes b = good;
    // RIFF sizes are little-endian, so the lowest byte is stored first.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
    return b;
  };
  auto renamed = [&](std::size_t at, const char* tag) {
    Bytes b = good;
    std::memcpy(&b[at], tag, 4);
    return b;
  };
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"not RIFF", renamed(0, "RIFX")},
      {"not WAVE", renamed(8, "AVI ")},
      {"format chunk too short", patched(16, 12)},
      {"format chunk past the end", patched(16, 0x7FFFFFF0)},
      {"no data chunk", renamed(36, "junk")},
      {"no format chunk", renamed(12, "junk")},
      {"shorter than a RIFF header", Bytes(good.begin(), good.begin() + 10)},
  };
  for (const Case& c : cases) {
    WAVEFORMATEX format;
    DWORD dataSize = 0;
    EXPECT_EQ(FindWaveChunks(c.file.data(), static_cast<DWORD>(c.file.size()), &format, &dataSize),
              nullptr)
        << c.what;
  }
  // A data chunk that claims more than the file holds is cut at the end of the file.
  const Bytes longData = patched(40, 100000);
  WAVEFORMATEX format;
  DWORD dataSize = 0;
  ASSERT_NE(
      FindWaveChunks(longData.data(), static_cast<DWORD>(longData.size()), &format, &dataSize),
      nullptr);
  // The header claims 100000 bytes, but only the 200 that are present may be reported, or a caller
  // would read past the buffer.
  EXPECT_EQ(dataSize, 200u);
  EXPECT_EQ(format.nSamplesPerSec, 22050u);
}

TEST_F(AudioEncoderTest, DamagedGameBlocksGiveNothing) {
  Bytes block = GameBlock(440.0, 22050, 1, 0.2);
  struct Case {
    const char* what;
    Bytes data;
  };
  Bytes badChannels = block;
  badChannels[14] = 5;
  Bytes coded = block;
  coded[8] = 1;  // still coded: the passes decode first
  const Case cases[] = {
      {"PCM cut short", Bytes(block.begin(), block.end() - 10)},
      {"five channels", badChannels},
      {"coded data handed over as PCM", coded},
      {"header only", Bytes(block.begin(), block.begin() + 20)},
  };
  // Both encoders get each block, since either could be handed one that does not match its header.
  for (const Case& c : cases) {
    EXPECT_TRUE(Encode(CConvFileMake::EncodeMp3FromPcm, c.data, 3, 0, 0).empty()) << c.what;
    EXPECT_TRUE(Encode(EncodeOggPcm, c.data, 3, 0, 0).empty()) << c.what;
  }
}

TEST_F(AudioEncoderTest, EncoderLibraryFoundBesideTheProgramOrThroughItsInstallPath) {
  {
    // Each encoder lives in its own scope, so it is gone before the search places change for the
    // next one.
    CGogoEncoder encoder(64);
    ASSERT_TRUE(encoder.IsLoaded());
    char text[256];
    encoder.GetVersionText(text, sizeof text);
    EXPECT_GT(std::strlen(text), 0u);
  }
  // This must be a writable array because mkdtemp replaces the X characters in place.
  char empty[] = "/tmp/kestrel_nogogo_XXXXXX";
  ASSERT_NE(mkdtemp(empty), nullptr);
  setenv("KESTREL_PROGRAM_DIR", empty, 1);
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  // The text is copied because the later setenv may invalidate the pointer from getenv. After that
  // the pointer serves only to tell an unset variable from a set one.
  const std::string savedConfig = oldConfig != nullptr ? oldConfig : "";
  // The registry is stored under this folder, so an empty one hides any install key of the user
  // and keeps the key written below out of the real settings.
  setenv("XDG_CONFIG_HOME", empty, 1);
  {
    CGogoEncoder encoder(64);
    EXPECT_FALSE(encoder.IsLoaded());
    // The buffer starts non-empty so that the check proves the call wrote an empty text.
    char text[256] = "x";
    encoder.GetVersionText(text, sizeof text);
    EXPECT_STREQ(text, "");
    Bytes pcm(4000, 0);
    WAVEFORMATEX format;
    MakeTargetFormat(&format, 0, false);
    DWORD size = static_cast<DWORD>(pcm.size());
    EXPECT_EQ(encoder.Encode(pcm.data(), &format, &size), nullptr);
  }
  // The installer's key names the library's full path.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\GOGO", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::string path = kLibraryFolder + "/gogo.dll";
  // The stored length of a REG_SZ value includes the terminator, hence the added 1.
  ASSERT_EQ(RegSetValueExA(key, "INSTPATH", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>(path.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  {
    CGogoEncoder encoder(64);
    EXPECT_TRUE(encoder.IsLoaded());
  }
  // The order is from the inside out, because a folder can be removed only once it is empty.
  std::remove((std::string(empty) + "/kestrel/registry").c_str());
  std::remove((std::string(empty) + "/kestrel").c_str());
  std::remove(empty);
  if (oldConfig != nullptr) {
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
