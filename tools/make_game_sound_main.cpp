// make_game_sound IN.wav OUT.pcm [raw|effect|voice]: writes 16-bit PCM WAVE audio as the PC game
// keeps its sound: raw PCM, the LZ-coded effect form or the zlib-coded voice form.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/file_bytes.h"
#include "tools/game_sound_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kestrel_tools::ReadLe;

bool ReadWave(const Bytes& b, kestrel_tools::GameSound* sound) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(&b[8], "WAVE", 4) != 0) {
    return false;
  }
  bool haveFormat = false;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = ReadLe(b, at + 4, 4);
    if (size > b.size() - at - 8) return false;
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16) {
      if (ReadLe(b, at + 8, 2) != 1 || ReadLe(b, at + 22, 2) != 16) return false;
      sound->channels = static_cast<int>(ReadLe(b, at + 10, 2));
      sound->sampleRate = static_cast<int>(ReadLe(b, at + 12, 4));
      haveFormat = true;
    } else if (std::memcmp(&b[at], "data", 4) == 0 && haveFormat) {
      for (std::uint32_t i = 0; i + 1 < size; i += 2) {
        sound->samples.push_back(static_cast<std::int16_t>(ReadLe(b, at + 8 + i, 2)));
      }
      return sound->channels == 1 || sound->channels == 2;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IN.wav OUT.pcm [raw|effect|voice]\n", argv[0]);
    return 2;
  }
  const std::string form = argc > 3 ? argv[3] : "raw";
  Bytes wave;
  kestrel_tools::GameSound sound;
  if (!kestrel_tools::ReadFileBytes(argv[1], &wave) || !ReadWave(wave, &sound)) {
    std::fprintf(stderr, "%s: not a 16-bit PCM WAVE file with \"fmt \" before \"data\"\n", argv[1]);
    return 1;
  }
  Bytes out;
  if (form == "effect") {
    out = kestrel_tools::WriteGamePcmEffect(sound);
  } else if (form == "voice") {
    out = kestrel_tools::WriteGamePcmVoice(sound);
  } else if (form == "raw") {
    out = kestrel_tools::WriteGamePcmRaw(sound);
  } else {
    std::fprintf(stderr, "unknown form %s\n", form.c_str());
    return 2;
  }
  std::string cause;
  if (!kestrel_tools::WriteFileBytes(argv[2], out, &cause)) {
    std::fprintf(stderr, "%s: cannot write: %s\n", argv[2], cause.c_str());
    return 1;
  }
  return 0;
}
