/*
 * Builds the file names of numbered sounds, for the game folder and for the data set, from one
 * number format so that they stay in step.
 */
#include "converter/game_sounds.h"

#include <cstdint>

#include "common/format_string.h"

namespace {

std::string Numbered(int number) {
  char digits[16];
  FormatString(digits, "%z3", static_cast<uint32_t>(number));
  return digits;
}

std::string NumberedFile(int number) { return Numbered(number) + ".pcm"; }

}  // namespace

std::string GameSoundName(const GameSoundFolder& sounds, int number) {
  return std::string(sounds.folder) + "\\" + NumberedFile(number);
}

std::string GameSoundFiles(const GameSoundFolder& sounds) {
  // The count includes number 0, so 60 files end at "059.pcm".
  return NumberedFile(0) + " to " + NumberedFile(sounds.count - 1);
}

std::string DataSetSoundStem(const GameSoundFolder& sounds, int number) {
  return std::string(sounds.dataFolder) + "\\" + Numbered(number);
}
