#include "converter/game_sounds.h"

#include <cstdint>

#include "common/format_string.h"

namespace {

std::string NumberedFile(int number) {
  char name[16];
  FormatString(name, "%z3.pcm", static_cast<uint32_t>(number));
  return name;
}

}  // namespace

std::string GameSoundName(const GameSoundFolder& sounds, int number) {
  return std::string(sounds.folder) + "\\" + NumberedFile(number);
}

std::string GameSoundFiles(const GameSoundFolder& sounds) {
  return NumberedFile(0) + " to " + NumberedFile(sounds.count - 1);
}
