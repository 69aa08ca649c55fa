// Writers of the PC game's sound container: raw PCM, the LZ-coded form of its effects and the
// zlib-coded form of its voices, both over the forward block transform (the inverse of what the
// game's decoder does: 4096-point blocks every 4064 samples, 2048 cosine and 2048 sine
// coefficients quantised by the band scales). Written from the format description,
// independently of the converter's decoder.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrel_tools {

struct GameSound {
  int channels = 1;
  int sampleRate = 22050;
  std::vector<std::int16_t> samples;  // interleaved when stereo
};

// A tone of `frequency` Hz (the same in every channel).
GameSound MakeTone(double frequency, int sampleRate, int channels, double seconds,
                   double amplitude = 12000.0);

// The 28-byte header: data size, codec flag and parameter, channels, sample rate.
std::vector<std::uint8_t> GamePcmHeaderBytes(std::uint32_t dataSize, std::uint8_t codecFlag,
                                             std::uint8_t codecParam, int channels, int sampleRate);

// Codec flag 0: the header and the samples.
std::vector<std::uint8_t> WriteGamePcmRaw(const GameSound& sound);

// The coded blocks (8192 bytes each) of a sample stream: the forward transform and quantiser.
std::vector<std::uint8_t> EncodeSoundBlocks(const std::vector<std::int16_t>& samples);

// The 2048 codes of each part that one block carries, packed into its 8192 bytes.
std::vector<std::uint8_t> PackSoundBlock(const std::vector<std::uint16_t>& cosineCodes,
                                         const std::vector<std::uint16_t>& sineCodes);

// The signed value -> 16-bit code mapping (0 -> 0, v > 0 -> 2v - 1, v < 0 -> -2v).
std::uint16_t SignedToCode(int value);

// Effects: header (with `codecFlag`, not 0 or 2), packed size, the LZ-coded blocks.
std::vector<std::uint8_t> WriteGamePcmEffect(const GameSound& sound, std::uint8_t codecFlag = 1);

// Voices: header (with `codecFlag`, not 0), packed size, the zlib-coded blocks.
std::vector<std::uint8_t> WriteGamePcmVoice(const GameSound& sound, std::uint8_t codecFlag = 1);

}  // namespace kestrel_tools
