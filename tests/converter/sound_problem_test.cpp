// The check a sound passes before it goes to an encoder: a sound cut short, a damaged header and a
// form the converter cannot convert are told apart, and whatever passes is what the WAVE reader
// of the encoders takes whole, so the encoder is blamed only for a sound it was given whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "converter/audio_encoder.h"
#include "converter/game_pcm.h"
#include "tools/game_sound_writer.h"
#include "tools/wave_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kestrel_tools::MakeTone;
using kestrel_tools::WaveOptions;
using kestrel_tools::WriteWave;

// Default options give the plain layout whose fixed offsets the tests patch: RIFF header at 0,
// format chunk at 12, data chunk at 36, samples from 44.
Bytes Wave(const WaveOptions& options = {}, int channels = 1) {
  return WriteWave(MakeTone(440, 22050, channels, 0.1).samples, channels, 22050, options);
}

// Writes in place, low byte first as WAVE and the game's header store numbers; the two bytes must
// already exist.
void Put16(Bytes* b, std::size_t at, std::uint16_t v) {
  (*b)[at] = static_cast<std::uint8_t>(v);
  (*b)[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(Bytes* b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Works on its own copy, so the whole sound can be cut again for the next case. The size must not
// exceed the original, since resize would then append zeros.
Bytes Cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

// Starts from one whole WAVE and spoils one thing at a time, so that each message can be traced to
// a single cause.
TEST(SoundProblemTest, WaveIsWholeCutShortDamagedOrOfAnotherFormAndTheEncoderTakesOnlyWhole) {
  const Bytes plain = Wave();
  // 44 is the RIFF header (12), the format chunk (8 + 16) and the data chunk's header (8); what
  // remains are the samples. A cut at 46 therefore leaves 2 bytes of them.
  const std::string dataBytes = std::to_string(plain.size() - 44);
  struct Case {
    const char* what;
    Bytes wave;
    std::string problem;  // its start; "" for a whole sound
  };
  std::vector<Case> cases = {
      {"whole", plain, ""},
      {"stereo, data first, an odd chunk first, an 18-byte format", Wave({true, true, true}, 2),
       ""},
      {"cut inside its data", Cut(plain, 46),
       "cut short: its sound data has 2 of its " + dataBytes + " bytes"},
      {"cut after its data chunk's header", Cut(plain, 44),
       "cut short: its sound data has 0 of its " + dataBytes + " bytes"},
      {"cut inside the data chunk's header", Cut(plain, 40),
       "damaged: its WAVE header is cut short at 40 bytes"},
      {"cut inside its format chunk", Cut(plain, 20),
       "damaged: its WAVE header is cut short at 20 bytes"},
      {"cut after its format chunk", Cut(plain, 36),
       "damaged: its WAVE header is cut short at 36 bytes"},
      {"cut inside the RIFF header", Cut(plain, 8), "damaged: its WAVE header is cut short at 8"},
      {"a RIFF of another form",
       [&] {
         // Bytes 8 to 11 name the RIFF form; the change turns WAVE into AAVE while the chunks stay
         // as they were.
         Bytes b = plain;
         b[8] = 'A';
         return b;
       }(),
       "damaged: a RIFF file that is not a WAVE"},
  };
  // Spoils one 16-bit field of the plain WAVE and leaves the others as they are, so the message
  // has to come from that field.
  auto patched = [&](const char* what, std::size_t at, std::uint16_t value, std::string problem) {
    Bytes b = plain;
    Put16(&b, at, value);
    cases.push_back({what, b, std::move(problem)});
  };
  // The format chunk's fields: tag 20, channels 22, rate 24, block size 32, bits 34.
  patched("no format tag", 20, 0, "damaged: its WAVE format chunk gives no format");
  patched("no channels", 22, 0, "damaged: its WAVE format chunk gives no channels");
  patched("no block size", 32, 0, "damaged: its WAVE format chunk gives no block size");
  // One channel of 16-bit samples makes a frame of 2 bytes, so 4 contradicts the other fields and
  // counts as damage, not as an unknown form.
  patched("a block size that is not the frame's", 32, 4,
          "damaged: its WAVE format chunk gives a frame of 4 bytes for 1 channel of 16-bit "
          "samples");
  patched("12-bit samples", 34, 12,
          "damaged: its WAVE format chunk gives a frame of 2 bytes for 1 channel of 12-bit");
  patched("a compressed format", 20, 2,
          "not a sound the converter can convert: a WAVE of format 2");
  {
    Bytes b = plain;
    // Both fields change together: 24 bits on one channel make a frame of 3 bytes, so the header
    // agrees with itself and the sound is merely one the converter cannot take. With the bits
    // alone changed, it would be a frame mismatch like the 12-bit case.
    Put16(&b, 34, 24);
    Put16(&b, 32, 3);
    cases.push_back({"24-bit PCM", b, "not a sound the converter can convert"});
  }
  {
    Bytes b = plain;
    // Offset 16 holds the format chunk's length; 10 is less than the 16 bytes its basic fields
    // take.
    Put32(&b, 16, 10);
    cases.push_back(
        {"a format chunk of 10 bytes", b, "damaged: its WAVE format chunk is 10 bytes"});
  }
  {
    Bytes b = plain;
    // The samples are still in the file, but the data chunk's own length says zero, which is
    // reported as empty and not as cut short.
    Put32(&b, 40, 0);
    cases.push_back({"an empty data chunk", b, "damaged: its WAVE data chunk is empty"});
  }
  {
    Bytes b = plain;
    // Renames the data chunk, leaving a file of full length without one; this must read
    // differently from a file that ends after its format chunk.
    b[36] = 'x';
    cases.push_back({"no data chunk", b, "damaged: its WAVE file has no sound data chunk"});
  }
  {
    Bytes b = plain;
    // A RIFF size of 4 covers just the form name at 8 to 11, so the chunks behind it lie outside
    // the RIFF and must not be found.
    Put32(&b, 4, 4);
    cases.push_back({"a RIFF size that holds no chunk", b, "damaged: its WAVE file has no format"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto size = static_cast<DWORD>(c.wave.size());
    const std::string problem = WaveProblem(c.wave.data(), size);
    // rfind from position 0 tests whether the message starts with the expected text. An empty
    // expectation matches any message, so the next check is what makes a whole sound give none.
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    EXPECT_EQ(problem.empty(), c.problem.empty()) << problem;
    if (!problem.empty()) continue;
    // What passes is what the encoders read, whole.
    alignas(8) BYTE format[kWaveFormatBlockSize] = {};
    DWORD dataSize = 0;
    // The reader must agree with the check: it finds the data, and the data's start plus its
    // length stays within the file.
    const BYTE* data =
        FindWaveChunks(c.wave.data(), size, reinterpret_cast<WAVEFORMATEX*>(format), &dataSize);
    ASSERT_NE(data, nullptr);
    EXPECT_GT(dataSize, 0u);
    EXPECT_LE(static_cast<std::size_t>(data - c.wave.data()) + dataSize, c.wave.size());
  }
}

// The same distinctions for the game's own format, where a raw sound has a 28-byte header and a
// coded one 32.
TEST(SoundProblemTest, GameSoundIsWholeCutShortOrDamaged) {
  const auto tone = MakeTone(440, 22050, 1, 0.1);
  const Bytes raw = kestrel_tools::WriteGamePcmRaw(tone);
  const Bytes coded = kestrel_tools::WriteGamePcmEffect(tone);
  const std::string rawBytes = std::to_string(raw.size() - 28);
  const std::string packedBytes = std::to_string(coded.size() - 32);
  Bytes threeChannels = raw;
  Put16(&threeChannels, 14, 3);
  Bytes slowRate = raw;
  // 999 is the first rate below the accepted limit.
  Put32(&slowRate, 16, 999);
  Bytes notConverted = Cut(raw, 28);
  // Byte 8 selects the coding. The same 28 bytes marked as raw would be a sound without its
  // samples; with 2 there, the header alone is accepted.
  notConverted[8] = 2;
  const struct {
    const char* what;
    Bytes sound;
    std::string problem;
  } cases[] = {
      {"raw, whole", raw, ""},
      {"coded, whole", coded, ""},
      {"raw, cut inside its samples", Cut(raw, 100),
       "cut short: its sound data has 72 of its " + rawBytes + " bytes"},
      {"coded, cut inside its packed sound", Cut(coded, 40),
       "cut short: its packed sound has 8 of its " + packedBytes + " bytes"},
      {"cut inside its header", Cut(raw, 20), "damaged: its sound header is cut short (20 bytes"},
      {"coded, cut before its packed size", Cut(coded, 30),
       "damaged: its sound header is cut short (30 bytes of 32)"},
      {"three channels", threeChannels, "damaged: its sound header gives 3 channels"},
      {"a rate below 1000 Hz", slowRate, "damaged: its sound header gives a sample rate of 999"},
      {"a coding the data set leaves out, header only", notConverted, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto size = static_cast<DWORD>(c.sound.size());
    const std::string problem = GamePcmProblem(c.sound.data(), size);
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    EXPECT_EQ(problem.empty(), c.problem.empty()) << problem;
    // What passes is what the header reader takes.
    GamePcmHeader header;
    // Checked both ways: the reader accepts each sound without a problem and refuses each sound
    // with one, so the two must change together.
    EXPECT_EQ(ReadGamePcmHeader(c.sound.data(), size, &header), problem.empty());
  }
}

}  // namespace
