// make_game_sound IN.wav OUT.pcm [raw|effect|voice]: writes 16-bit PCM WAVE audio as the PC game
// keeps its sound: raw PCM, the LZ-coded effect form or the zlib-coded voice form.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/file_bytes.h"
#include "tools/game_sound_writer.h"
#include "tools/tool_command_line.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kestrel_tools::ReadLe;

constexpr const char* kUsage =
    "usage: make_game_sound IN.wav OUT.pcm [raw|effect|voice]\n"
    "Writes the 16-bit PCM WAVE file IN.wav as the game's sound OUT.pcm: raw PCM (the default),\n"
    "the LZ-coded effect form or the zlib-coded voice form.\n";

// Walks the RIFF chunks from byte 12, skipping those it does not know, until a data chunk follows
// a format chunk.
bool ReadWave(const Bytes& b, kestrel_tools::GameSound* sound) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(&b[8], "WAVE", 4) != 0) {
    return false;
  }
  bool haveFormat = false;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = ReadLe(b, at + 4, 4);
    // Written as a subtraction, which the loop condition keeps from going below zero; adding a
    // huge size to the position could wrap on a 32-bit size_t.
    if (size > b.size() - at - 8) return false;
    // 16 bytes are enough to hold the fields read here, the last being the bit depth at body
    // offset 14.
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16) {
      // Format tag 1 is uncompressed PCM.
      if (ReadLe(b, at + 8, 2) != 1 || ReadLe(b, at + 22, 2) != 16) return false;
      sound->channels = static_cast<int>(ReadLe(b, at + 10, 2));
      sound->sampleRate = static_cast<int>(ReadLe(b, at + 12, 4));
      haveFormat = true;
    } else if (std::memcmp(&b[at], "data", 4) == 0 && haveFormat) {
      // An odd last byte is left out: a size of 5 gives two samples.
      for (std::uint32_t i = 0; i + 1 < size; i += 2) {
        sound->samples.push_back(static_cast<std::int16_t>(ReadLe(b, at + 8 + i, 2)));
      }
      // The first data chunk after the format ends the search, and mono or stereo is required
      // here.
      return sound->channels == 1 || sound->channels == 2;
    }
    // RIFF chunks start at even offsets, so a body of 5 bytes moves the position by 8 + 5 + 1 =
    // 14.
    at += 8 + size + (size & 1);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  kestrel_tools::LetWritesFailPastTheFileSizeLimit();
  kestrel_tools::ToolCommandLine line("make_game_sound", kUsage, {"IN.wav", "OUT.pcm", "form"}, 2,
                                      {}, {});
  line.Read(argc, argv);
  // The third name may be left out, which selects the raw form.
  const std::string form = line.NameChoice(2, {"raw", "effect", "voice"}, "raw");
  // Stops here with Finish's exit code when it is 0 or more, before a file is touched.
  if (const int exit = line.Finish(); exit >= 0) return exit;
  const std::string& in = line.Name(0);
  const std::string& out = line.Name(1);

  Bytes wave;
  std::string cause;
  if (!kestrel_tools::ReadFileBytes(in, &wave, &cause)) {
    std::fprintf(stderr, "make_game_sound: cannot read %s: %s\n", in.c_str(), cause.c_str());
    return 1;
  }
  kestrel_tools::GameSound sound;
  if (!ReadWave(wave, &sound)) {
    std::fprintf(stderr,
                 "make_game_sound: %s: not a 16-bit PCM WAVE file with \"fmt \" before \"data\"\n",
                 in.c_str());
    return 1;
  }
  // Both coded forms are written with their default codec flag of 1, so the flag alone does not
  // tell an effect from a voice.
  const Bytes coded = form == "effect"  ? kestrel_tools::WriteGamePcmEffect(sound)
                      : form == "voice" ? kestrel_tools::WriteGamePcmVoice(sound)
                                        : kestrel_tools::WriteGamePcmRaw(sound);
  // The sound is coded in full before the output is written, so unusable input leaves OUT.pcm
  // alone.
  if (!kestrel_tools::WriteFileBytes(out, coded, &cause)) {
    std::fprintf(stderr, "make_game_sound: could not write %s: %s\n", out.c_str(), cause.c_str());
    return 1;
  }
  return 0;
}
