/*
 * Builds a wave file in memory from the inside out: the format and sample bytes first, then the
 * chunks in the order the options choose, and last the outer header, whose size is known only once
 * the body is complete.
 */
#include "tools/wave_writer.h"

#include <cstring>

#include "tools/file_bytes.h"

namespace kestrel_tools {

namespace {
void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
}
}  // namespace

std::vector<std::uint8_t> WriteWave(const std::vector<std::int16_t>& samples, int channels,
                                    int sampleRate, const WaveOptions& options) {
  std::vector<std::uint8_t> format;
  // Bytes for one sample of every channel: stereo gives 4, so 44100 samples a second make 176400
  // bytes a second.
  const int align = 2 * channels;
  AppendLe(format, 1, 2);
  AppendLe(format, static_cast<std::uint32_t>(channels), 2);
  AppendLe(format, static_cast<std::uint32_t>(sampleRate), 4);
  AppendLe(format, static_cast<std::uint32_t>(sampleRate * align), 4);
  AppendLe(format, static_cast<std::uint32_t>(align), 2);
  AppendLe(format, 16, 2);
  if (options.formatWithExtraSize) AppendLe(format, 0, 2);

  std::vector<std::uint8_t> data;
  // Going through the unsigned 16-bit type keeps a negative sample within two bytes: -1 becomes
  // 65535.
  for (std::int16_t s : samples) AppendLe(data, static_cast<std::uint16_t>(s), 2);

  std::vector<std::uint8_t> body;
  PutTag(body, "WAVE");
  auto chunk = [&](const char* tag, const std::vector<std::uint8_t>& bytes) {
    PutTag(body, tag);
    AppendLe(body, static_cast<std::uint32_t>(bytes.size()), 4);
    body.insert(body.end(), bytes.begin(), bytes.end());
    // The pad byte is not in the size written above: three bytes are stored as size 3 followed by
    // four bytes.
    if (bytes.size() % 2 != 0) body.push_back(0);
  };
  if (options.oddChunkFirst) chunk("junk", {1, 2, 3});
  if (options.dataBeforeFormat) {
    chunk("data", data);
    chunk("fmt ", format);
  } else {
    chunk("fmt ", format);
    chunk("data", data);
  }
  std::vector<std::uint8_t> out;
  PutTag(out, "RIFF");
  // Counts the "WAVE" tag, chunk headers and pad bytes, but not these first 8 bytes. Two mono
  // samples with the plain format give 4 + 24 + 12 = 40, in a file of 48 bytes.
  AppendLe(out, static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace kestrel_tools
