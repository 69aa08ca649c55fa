// The playable part of the sample game: the scenario scripts assembled from the .mes sources in
// tools/sample_game/, the pictures the engine loads by fixed name (message window, rule picture,
// black, weather sheets) and the stage pictures the scripts show. Written into an install made by
// BuildSampleGame, so that a conversion of it gives a data set the player can run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sample_game.h"

namespace kestrel_tools {

// Flat colours of the stage pictures (0xRRGGBB), for tests that look at the screen.
inline constexpr std::uint32_t kSampleRoomLeft = 0x2850C8;
inline constexpr std::uint32_t kSampleRoomRight = 0xE68C28;
inline constexpr std::uint32_t kSampleStreet = 0x783CA0;
inline constexpr std::uint32_t kSampleMina = 0xDC2828;
inline constexpr std::uint32_t kSampleRen = 0x28C83C;
inline constexpr std::uint32_t kSampleWindowPanel = 0x101870;
inline constexpr std::uint32_t kSampleWindowFrame = 0xF0F0F0;

// The folder of the sample game's .mes sources.
std::string SampleScenarioSourceFolder();

// The files (relative paths under the install folder); a script that does not assemble makes
// the call fail with `error`.
bool SampleScenarioFiles(std::vector<SampleFile>* files, std::string* error);

// Writes them into the install at `folder`. False when a script does not assemble or a file
// cannot be written.
bool BuildSampleScenario(const std::string& folder, std::string* error = nullptr);

}  // namespace kestrel_tools
