// The game's music and effects: numbered files from "000.pcm", one folder each. The sound passes
// convert them, and the job names them when a folder holds none.
#pragma once

#include <string>

struct GameSoundFolder {
  const char* folder;      // under the game folder
  int count;               // the numbers 0 to count - 1
  const char* dataFolder;  // where the data set keeps them, under the output folder
};

inline constexpr GameSoundFolder kGameMusic = {"AdvData\\MUSIC", 60, "data\\bgm"};
inline constexpr GameSoundFolder kGameEffects = {"AdvData\\SE", 242, "data\\se"};
inline constexpr GameSoundFolder kGameSounds[] = {kGameMusic, kGameEffects};

// Sound `number`'s file under the game folder: "AdvData\SE\007.pcm".
std::string GameSoundName(const GameSoundFolder& sounds, int number);

// The folder's files in words: "000.pcm to 241.pcm".
std::string GameSoundFiles(const GameSoundFolder& sounds);

// Sound `number`'s file in the data set, without its encoder's extension: "data\se\007".
std::string DataSetSoundStem(const GameSoundFolder& sounds, int number);
