// The screens in the real program: the sample game converted by convKestrel and played headless
// by kestrelce5 with scripted taps, from the logo through the title into a new game, a save from
// the quick option and a quit from the title; then a second start that loads the save from the
// title's load button. Screenshots are checked at chosen pixels, and one of each screen is kept
// under the build folder (tests/player/game/screens/shots) for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/file_replace.h"
#include "process_shot.h"
#include "screen_test_support.h"
#include "tests/sample_data_set.h"
#include "tools/sample_game.h"
#include "tools/sample_scenario.h"
#include "tools/sample_screens.h"
#include "tools/sample_story_art.h"

namespace {

namespace fs = std::filesystem;
using game_test::Near;
using process_shot::Bluish;
using process_shot::Dark;
using process_shot::DarkShare;
using process_shot::DoubleTap;
using process_shot::Shell;
using process_shot::Shot;

std::string Frame(int frame) {
  char text[16];
  std::snprintf(text, sizeof text, "%06d", frame);
  return text;
}

class ScreensProgram : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = game_test::TempFolder("screens-program").string();
    // The player writes its settings and saves beside the data set: a copy of the kept one.
    const sample_data_set::Kept kept = sample_data_set::Converted({"--screen 640 --encoder mp3"});
    ASSERT_EQ(kept.error, "");
    out_ = root_ + "/out";
    ASSERT_EQ(sample_data_set::CopyFolder(kept.out, out_), "");
    kept_ = std::string(KESTREL_BINARY_DIR) + "/tests/player/game/screens/shots";
    fs::create_directories(kept_);
  }
  static void TearDownTestSuite() {
    if (getenv("KESTREL_KEEP_SCREENS") == nullptr) fs::remove_all(root_);
  }

  // Runs kestrelce5 on the data set with an input script; returns its exit code. `shellPrefix`
  // runs in the shell before the player (a ulimit).
  int RunPlayer(const std::string& name, const std::string& input, int frames,
                const std::string& shellPrefix = "") {
    const std::string run = root_ + "/" + name;
    fs::create_directories(run + "/shots");
    std::ofstream(run + "/input.txt") << input;
    return Shell(shellPrefix + "KESTREL_DEVICE=headless KESTREL_PROGRAM_DIR=" + out_ +
                 " KESTREL_INSTANCE=" + run + " KESTREL_AUDIO=null KESTREL_SHOTS=" + run +
                 "/shots KESTREL_INPUT=" + run +
                 "/input.txt KESTREL_FRAMES=" + std::to_string(frames) + " timeout 180 " +
                 KESTREL_BINARY_DIR + "/player/kestrelce5 >" + run + "/player.log 2>&1");
  }
  // The shot of a frame, also kept under `screen`.png for review.
  Shot ShotOf(const std::string& name, int frame, const char* screen) {
    return process_shot::ReadKeptShot(root_ + "/" + name + "/shots/frame_" + Frame(frame) + ".png",
                                      kept_, screen != nullptr ? screen : "");
  }

  static std::string root_;
  static std::string out_;
  static std::string kept_;
};
std::string ScreensProgram::root_;
std::string ScreensProgram::out_;
std::string ScreensProgram::kept_;

