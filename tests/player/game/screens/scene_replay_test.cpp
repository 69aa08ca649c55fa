// The scene replay list on the frame-stepping harness: read and unread entries, the page counter,
// pages with fewer entries, the arrows and the tabs, the keys that skip what cannot be chosen,
// a replay's start (sound stopped, rule transition, pause, script from its start marked as a
// replay on a reset game) and its return at "QZ_END" to the page it came from; a scene whose
// script is missing returns to the list; a remembered page past its group opens the first.
#include <gtest/gtest.h>

#include <cstring>

#include "player/game/game_content.h"
#include "player/game/screens/scene_replay_groups.h"
#include "player/graphics/image.h"
#include "player/sound/sound_mixer.h"
#include "player/system/display.h"
#include "player/system/game_clock.h"
#include "screen_test_support.h"

namespace {

using screen_test::ScreenRun;
using screen_test::Sheet;
using screen_test::SourceOf;

constexpr std::uint32_t kNone = 100;
constexpr int kReplayMark = 2311;
constexpr int kGameVariable = 300;
constexpr int kGlobalVariable = 50 * 256 + 4;

// Where an entry of the list is, for a tap.
int EntryX(int e) { return 250 + 258 * (e % 2) + 120; }
int EntryY(int e) { return 115 + 80 * (e / 2) + 28; }
int TabY(int g) { return 106 + 42 * g + 16; }
constexpr int kTabX = 140;

// The alpha of the text layer inside a rectangle of 800x600 units: is anything written there?
int InkIn(const CImage& layer, int x, int y, int w, int h) {
  int ink = 0;
  for (int py = ToDeviceY(y); py < ToDeviceY(y + h); ++py) {
    for (int px = ToDeviceX(x); px < ToDeviceX(x + w); ++px) {
      if (layer.alpha[static_cast<std::size_t>(py) * layer.width + px] != 0) ++ink;
    }
  }
  return ink;
}

class SceneReplay : public testing::Test {
 protected:
  void Start(const std::map<std::string, std::string>& scripts = {{"t", "end\n"}}) {
    run_ = std::make_unique<ScreenRun>("replay", scripts);
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->ToTitleMenu());
  }
  void Open(std::uint32_t group, std::uint32_t page, std::initializer_list<const char*> read) {
    for (const char* name : read) game().AddNameToList(1, name);
    game().EV_MODE_CHAR = group;
    game().EV_MODE_PAGE = page;
    game().mode = MODE_SCENE_REPLAY;
    game().subState = 0;
    run_->Frame();
    ASSERT_EQ(game().subState, 1u);
    ASSERT_EQ(game().errorBits, 0u);
  }
  // The page counter as the digit sprites show it ("PP/NN").
  std::string Counter() {
    auto digit = [&](int sprite, int offset) {
      for (int d = 0; d < 10; ++d) {
        if (SourceOf(game(), sprite) == Sheet(16 * d + offset, 120, 16, 24)) {
          return static_cast<char>('0' + d);
        }
      }
      return '?';
    };
    return {digit(17, 1), digit(18, 1), '/', digit(15, 0), digit(16, 0)};
  }
  CGame& game() { return *run_->app; }
  std::unique_ptr<ScreenRun> run_;
};

TEST_F(SceneReplay, ReadScenesShowPreviewTitleAndDateUnreadOnlyTheirFrame) {
  Start();
  Open(0, 0, {"SAMPLE_01"});  // read lists compare without case
  const SceneReplayState& r = game().replay;
  EXPECT_EQ(game().bgmNo, 25);
  EXPECT_EQ(r.replayPageCount, 7u);
  EXPECT_EQ(r.replayEntryCount, 8u);
  EXPECT_EQ(r.replayEntryRead[0], 1u);
  EXPECT_EQ(r.replayEntryRead[1], 0u);
  EXPECT_EQ(Counter(), "01/07");
  EXPECT_EQ(SourceOf(game(), 14), Sheet(160, 120, 16, 24));
  // Entry 0: preview of the sheet's first cell in the frame's well, frame in the first style.
  EXPECT_EQ(SourceOf(game(), 80), Sheet(0, 0, 64, 48));
  EXPECT_EQ(SourceOf(game(), 88), Sheet(0, 0, 248, 56));
  EXPECT_EQ(game().sprites[81], nullptr);
  for (int e = 0; e < 8; ++e) EXPECT_NE(game().sprites[88 + e], nullptr) << e;
  // Row 7 is one of the rows in the second style.
  EXPECT_EQ(SourceOf(game(), 95), Sheet(248, 0, 248, 56));
  EXPECT_EQ(r.replayEntryStyle[7], 1u);
  // Title and date of entry 0 are written; nothing for entry 1.
  const CImage& layer = *game().images[9];
  EXPECT_GT(InkIn(layer, 330, 122, 100, 18), 20);
  EXPECT_GT(InkIn(layer, 330, 150, 100, 18), 20);
  EXPECT_EQ(InkIn(layer, 588, 122, 200, 50), 0);
  // The shown group's tab in its lit look, the others plain.
  EXPECT_EQ(SourceOf(game(), 20), Sheet(177, 169, 175, 31));
  EXPECT_EQ(SourceOf(game(), 26), Sheet(1, 169 + 33 * 6, 175, 31));
  EXPECT_STRNE(std::strstr(game().images[13]->name, "sam_af_hxa_01"), nullptr);
}

