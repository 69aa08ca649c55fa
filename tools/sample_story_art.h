// The sample game's pictures of the story menus and the scene replay list: the story menu's
// background and group buttons, one background per story of each route menu with the story
// tiles and the start button, the replay list's background, buttons, entry frames and group
// tabs, and a small preview sheet for every page of every replay group.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/sample_game.h"

namespace kestrel_tools {

// Colours tests look for (0xRRGGBB): the story menu's sky at its top, and the face of an entry
// frame of the replay list in its first style.
inline constexpr std::uint32_t kSampleStorySkyTop = 0x101A48;
inline constexpr std::uint32_t kSampleReplayFrameTop = 0x2A4A8A;

// A replay entry whose scene the sample game has: its row of the scene table, the scene's script
// and the background it opens on, which its preview shows ("town_evening").
struct SampleScenePreview {
  std::uint32_t row;
  const char* script;
  const char* background;
};
const std::vector<SampleScenePreview>& SampleScenePreviews();

// Adds the pictures (paths under the install, "AdvData/GRP/SYSTEM/...").
void AddSampleStoryArt(std::vector<SampleFile>* files);

}  // namespace kestrel_tools