TEST_F(ScreensProgram, NewGameSaveQuitThenLoadFromTheTitle) {
  ASSERT_TRUE(fs::exists(out_ + "/data/grpack_v.mlz")) << "see " << root_ << "/conv.log";
  std::string first = "60 shot\n490 shot\n";
  first += DoubleTap(500, 400, 200);  // start: a new game
  first += "515 shot\n";
  first += DoubleTap(520, 400, 178);  // the story menu's first group: the after stories
  first += "535 shot\n";
  first += DoubleTap(540, 160, 510);  // start the first story (nothing picked: story 0)
  first += "870 shot\n";
  first += DoubleTap(880, 771, 440);  // the message window's quick-option button
  first += "882 shot\n";              // between the two taps: highlighted, its label shown
  first += "890 shot\n";
  first += DoubleTap(900, 660, 118);  // the save page
  first += "910 shot\n";
  first += DoubleTap(920, 588, 303);  // row 2: slot 0
  first += "930 shot\n";
  first += DoubleTap(940, 108, 220);  // icon 0
  first += "950 shot\n";
  first += DoubleTap(960, 340, 330);  // yes
  first += "970 shot\n";
  first += DoubleTap(980, 290, 548);  // back to the quick option
  first += DoubleTap(990, 660, 238);  // and back to the game
  first += "1000 shot\n";
  first += DoubleTap(1010, 771, 440);
  first += DoubleTap(1020, 660, 208);  // back to the title: the question
  first += DoubleTap(1030, 340, 330);
  first += "1620 shot\n";
  first += DoubleTap(1630, 400, 400);  // quit: the question
  first += "1640 shot\n";
  first += DoubleTap(1650, 340, 330);
  ASSERT_EQ(RunPlayer("first", first, 1900), 0);
  // The quit ended the program before its frame limit.
  EXPECT_FALSE(fs::exists(root_ + "/first/shots/frame_001900.png"));

  const Shot logo = ShotOf("first", 60, "logo");
  EXPECT_TRUE(Dark(logo.At(40, 40)));
  EXPECT_GT(logo.WhiteIn(300, 330, 200, 60), 10);  // the name under the bird

  const Shot title = ShotOf("first", 490, "title");
  EXPECT_TRUE(Bluish(title.At(400, 20)));  // the sky
  EXPECT_TRUE(Near(title.At(345, 186), kestrel_tools::kSampleButtonTop, 40));
  EXPECT_GT(title.WhiteIn(336, 180, 128, 40), 4);  // the button's label

  const Shot storyMenu = ShotOf("first", 515, "story_menu");
  EXPECT_TRUE(Near(storyMenu.At(400, 4), kestrel_tools::kSampleStorySkyTop, 40));
  EXPECT_GT(storyMenu.WhiteIn(220, 140, 300, 40), 20);  // the first group's name

  const Shot routeMenu = ShotOf("first", 535, "route_menu");
  EXPECT_GT(routeMenu.WhiteIn(64, 494, 196, 32), 3);            // the start button's label
  EXPECT_GT(routeMenu.WhiteIn(443 + 72, 158 + 20, 60, 30), 0);  // a tile's name

  const Shot scene = ShotOf("first", 870, "scene");
  EXPECT_TRUE(Near(scene.At(20, 100), kestrel_tools::kSampleRoomLeft, 28));
  // The window's four side buttons carry their names: light text inside each face (plain
  // faces have none).
  for (int b = 0; b < 4; ++b) {
    EXPECT_GT(scene.LightIn(748, 430 + 36 * b, 46, 20), 20) << "side button " << b + 1;
  }
  // A first tap on the quick-option button highlights it and shows its label above the window:
  // the name on a dark plate.
  const Shot highlighted = ShotOf("first", 882, "scene_button_highlighted");
  EXPECT_GT(highlighted.LightIn(656, 390, 136, 16), 40);
  EXPECT_TRUE(Dark(highlighted.At(656, 398)));

  const Shot quick = ShotOf("first", 890, "quick_option");
  EXPECT_TRUE(Dark(quick.At(590, 270)));  // the panel over the orange wall
  EXPECT_TRUE(Near(quick.At(20, 100), kestrel_tools::kSampleRoomLeft, 28));
  EXPECT_EQ(quick.WhiteIn(40, 450, 400, 60), 0);  // the window's text is hidden

  const Shot savePage = ShotOf("first", 910, "save_page");
  EXPECT_TRUE(Dark(savePage.At(100, 300)));
  EXPECT_GT(savePage.WhiteIn(24, 20, 200, 56), 20);  // its heading
  // The page counter "1/10" shows whole: the arrows below it leave the rows under its digits
  // and under "ページ" to the night sky.
  EXPECT_GT(savePage.LightIn(236, 422, 64, 24), 20);
  for (int x : {176, 200, 236, 280}) {
    EXPECT_GT(DarkShare(savePage, x, 438, 20, 6, true), 0.9) << x;
  }

  const Shot icons = ShotOf("first", 930, "save_icon_choice");
  EXPECT_TRUE(Bluish(icons.At(60, 300)));

  const Shot question = ShotOf("first", 950, "save_question");
  EXPECT_GT(question.WhiteIn(276, 262, 248, 36), 20);  // "セーブしますか？"

  const Shot saved = ShotOf("first", 970, "save_page_after_save");
  EXPECT_GT(saved.WhiteIn(518, 97 + 170 + 40, 200, 24), 10);  // the save's date in row 2
  EXPECT_FALSE(Dark(saved.At(484, 97 + 170 + 30)));           // its character icon

  const Shot back = ShotOf("first", 1000, nullptr);
  EXPECT_TRUE(Near(back.At(20, 100), kestrel_tools::kSampleRoomLeft, 28));
  EXPECT_GT(back.WhiteIn(40, 450, 400, 60), 10);  // the window's text again

  const Shot quit = ShotOf("first", 1640, "quit_question");
  EXPECT_GT(quit.WhiteIn(276, 262, 248, 36), 20);
  EXPECT_TRUE(Bluish(quit.At(400, 20)));
  ASSERT_TRUE(fs::exists(out_ + "/data/save/save001.dat"));

  // The second start loads the save from the title's load button.
  std::string second = DoubleTap(500, 400, 250);  // load page
  second += "510 shot\n";
  second += DoubleTap(520, 588, 303);  // row 2: slot 0
  second += DoubleTap(530, 340, 330);  // yes
  second += "900 shot\n";              // after the screen transition
  ASSERT_EQ(RunPlayer("second", second, 910), 0);
  const Shot loadPage = ShotOf("second", 510, "load_page");
  EXPECT_GT(loadPage.WhiteIn(518, 97 + 170 + 40, 200, 24), 10);
  const Shot loaded = ShotOf("second", 900, "loaded_game");
  // The game goes on at the saved message, in its window.
  EXPECT_GT(loaded.WhiteIn(40, 450, 400, 60), 10);
  EXPECT_TRUE(Near(loaded.At(8, 382), kestrel_tools::kSampleWindowFrame, 28));

  // The third start replays the scene the first one read, from the extras page's scene replay.
  std::string third = DoubleTap(500, 400, 300);  // extras
  third += DoubleTap(510, 400, 276);             // scene replay
  third += "530 shot\n";
  third += DoubleTap(540, 370, 143);  // the first entry: the first scene
  third += "870 shot\n";
  ASSERT_EQ(RunPlayer("third", third, 880), 0);
  const Shot list = ShotOf("third", 530, "scene_replay");
  EXPECT_GT(list.WhiteIn(330, 122, 120, 18), 10);  // the read scene's title
  EXPECT_GT(list.WhiteIn(330, 150, 120, 18), 10);  // and its date
  EXPECT_EQ(list.WhiteIn(588, 122, 150, 46), 0);   // the unread one beside it has neither
  EXPECT_TRUE(Near(list.At(400, 120), kestrel_tools::kSampleReplayFrameTop, 40));
  const Shot replayed = ShotOf("third", 870, "replayed_scene");
  EXPECT_TRUE(Near(replayed.At(20, 100), kestrel_tools::kSampleRoomLeft, 28));
}

