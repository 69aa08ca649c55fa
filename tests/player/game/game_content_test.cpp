#include "player/game/game_content.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <string>

#include "tools/sample_scenario.h"
#include "tools/sample_screens.h"
#include "tools/sample_stage_art.h"
#include "tools/sample_story_art.h"

namespace {

// Shift-JIS of a UTF-8 name, through the C library's own converter.
std::string ToShiftJis(const std::string& utf8) {
  iconv_t convert = iconv_open("CP932", "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  const bool ok = iconv(convert, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(convert);
  if (!ok) return {};
  out.resize(out.size() - outLeft);
  return out;
}

// The menus name the characters the sample game draws and voices, in the voice table's order.
TEST(GameContent, CharacterNamesAreTheSampleGamesCharacters) {
  const kestrel_tools::SampleCharacter* drawn = kestrel_tools::SampleCharacters();
  for (int n = 0; n < 15; ++n) {
    EXPECT_EQ(CharacterName(n), ToShiftJis(drawn[n].name)) << n;
  }
  EXPECT_STREQ(CharacterName(-1), "");
  EXPECT_STREQ(CharacterName(15), "");
}

// The background a scene's source opens on ("town_evening" for `event_picture "bg\\town_evening"`),
// or "" when it has none.
std::string OpeningBackground(const std::string& script) {
  std::ifstream in(kestrel_tools::SampleScenarioSourceFolder() + "/" + script + ".mes");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("event_picture \"bg\\\\", 0) != 0) continue;
    const std::size_t start = line.find("\\\\") + 2;
    return line.substr(start, line.find('"', start) - start);
  }
  return "";
}

// The replay list previews a scene the sample has with the place that scene opens on: every
// scene of the table that opens on a drawn background has its preview, and no preview names a
// row, a script or a place the scene does not have.
TEST(GameContent, ReplayPreviewsShowThePlaceTheirSceneOpensOn) {
  const auto& previews = kestrel_tools::SampleScenePreviews();
  int scenes = 0;
  for (std::uint32_t row = 0; row < SceneCount(); ++row) {
    const std::string script = SceneScript(row);
    if (script.empty()) continue;
    const std::string place = OpeningBackground(script);
    if (kestrel_tools::SampleStageBackground(place).width() == 0) continue;
    ++scenes;
    const kestrel_tools::SampleScenePreview* found = nullptr;
    for (const auto& p : previews) {
      if (p.row == row) found = &p;
    }
    ASSERT_NE(found, nullptr) << "row " << row << " (" << script << ")";
    EXPECT_EQ(found->script, script) << row;
    EXPECT_EQ(found->background, place) << row;
  }
  EXPECT_EQ(static_cast<std::size_t>(scenes), previews.size());
}

}  // namespace