TEST_F(SceneReplay, ShortPagesArrowsAndTabs) {
  Start();
  Open(0, 2, {});
  const SceneReplayState& r = game().replay;
  // Group 0, page 2: rows 16-18 in the first two rows of the grid.
  EXPECT_EQ(r.replayEntryCount, 3u);
  EXPECT_EQ(r.replayFirstScene, 16u);
  EXPECT_NE(game().sprites[90], nullptr);
  EXPECT_EQ(game().sprites[91], nullptr);
  EXPECT_EQ(SourceOf(game(), 88), Sheet(248, 0, 248, 56));  // row 16: second style
  EXPECT_EQ(Counter(), "03/07");
  EXPECT_STRNE(std::strstr(game().images[13]->name, "sam_af_hxa_03"), nullptr);
  // The right arrow; the left arrow from page 0 to the last page, and on to the first again.
  run_->DoubleTap(390, 487);
  EXPECT_EQ(game().EV_MODE_PAGE, 3u);
  EXPECT_STRNE(std::strstr(game().images[13]->name, "sam_dm_hxa_01"), nullptr);
  EXPECT_EQ(r.replayCursor, kNone);
  game().EV_MODE_PAGE = 0;
  game().BuildSceneReplayList(0, 0);
  run_->DoubleTap(280, 487);
  EXPECT_EQ(game().EV_MODE_PAGE, 6u);
  EXPECT_EQ(Counter(), "07/07");
  EXPECT_EQ(r.replayEntryCount, 4u);
  run_->DoubleTap(390, 487);
  EXPECT_EQ(game().EV_MODE_PAGE, 0u);
  // The shown group's tab takes no tap; another tab opens its group's first page.
  run_->TapFrame(kTabX, TabY(0));
  EXPECT_EQ(r.replayCursor, kNone);
  run_->DoubleTap(390, 487);  // to page 1 first
  run_->TapFrame(kTabX, TabY(4));
  EXPECT_EQ(SourceOf(game(), 24), Sheet(177, 169 + 33 * 4, 175, 31));  // highlighted
  run_->TapFrame(kTabX, TabY(4));
  EXPECT_EQ(game().EV_MODE_CHAR, 4u);
  EXPECT_EQ(game().EV_MODE_PAGE, 0u);
  EXPECT_EQ(Counter(), "01/08");
  EXPECT_EQ(SourceOf(game(), 20), Sheet(1, 169, 175, 31));
  EXPECT_EQ(SourceOf(game(), 24), Sheet(177, 169 + 33 * 4, 175, 31));
  EXPECT_EQ(game().errorBits, 0u);
}

TEST_F(SceneReplay, KeysSkipUnreadEntriesAndTheShownTab) {
  Start();
  Open(0, 0, {"sample_01"});
  std::uint32_t& cursor = game().replay.replayCursor;
  struct Step {
    int button;
    std::uint32_t from, to;
  };
  const Step steps[] = {
      {kButtonUp, kNone, 17},                        // nothing: the back button
      {kButtonDown, kNone, 0}, {kButtonDown, 0, 9},  // entries 1-7 unread, tab 0 shown
      {kButtonUp, 9, 0},       {kButtonUp, 0, 17},  {kButtonDown, 17, 0},
      {kButtonDown, 14, 15},   {kButtonUp, 15, 14},
  };
  for (const Step& s : steps) {
    cursor = game().replay.replayCandidate = s.from;
    run_->PressFrame(s.button);
    EXPECT_EQ(cursor, s.to) << s.from << (s.button == kButtonUp ? " up" : " down");
  }
  // With nothing read the cursor still reaches the tabs and buttons.
  game().BuildSceneReplayList(1, 0);
  cursor = kNone;
  run_->PressFrame(kButtonDown);
  EXPECT_EQ(cursor, 8u);
  run_->PressFrame(kButtonUp);
  EXPECT_EQ(cursor, 17u);
  // Unread entries take no taps.
  run_->TapFrame(EntryX(1), EntryY(1));
  EXPECT_EQ(cursor, kNone);
}