// A new game up to its first scene (shot at 870), then a save into slot 0 through the quick
// option's save page, and back to the game (shot at 1000). `failing`: the save cannot be
// written, and a tap closes the note that says so.
std::string NewGameAndSaveIntoSlot0(bool failing = false) {
  std::string input = DoubleTap(500, 400, 200);  // start: a new game
  input += DoubleTap(520, 400, 178);             // the after stories
  input += DoubleTap(540, 160, 510);             // the first story
  input += "870 shot\n";
  input += DoubleTap(880, 771, 440);  // the quick option
  input += DoubleTap(900, 660, 118);  // the save page
  input += DoubleTap(920, 588, 303);  // row 2: slot 0
  input += DoubleTap(940, 108, 220);  // icon 0
  input += DoubleTap(960, 340, 330);  // yes
  if (failing) input += "972 tap 80 80\n";
  input += DoubleTap(980, 290, 548);  // back to the quick option
  input += DoubleTap(990, 660, 238);  // and back to the game
  input += "1000 shot\n";
  return input;
}

// The files of `folder` whose names end as the player's temporary files or as a user's ".new".
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(kFileReplaceSuffix) || name.ends_with(".new")) found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST_F(ScreensProgram, FileSizeLimitFailsTheSaveKeepsTheOldFilesAndThePlayerGoesOn) {
  ASSERT_TRUE(fs::exists(out_ + "/data/grpack_v.mlz")) << "see " << root_ << "/conv.log";
  const fs::path saves = out_ + "/data/save";
  ASSERT_EQ(RunPlayer("unlimited", NewGameAndSaveIntoSlot0(), 1010), 0);
  const game_test::Bytes save = game_test::ReadBytes(saves / "save001.dat");
  const game_test::Bytes system = game_test::ReadBytes(saves / "system.dat");
  ASSERT_GT(save.size(), 40u * 1024);
  ASSERT_GT(system.size(), 40u * 1024);

  // 40 KiB: smaller than a save and than system.dat. The same save again fails to be written;
  // the player neither dies of the signal nor stops, and the old files stay whole.
  ASSERT_EQ(RunPlayer("limited", NewGameAndSaveIntoSlot0(true), 1010, "ulimit -f 40; "), 0);
  EXPECT_EQ(game_test::ReadBytes(saves / "save001.dat"), save);
  EXPECT_EQ(game_test::ReadBytes(saves / "system.dat"), system);
  EXPECT_TRUE(TemporaryFiles(saves).empty());
  const Shot back = ShotOf("limited", 1000, nullptr);
  EXPECT_TRUE(Near(back.At(20, 100), kestrel_tools::kSampleRoomLeft, 28));
  EXPECT_GT(back.WhiteIn(40, 450, 400, 60), 10);  // the game goes on, its text in the window
}

