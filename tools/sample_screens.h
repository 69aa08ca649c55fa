// The sample game's screen pictures: every picture the title, the save and load pages, the
// questions, the quick option and the configuration pages load by fixed name, drawn by code with
// labels rendered from the system's Japanese font, laid out where the screens cut them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sample_game.h"

namespace kestrel_tools {

// Colours tests look for (0xRRGGBB): a button's face in its normal and highlighted look, and the
// title's sky at its top.
inline constexpr std::uint32_t kSampleButtonTop = 0x3A5A9A;
inline constexpr std::uint32_t kSampleButtonBottom = 0x1C2C5C;
inline constexpr std::uint32_t kSampleHighlightTop = 0xF6D47A;
inline constexpr std::uint32_t kSampleHighlightBottom = 0xC8902E;

// The sixteen characters of the sample game (names in UTF-8) and their hair colours.
struct SampleCharacter {
  const char* name;
  std::uint32_t hair;
  std::uint32_t eyes;
};
const SampleCharacter* SampleCharacters();  // 16 entries

// Adds the screen pictures (paths under the install, "AdvData/GRP/SYSTEM/...").
void AddSampleScreenFiles(std::vector<SampleFile>* files);

}  // namespace kestrel_tools