TEST_F(SceneReplay, ChosenSceneFadesOutThenPlaysFromItsStartAsAReplay) {
  Start({{"sample_01", "calc 0 2 7 0\nwait 1000\nend\n"}});
  Open(0, 0, {"sample_01"});
  game().variables[kGameVariable] = 5;
  game().variables[kGlobalVariable] = 9;
  run_->TapFrame(EntryX(0), EntryY(0));
  EXPECT_EQ(SourceOf(game(), 88), Sheet(0, 56, 248, 56));  // highlighted
  run_->TapFrame(EntryX(0), EntryY(0));
  ASSERT_EQ(game().subState, 10u);
  run_->Frame();
  EXPECT_EQ(game().subState, 11u);
  EXPECT_EQ(game().bgmNo, -1);
  EXPECT_EQ(game().mixer->GetChannel(kChannelBgm), nullptr);
  ASSERT_NE(game().ruleTransition, nullptr);
  EXPECT_EQ(game().sprites[88], nullptr);
  EXPECT_EQ(game().messageText, nullptr);
  ASSERT_GE(run_->FramesUntil([&] { return game().subState == 12u; }, 400), 0);
  EXPECT_EQ(game().sprites[0], nullptr);
  const std::uint32_t pauseStart = game().replay.replayPhaseStart;
  ASSERT_GE(run_->FramesUntil([&] { return game().mode == MODE_SCRIPT; }, 100), 0);
  EXPECT_NEAR(static_cast<double>(GetClock() - pauseStart), 500.0, 40.0);
  EXPECT_STREQ(game().scriptName, "sample_01");
  EXPECT_EQ(game().pc, 0u);
  EXPECT_EQ(game().GetVariable(kReplayMark), 1);
  EXPECT_EQ(game().GetVariable(kGameVariable), 0);
  EXPECT_EQ(game().GetVariable(kGlobalVariable), 9);
  run_->Frame();
  EXPECT_EQ(game().GetVariable(2), 7);
  EXPECT_EQ(game().errorBits, 0u);
}

TEST_F(SceneReplay, QzEndReturnsToThePageWithTheTitleMusic) {
  // Row 24 is entry 0 of group 0's page 3.
  Start({{"dm_hxa_01", "calc 0 2 7 0\njump_script QZ_END\n"}});
  Open(0, 3, {"dm_hxa_01"});
  run_->DoubleTap(EntryX(0), EntryY(0));
  ASSERT_GE(run_->FramesUntil([&] { return game().mode == MODE_SCRIPT; }, 400), 0);
  ASSERT_GE(run_->FramesUntil([&] { return game().mode == MODE_SCENE_REPLAY; }, 10), 0);
  run_->Frame();
  EXPECT_EQ(game().subState, 1u);
  EXPECT_EQ(game().EV_MODE_CHAR, 0u);
  EXPECT_EQ(game().EV_MODE_PAGE, 3u);
  EXPECT_EQ(game().replay.replayEntryRead[0], 1u);
  EXPECT_EQ(game().bgmNo, 25);
  EXPECT_NE(game().mixer->GetChannel(kChannelBgm), nullptr);
  EXPECT_EQ(game().GetVariable(kReplayMark), 0);  // the reset clears the mark with the game
  EXPECT_EQ(game().GetVariable(2), 0);
  EXPECT_EQ(game().errorBits, 0u);
  // And back to the title's extras page.
  run_->DoubleTap(660, 556);
  ASSERT_TRUE(run_->ToTitleMenu());
  EXPECT_EQ(game().bgmNo, 25);
  EXPECT_EQ(game().errorBits, 0u);
}

