// What the gallery and music-mode tests share: the group tabs' sheet (drawn here as a stand-in
// while the sample game does not have it) and a player on the title's menu.
#pragma once

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "converter/picture_conversion.h"
#include "player/graphics/image.h"
#include "screen_test_support.h"
#include "tools/art_canvas.h"
#include "tools/crx_writer.h"

namespace gallery_test {

inline bool SampleHas(const std::string& member) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  for (const auto& [name, bytes] : game_test::SamplePictures()) {
    if (lower(name) == lower(member)) return true;
  }
  return false;
}

// The group tabs' sheet: seven rows of tabs in three looks (another group, the shown group, the
// highlighted tab), added to the test data sets when the sample game has none.
inline void AddTabSheetStandIn() {
  const std::string member = "AdvData\\GRP\\SYSTEM\\scenereplay_chip.rbp";
  if (SampleHas(member)) return;
  for (const auto& [name, bytes] : game_test::ExtraPictures()) {
    if (name == member) return;
  }
  kestrel_tools::ArtCanvas sheet(530, 400, true);
  for (int g = 0; g < 7; ++g) {
    sheet.Panel(1, 169 + 33 * g, 175, 31, 8, 0x3A5A9A, 0x1C2C5C, 0xE8D8A0);
    sheet.Panel(177, 169 + 33 * g, 175, 31, 8, 0xFFFFFF, 0xC0C0C0, 0xE8D8A0);
    sheet.Panel(353, 169 + 33 * g, 175, 31, 8, 0xF6D47A, 0xC8902E, 0xFFFFFF);
  }
  const auto crx = kestrel_tools::WriteCrxV2(sheet.ToCrx());
  auto rbp =
      ConvertCrxPicture(crx.data(), static_cast<DWORD>(crx.size()), "scenereplay_chip.crx", 80, 1);
  game_test::ExtraPictures().emplace_back(member, std::move(rbp));
}

// A player on the title's menu with the tab sheet in its data set.
class ExtrasTest : public testing::Test {
 protected:
  void StartPlayer(const std::string& name,
                   const std::map<std::string, std::string>& scripts = {{"t", "end\n"}}) {
    AddTabSheetStandIn();
    run_ = std::make_unique<screen_test::ScreenRun>(name, scripts);
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->ToTitleMenu());
  }
  CMainApp& game() { return *run_->app; }
  std::string ImageName(int slot) {
    return game().images[slot] != nullptr ? std::string(game().images[slot]->name) : "";
  }

  std::unique_ptr<screen_test::ScreenRun> run_;
};

}  // namespace gallery_test
