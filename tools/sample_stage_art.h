// The stage pictures of the sample game's routes, drawn by code: the places the scenes play in
// (backgrounds shown as event pictures, "AdvData/GRP/bg/<name>.crx") and the standing pictures
// of the route characters ("AdvData/GRP/st_<code>.crx").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/art_canvas.h"
#include "tools/sample_game.h"

namespace kestrel_tools {

// Colours tests look for (0xRRGGBB): the park's sky at its top and the town's evening sky.
inline constexpr std::uint32_t kSampleParkSkyTop = 0x5A96DC;
inline constexpr std::uint32_t kSampleTownSkyTop = 0x3A2A6A;

// A route character: the code that names its picture and voices, its name (UTF-8) and colours.
struct SampleRouteCharacter {
  const char* code;
  const char* name;
  std::uint32_t hair;
  std::uint32_t eyes;
  std::uint32_t dress;
  int hairStyle;  // 0 long, 1 short, 2 twin tails, 3 ponytail
};
// The eight: the six heroines hxa-hxf and the two of the third story group, sxk and sxl.
const std::vector<SampleRouteCharacter>& SampleRouteCharacters();

// The background of that name ("town_evening"), as drawn into its file; an empty canvas (0 x 0)
// for a name that is none of them.
ArtCanvas SampleStageBackground(const std::string& name);

// Adds the backgrounds and the standing pictures.
void AddSampleStageFiles(std::vector<SampleFile>* files);

}  // namespace kestrel_tools