TEST_F(SceneReplay, SceneThatCannotBeLoadedReturnsToItsPage) {
  Start();  // af_hxb_01 is read but not in the data set
  Open(1, 0, {"af_hxb_01"});
  run_->DoubleTap(EntryX(0), EntryY(0));
  ASSERT_GE(run_->FramesUntil([&] { return game().subState == 13u; }, 400), 0);
  run_->Frames(2);
  EXPECT_EQ(game().mode, MODE_SCENE_REPLAY);
  EXPECT_EQ(game().subState, 1u);
  EXPECT_EQ(game().EV_MODE_CHAR, 1u);
  EXPECT_EQ(game().replay.replayEntryRead[0], 1u);
  EXPECT_EQ(game().saveAllowed, 0u);
  EXPECT_EQ(game().bgmNo, 25);
  EXPECT_EQ(game().errorBits, 0u);
}

TEST_F(SceneReplay, RememberedPagePastItsGroupOpensTheFirstAndTheArrowsStepFromIt) {
  Start();
  Open(5, 7, {});  // group 5 has six pages
  EXPECT_EQ(game().EV_MODE_PAGE, 0u);
  EXPECT_EQ(Counter(), "01/06");
  run_->DoubleTap(390, 487);
  EXPECT_EQ(game().EV_MODE_PAGE, 1u);
  game().BuildSceneReplayList(9, 0);  // no such group
  EXPECT_EQ(game().EV_MODE_CHAR, 0u);
  EXPECT_EQ(game().errorBits, 0u);
}

// A title in the right column starts at x 588: only whole characters that end inside the
// 800-unit screen are drawn, on both screen sizes.
TEST_F(SceneReplay, TitlesInTheRightColumnAreCutToWholeCharactersAtTheScreenEdge) {
  Start();
  Open(0, 0, {});
  std::string line;
  for (int i = 0; i < 15; ++i) line += "\x84\x9F";  // "─", ink across the whole cell
  for (std::uint32_t width : {640u, 320u}) {
    SetScreenWidth(width);
    SetScreenHeight(width * 3 / 4);
    game().CreateBlankImage(9, 800, 600);
    game().DrawScreenText(9, line.c_str(), 16, 588, 122);
    const CImage& layer = *game().images[9];
    ASSERT_EQ(layer.width, width);
    // Thirteen characters fit into the 212 units left; the pen ends 13 advances after x 588.
    const int advance = 16 * static_cast<int>(width) / 800;
    const int end = 588 * static_cast<int>(width) / 800 + 13 * advance;
    int inside = 0, beyond = 0;
    for (std::uint32_t y = 0; y < layer.height; ++y) {
      for (std::uint32_t x = 0; x < layer.width; ++x) {
        if (layer.alpha[y * layer.width + x] == 0) continue;
        // The shadow of the last character may reach one pixel past its cell.
        if (static_cast<int>(x) <= end)
          ++inside;
        else
          ++beyond;
      }
    }
    EXPECT_GT(inside, 13) << width;
    EXPECT_EQ(beyond, 0) << width;
  }
  SetScreenWidth(640);
  SetScreenHeight(480);
}

TEST(SceneTable, GroupsCoverTheTableEndToEnd) {
  std::uint32_t next = 0;
  for (std::uint32_t g = 0; g < kReplayGroups; ++g) {
    const ReplayGroup& group = kReplayGroupTable[g];
    EXPECT_EQ(group.base, next) << "group " << g;
    ASSERT_GE(group.pages, 1u);
    ASSERT_LE(group.pages, kReplayMaxPages);
    for (std::uint32_t p = 0; p < group.pages; ++p) {
      EXPECT_GE(group.entries[p], 1u);
      EXPECT_LE(group.entries[p], kReplayEntriesPerPage);
    }
    next = group.base + kReplayEntriesPerPage * (group.pages - 1) + group.entries[group.pages - 1];
  }
  EXPECT_EQ(next, SceneCount());
  EXPECT_LT(SceneTable()[SceneCount()].month, 0);
  // Every scene with a script is on some page.
  for (std::uint32_t row = 0; row < SceneCount(); ++row) {
    if (SceneScript(row)[0] == '\0') continue;
    bool shown = false;
    for (const ReplayGroup& group : kReplayGroupTable) {
      if (row < group.base) continue;
      const std::uint32_t page = (row - group.base) / kReplayEntriesPerPage;
      if (page < group.pages && (row - group.base) % kReplayEntriesPerPage < group.entries[page]) {
        shown = true;
      }
    }
    EXPECT_TRUE(shown) << "row " << row << " " << SceneScript(row);
  }
  // The rows without a scene are never found by their empty name.
  EXPECT_EQ(FindSceneTitle("", nullptr, nullptr, nullptr), 0u);
  EXPECT_STREQ(SceneScript(SceneCount()), "");
}

}  // namespace