TEST_F(ScreensProgram, LeftoversOfKilledWritesAreGoneAfterTheNextStart) {
  ASSERT_TRUE(fs::exists(out_ + "/data/grpack_v.mlz")) << "see " << root_ << "/conv.log";
  const fs::path saves = out_ + "/data/save";
  fs::create_directories(saves);
  const game_test::Bytes save(30000, 0x5A);
  game_test::WriteFile(saves / "save002.dat", save);
  const game_test::Bytes partial(1000, 0xA5);
  const std::string temporary = kFileReplaceSuffix;
  for (const char* name :
       {"save002.dat", "save048.dat", "save503.dat", "system.dat", "system.dat.bad"}) {
    game_test::WriteFile(saves / (name + temporary), partial);
  }
  game_test::WriteFile(saves / ("save001.dat" + temporary), {});  // a kill before the first byte
  game_test::WriteFile(fs::path(out_) / ("kestrel.cfg" + temporary), partial);
  game_test::WriteFile(fs::path(out_) / ("kestrel.cfg.bad" + temporary), partial);
  // Names the player never makes are not its to remove, nor a user's ".new" beside its files.
  const std::vector<std::string> users = {"notes" + temporary, "save001.dat.new",
                                          "save049.dat" + temporary, "system.dat.new"};
  for (const std::string& name : users) game_test::WriteFile(saves / name, partial);
  game_test::WriteFile(fs::path(out_) / ("other.cfg" + temporary), partial);
  game_test::WriteFile(fs::path(out_) / "kestrel.cfg.new", partial);

  ASSERT_EQ(RunPlayer("leftovers", "", 30), 0);
  std::vector<std::string> kept = users;
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(TemporaryFiles(saves), kept) << "only the player's own temporaries go";
  EXPECT_FALSE(fs::exists(fs::path(out_) / ("kestrel.cfg" + temporary)));
  EXPECT_FALSE(fs::exists(fs::path(out_) / ("kestrel.cfg.bad" + temporary)));
  EXPECT_TRUE(fs::exists(fs::path(out_) / ("other.cfg" + temporary)));
  EXPECT_EQ(game_test::ReadBytes(fs::path(out_) / "kestrel.cfg.new"), partial);
  EXPECT_EQ(game_test::ReadBytes(saves / "save002.dat"), save);
  for (const std::string& name : users) fs::remove(saves / name);
  fs::remove(saves / "save002.dat");
  fs::remove(fs::path(out_) / ("other.cfg" + temporary));
  fs::remove(fs::path(out_) / "kestrel.cfg.new");
}

