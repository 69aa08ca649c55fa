// Test helpers that look at encoded sound from the outside: the MP3 frame headers and the Vorbis
// identification header read directly, and full decodes through the mpg123 and oggdec programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audio_probe {

struct StreamInfo {
  bool ok = false;
  int sampleRate = 0;
  int channels = 0;
  int kbps = 0;    // MP3: the bit rate of every frame (0 when frames differ); Ogg: nominal
  int frames = 0;  // MP3 frames found
};

StreamInfo ProbeMp3(const std::vector<std::uint8_t>& mp3);
StreamInfo ProbeOgg(const std::vector<std::uint8_t>& ogg);

struct Pcm {
  bool ok = false;
  int sampleRate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;
};

// Decodes with "mpg123" or "oggdec" (chosen by `program`) through temporary files.
Pcm DecodeWith(const std::string& program, const std::vector<std::uint8_t>& encoded);

// Frequency of a tone from the zero crossings of its first channel.
double ToneFrequency(const Pcm& pcm);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

}  // namespace audio_probe
