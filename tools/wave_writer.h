// Writer of RIFF WAVE files (16-bit PCM), with the chunk layouts the converter must accept:
// "data" before "fmt ", odd-sized chunks with their pad byte, extra chunks.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrel_tools {

struct WaveOptions {
  bool dataBeforeFormat = false;
  // An odd-sized "junk" chunk before the others (its pad byte follows it).
  bool oddChunkFirst = false;
  // A format chunk of 18 bytes (with the extra-size field) instead of 16.
  bool formatWithExtraSize = false;
};

std::vector<std::uint8_t> WriteWave(const std::vector<std::int16_t>& samples, int channels,
                                    int sampleRate, const WaveOptions& options = {});

}  // namespace kestrel_tools