TEST_F(ScreensProgram, SavesThatCannotLoadAreNotOfferedAndTheSceneAndTitleStayWhole) {
  ASSERT_TRUE(fs::exists(out_ + "/data/grpack_v.mlz")) << "see " << root_ << "/conv.log";
  const fs::path saves = out_ + "/data/save";
  ASSERT_EQ(RunPlayer("saving", NewGameAndSaveIntoSlot0(), 1010), 0);
  const game_test::Bytes good = game_test::ReadBytes(saves / "save001.dat");
  ASSERT_GT(good.size(), 26968u);
  // Slot 1: a later save whose script the data set lacks; slot 2: a save cut short.
  game_test::Bytes noScript = good;
  std::memcpy(noScript.data() + 8, "2099-01-01 00:00:00", 20);
  std::memset(noScript.data() + 106, 0, 32);
  std::memcpy(noScript.data() + 106, "af_hxz_01", 9);
  game_test::WriteFile(saves / "save002.dat", noScript);
  game_test::WriteFile(saves / "save003.dat", game_test::Bytes(good.begin(), good.begin() + 26967));

  const int row2 = 97 + 85 * 2, row3 = 97 + 85 * 3;
  std::string input = DoubleTap(500, 400, 200);
  input += DoubleTap(520, 400, 178);
  input += DoubleTap(540, 160, 510);
  input += "870 shot\n";
  input += DoubleTap(880, 771, 440);  // the quick option
  input += DoubleTap(900, 660, 148);  // its load page
  input += "910 shot\n";
  input += DoubleTap(920, 588, row3 + 36);  // slot 1: nothing to choose
  input += "930 shot\n";
  input += DoubleTap(940, 290, 548);  // back to the quick option
  input += DoubleTap(950, 660, 238);  // and back to the game
  input += "990 shot\n";
  ASSERT_EQ(RunPlayer("in-game", input, 1000), 0);
  const Shot scene = ShotOf("in-game", 870, nullptr);
  const Shot page = ShotOf("in-game", 910, "load_page_with_damaged_saves");
  EXPECT_GT(page.WhiteIn(518, row2 + 40, 200, 24), 10);      // the good save's date
  EXPECT_EQ(page.WhiteIn(518, row3 + 40, 200, 24), 0);       // the one without its script: no date
  EXPECT_EQ(page.WhiteIn(518, row3 + 85 + 40, 200, 24), 0);  // the cut one: no date
  // Both say they are damaged where a save's title would be: saving there replaces a file.
  EXPECT_GT(page.WhiteIn(518, row3 + 6, 180, 20), 10);
  EXPECT_GT(page.WhiteIn(518, row3 + 85 + 6, 180, 20), 10);
  const Shot afterTap = ShotOf("in-game", 930, nullptr);
  EXPECT_LT(afterTap.Differs(page), 0.001) << "no question, the page as it was";
  // Back in the game: the same scene, its stage and window (only the wait indicator turns).
  const Shot back = ShotOf("in-game", 990, "scene_after_the_load_page");
  EXPECT_LT(back.Differs(scene), 0.005);
  EXPECT_GT(back.WhiteIn(40, 450, 400, 60), 10);

  std::string fromTitle = DoubleTap(500, 400, 250);  // the title's load page
  fromTitle += "510 shot\n";
  fromTitle += DoubleTap(520, 588, row3 + 36);
  fromTitle += DoubleTap(530, 290, 548);  // back
  fromTitle += "560 shot\n";
  ASSERT_EQ(RunPlayer("title", fromTitle, 570), 0);
  const Shot titlePage = ShotOf("title", 510, nullptr);
  EXPECT_GT(titlePage.WhiteIn(518, row2 + 40, 200, 24), 10);
  EXPECT_EQ(titlePage.WhiteIn(518, row3 + 40, 200, 24), 0);
  const Shot title = ShotOf("title", 560, "title_after_the_load_page");
  EXPECT_TRUE(Bluish(title.At(400, 20)));  // the sky
  EXPECT_TRUE(Near(title.At(345, 186), kestrel_tools::kSampleButtonTop, 40));
  EXPECT_GT(title.WhiteIn(336, 180, 128, 40), 4);
  EXPECT_EQ(game_test::ReadBytes(saves / "save002.dat"), noScript) << "never rewritten";
}

}  // namespace
