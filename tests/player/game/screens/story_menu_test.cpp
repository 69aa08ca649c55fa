// The story menu and the three route menus on the frame-stepping harness: the groups and their
// system voices, the keys' ring and the taps, the way back to the title, the route menus' tiles
// that only pick a story, and the start: the 2000 ms rule transition with the start voice, the
// 500 ms pause, a reset game (per-game variables cleared, global ones kept) and the story's
// script; a story whose script is missing keeps its menu.
#include <gtest/gtest.h>

#include <cstring>

#include "player/game/game_content.h"
#include "player/graphics/image.h"
#include "player/sound/sound_mixer.h"
#include "player/system/game_clock.h"
#include "screen_test_support.h"

namespace {

using screen_test::ScreenRun;
using screen_test::Sheet;
using screen_test::SourceOf;

constexpr std::uint32_t kNone = 100;
constexpr int kGameVariable = 300;             // bank 1
constexpr int kGlobalVariable = 50 * 256 + 4;  // bank 50

std::uint32_t Voice(const CGame& game, std::uint32_t number) {
  return game.settings.MASCOT_VOICE << 8 | number;
}

// A data set with the route scripts named here (each sets variable 2 and waits there).
std::map<std::string, std::string> Scripts(std::initializer_list<const char*> names) {
  std::map<std::string, std::string> scripts;
  for (const char* name : names) scripts[name] = "calc 0 2 7 0\nwait 1000\nend\n";
  return scripts;
}

class StoryMenus : public testing::Test {
 protected:
  void Start(const std::map<std::string, std::string>& scripts = Scripts({"sample_01"})) {
    run_ = std::make_unique<ScreenRun>("story", scripts);
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->ToTitleMenu());
  }
  // Enters a menu as the title and the story menu do, and runs its building frame.
  void Enter(std::uint32_t mode) {
    game().mode = mode;
    game().subState = 0;
    run_->Frame();
    ASSERT_EQ(game().subState, 1u);
    ASSERT_EQ(game().errorBits, 0u);
  }
  CGame& game() { return *run_->app; }
  std::unique_ptr<ScreenRun> run_;
};

TEST_F(StoryMenus, StoryMenuShowsThreeGroupsAndABackButtonWithoutMusic) {
  Start();
  ASSERT_EQ(game().bgmNo, 25);
  Enter(MODE_STORY_MENU);
  EXPECT_EQ(game().bgmNo, -1);
  EXPECT_EQ(game().mixer->GetChannel(kChannelBgm), nullptr);
  EXPECT_EQ(SourceOf(game(), 10), Sheet(0, 0, 800, 600));
  EXPECT_EQ(SourceOf(game(), 11), Sheet(0, 0, 552, 104));
  EXPECT_EQ(SourceOf(game(), 12), Sheet(0, 104, 552, 104));
  EXPECT_EQ(SourceOf(game(), 13), Sheet(0, 208, 552, 104));
  EXPECT_EQ(SourceOf(game(), 14), Sheet(0, 0, 112, 32));
  EXPECT_EQ(game().sprites[10]->priority, 48);
  EXPECT_EQ(game().sprites[13]->priority, 40);
  EXPECT_EQ(game().sprites[13]->virtualY / 1000, 386);
  EXPECT_EQ(game().story.storyCursor, kNone);
}

TEST_F(StoryMenus, KeysWalkTheRingBothWays) {
  Start();
  Enter(MODE_STORY_MENU);
  run_->PressFrame(kButtonUp);  // nothing highlighted: the back button
  EXPECT_EQ(game().story.storyCursor, 3u);
  EXPECT_EQ(SourceOf(game(), 14), Sheet(0, 33, 112, 32));
  run_->PressFrame(kButtonDown);  // from the back button to the first group
  EXPECT_EQ(game().story.storyCursor, 0u);
  EXPECT_EQ(SourceOf(game(), 14), Sheet(0, 0, 112, 32));
  EXPECT_EQ(SourceOf(game(), 11), Sheet(0, 312, 552, 104));
  run_->PressFrame(kButtonUp);  // from the first group to the back button
  EXPECT_EQ(game().story.storyCursor, 3u);
  // A move and RIGHT in one frame only move; C then acts.
  game().input.counters[kButtonUp] = 1;
  run_->PressFrame(kButtonRight);
  EXPECT_EQ(game().story.storyCursor, 2u);
  EXPECT_EQ(game().subState, 1u);
  run_->PressFrame(kButtonC);
  EXPECT_EQ(game().subState, 62u);
}

struct GroupCase {
  const char* name;
  int x, y;             // a point of the item
  std::uint32_t voice;  // 0 none
  std::uint32_t subState;
  std::uint32_t mode;  // the frame after
  std::uint32_t nextSubState;
};

std::ostream& operator<<(std::ostream& out, const GroupCase& c) { return out << c.name; }

class StoryGroups : public StoryMenus, public testing::WithParamInterface<GroupCase> {};

TEST_P(StoryGroups, TwoTapsChooseWithTheGroupsVoice) {
  const GroupCase& c = GetParam();
  Start();
  Enter(MODE_STORY_MENU);
  const std::uint32_t requests = game().systemVoiceRequests;
  run_->TapFrame(c.x, c.y);  // only highlights
  EXPECT_EQ(game().subState, 1u);
  EXPECT_EQ(game().systemVoiceRequests, requests);
  run_->TapFrame(c.x, c.y);
  EXPECT_EQ(game().subState, c.subState);
  if (c.voice != 0) {
    EXPECT_EQ(game().lastSystemVoice, Voice(game(), c.voice));
    EXPECT_NE(game().mixer->GetChannel(kChannelVoice), nullptr);
  } else {
    EXPECT_EQ(game().systemVoiceRequests, requests);
  }
  run_->Frame();
  EXPECT_EQ(game().mode, c.mode);
  EXPECT_EQ(game().subState, c.nextSubState);
}

INSTANTIATE_TEST_SUITE_P(
    Items, StoryGroups,
    testing::Values(GroupCase{"AfterStories", 400, 178, 4, 60, MODE_AFTER_STORY, 0},
                    GroupCase{"Drama", 400, 308, 5, 61, MODE_DRAMA, 0},
                    GroupCase{"Ultimate", 400, 438, 6, 62, MODE_ULTIMATE, 0},
                    GroupCase{"Back", 660, 556, 0, 50, MODE_TITLE, 90}),
    [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST_F(StoryMenus, BackButtonsLeadToTheStoryMenuAndThenToTheTitleMenu) {
  Start();
  Enter(MODE_DRAMA);
  run_->DoubleTap(660, 556);
  run_->Frame();
  EXPECT_EQ(game().mode, MODE_STORY_MENU);
  run_->Frame();
  EXPECT_EQ(game().subState, 1u);
  EXPECT_NE(game().sprites[11], nullptr);
  EXPECT_EQ(game().sprites[17], nullptr);  // nothing of the route menu is left
  EXPECT_EQ(game().images[16], nullptr);
  run_->DoubleTap(660, 556);
  ASSERT_TRUE(run_->ToTitleMenu());
  EXPECT_EQ(game().bgmNo, 25);
  EXPECT_EQ(game().errorBits, 0u);
}

struct RouteCase {
  const char* name;
  std::uint32_t mode;
  std::int32_t bgm;
  std::uint32_t stories;
  // A point of story 1's tile and of the start button.
  int storyX, storyY, startX, startY;
  SheetRect storyOneNormal, storyOneHighlighted;
  const char* firstScript;
  const char* secondScript;
};

std::ostream& operator<<(std::ostream& out, const RouteCase& c) { return out << c.name; }

class RouteMenus : public StoryMenus, public testing::WithParamInterface<RouteCase> {};

TEST_P(RouteMenus, BuildWithMusicAndATilePicksWithoutStarting) {
  const RouteCase& c = GetParam();
  Start();
  Enter(c.mode);
  EXPECT_EQ(game().bgmNo, c.bgm);
  EXPECT_EQ(game().story.routeChoice, 0u);
  EXPECT_EQ(game().sprites[10]->record.imageSlot, 10);
  // The menu opens with the picked story's background alone, whole; the others follow in
  // order, one at a time, each decoded over frames.
  ASSERT_NE(game().images[10], nullptr);
  EXPECT_TRUE(game().images[10]->FullyDecoded());
  for (std::uint32_t k = 1; k < c.stories; ++k) EXPECT_EQ(game().images[10 + k], nullptr) << k;
  auto loaded = [&] {
    std::uint32_t n = 0;
    for (std::uint32_t k = 0; k < c.stories; ++k) n += game().images[10 + k] != nullptr ? 1 : 0;
    return n;
  };
  for (int frame = 1; frame < 300 && (loaded() < c.stories || game().picturesPending); ++frame) {
    run_->Frame();
    std::uint32_t partial = 0;
    for (std::uint32_t k = 0; k < c.stories; ++k) {
      const CImage* image = game().images[10 + k];
      if (image == nullptr) continue;
      if (!image->FullyDecoded()) ++partial;
      if (k > 0) {
        EXPECT_NE(game().images[10 + k - 1], nullptr) << "frame " << frame << " " << k;
      }
    }
    EXPECT_LE(partial, 1u) << "frame " << frame;
  }
  for (std::uint32_t k = 0; k < c.stories; ++k) {
    ASSERT_NE(game().images[10 + k], nullptr) << k;
    EXPECT_TRUE(game().images[10 + k]->FullyDecoded()) << k;
  }
  for (std::uint32_t k = 0; k < c.stories; ++k) {
    EXPECT_NE(game().sprites[11 + k], nullptr) << k;
  }
  if (c.stories == 2) {
    EXPECT_EQ(game().sprites[13], nullptr);
  }
  EXPECT_EQ(SourceOf(game(), 17), Sheet(0, 0, 196, 32));
  EXPECT_EQ(SourceOf(game(), 18), Sheet(0, 0, 112, 32));
  const SheetRect& n = c.storyOneNormal;
  const SheetRect& h = c.storyOneHighlighted;
  EXPECT_EQ(SourceOf(game(), 12), Sheet(n.x, n.y, n.w, n.h));
  // Two taps on a tile pick its story and show its background; a third does the same again.
  for (int tap = 0; tap < 3; ++tap) run_->TapFrame(c.storyX, c.storyY);
  EXPECT_EQ(SourceOf(game(), 12), Sheet(h.x, h.y, h.w, h.h));
  EXPECT_EQ(game().story.routeChoice, 1u);
  EXPECT_EQ(game().sprites[10]->record.imageSlot, 11);
  EXPECT_EQ(game().mode, c.mode);
  EXPECT_EQ(game().subState, 1u);
  // Keys: UP from the first story reaches the back button, DOWN from it the first story.
  game().story.storyCursor = 0;
  run_->PressFrame(kButtonUp);
  EXPECT_EQ(game().story.storyCursor, c.stories + 1);
  run_->PressFrame(kButtonDown);
  EXPECT_EQ(game().story.storyCursor, 0u);
}

// A story picked before its background's turn has come loads it at once: the last tile of the
// drama menu, picked in the second frame after the menu opened.
TEST_F(StoryMenus, PickedStoryLoadsItsBackgroundAtOnce) {
  Start();
  Enter(MODE_DRAMA);
  run_->TapFrame(680, 430);  // highlights the sixth tile; the frame loads the second background
  EXPECT_EQ(game().images[15], nullptr);
  run_->TapFrame(680, 430);
  EXPECT_EQ(game().story.routeChoice, 5u);
  EXPECT_EQ(game().sprites[10]->record.imageSlot, 15);
  EXPECT_NE(game().images[15], nullptr);
  EXPECT_EQ(game().images[12], nullptr);  // the third still waits for its frame
}

TEST_P(RouteMenus, StartWithNothingPickedBeginsTheFirstStoryOnAResetGame) {
  const RouteCase& c = GetParam();
  Start(Scripts({c.firstScript, c.secondScript}));
  Enter(c.mode);
  game().variables[kGameVariable] = 5;
  game().variables[kGlobalVariable] = 9;
  run_->TapFrame(c.startX, c.startY);
  EXPECT_EQ(game().subState, 1u);
  const std::uint32_t voices = game().systemVoiceRequests;
  run_->TapFrame(c.startX, c.startY);
  ASSERT_EQ(game().subState, 13u);
  run_->Frame();
  // The menu is gone, the music and every sound stopped, the start voice speaks over the fade.
  EXPECT_EQ(game().subState, 14u);
  ASSERT_NE(game().ruleTransition, nullptr);
  EXPECT_NE(game().sprites[0], nullptr);
  EXPECT_EQ(game().sprites[10], nullptr);
  EXPECT_EQ(game().bgmNo, -1);
  EXPECT_EQ(game().systemVoiceRequests, voices + 1);
  EXPECT_EQ(game().lastSystemVoice, Voice(game(), 7));
  const std::uint32_t fadeStart = GetClock();
  // Every other sound was stopped before it: the start voice plays through the fade.
  EXPECT_NE(game().mixer->GetChannel(kChannelVoice), nullptr);
  run_->Frames(10);
  EXPECT_NE(game().mixer->GetChannel(kChannelVoice), nullptr);
  ASSERT_GE(run_->FramesUntil([&] { return game().subState == 15u; }, 400), 0);
  EXPECT_NEAR(static_cast<double>(GetClock() - fadeStart), 2000.0, 40.0);
  EXPECT_EQ(game().sprites[0], nullptr);
  EXPECT_EQ(game().images[0], nullptr);
  const std::uint32_t pauseStart = game().story.routeClock;
  ASSERT_GE(run_->FramesUntil([&] { return game().mode == MODE_SCRIPT; }, 100), 0);
  EXPECT_NEAR(static_cast<double>(GetClock() - pauseStart), 500.0, 40.0);
  EXPECT_STREQ(game().scriptName, c.firstScript);
  EXPECT_EQ(game().pc, 0u);
  EXPECT_EQ(game().GetVariable(kGameVariable), 0);
  EXPECT_EQ(game().GetVariable(kGlobalVariable), 9);
  EXPECT_EQ(game().saveAllowed, 1u);
  run_->Frame();
  EXPECT_EQ(game().GetVariable(2), 7);  // the script runs
  EXPECT_EQ(game().errorBits, 0u);
}

TEST_P(RouteMenus, PickedStoryStartsWithTwoTapsOnStart) {
  const RouteCase& c = GetParam();
  Start(Scripts({c.firstScript, c.secondScript}));
  Enter(c.mode);
  run_->DoubleTap(c.storyX, c.storyY);
  run_->DoubleTap(c.startX, c.startY);
  ASSERT_GE(run_->FramesUntil([&] { return game().mode == MODE_SCRIPT; }, 400), 0);
  EXPECT_STREQ(game().scriptName, c.secondScript);
}

TEST_P(RouteMenus, MissingScriptKeepsTheMenuWithTheStoryPicked) {
  const RouteCase& c = GetParam();
  Start(Scripts({c.firstScript}));  // the second story's script is not in the data set
  Enter(c.mode);
  run_->DoubleTap(c.storyX, c.storyY);
  run_->DoubleTap(c.startX, c.startY);
  ASSERT_GE(run_->FramesUntil([&] { return game().subState == 16u; }, 400), 0);
  run_->Frame();
  EXPECT_EQ(game().mode, c.mode);
  EXPECT_EQ(game().subState, 1u);
  EXPECT_EQ(game().story.routeChoice, 1u);
  ASSERT_NE(game().sprites[10], nullptr);
  EXPECT_EQ(game().sprites[10]->record.imageSlot, 11);
  EXPECT_NE(game().sprites[17], nullptr);
  EXPECT_EQ(game().bgmNo, c.bgm);
  EXPECT_EQ(game().saveAllowed, 0u);  // nothing was started that a save could hold
  EXPECT_EQ(game().messageText, nullptr);
  EXPECT_EQ(game().errorBits, 0u);
  // The menu is usable: the first story starts.
  run_->DoubleTap(c.storyX - (c.stories == 6 ? 170 : 0),
                  c.stories == 6 ? c.storyY : c.storyY - 190);
  EXPECT_EQ(game().story.routeChoice, 0u);
  run_->DoubleTap(c.startX, c.startY);
  ASSERT_GE(run_->FramesUntil([&] { return game().mode == MODE_SCRIPT; }, 400), 0);
  EXPECT_STREQ(game().scriptName, c.firstScript);
}

INSTANTIATE_TEST_SUITE_P(Menus, RouteMenus,
                         testing::Values(RouteCase{"AfterStories",
                                                   MODE_AFTER_STORY,
                                                   54,
                                                   6,
                                                   680,
                                                   190,
                                                   160,
                                                   510,
                                                   {144, 0, 144, 72},
                                                   {144, 72, 144, 72},
                                                   "sample_01",
                                                   "af_hxb_01"},
                                         RouteCase{"Drama",
                                                   MODE_DRAMA,
                                                   57,
                                                   6,
                                                   680,
                                                   190,
                                                   160,
                                                   510,
                                                   {144, 0, 144, 72},
                                                   {144, 72, 144, 72},
                                                   "dm_hxa_01",
                                                   "dm_hxb_01"},
                                         RouteCase{"Ultimate",
                                                   MODE_ULTIMATE,
                                                   56,
                                                   2,
                                                   600,
                                                   400,
                                                   220,
                                                   525,
                                                   {288, 0, 288, 137},
                                                   {288, 137, 288, 137},
                                                   "ul_sxk_01",
                                                   "ul_sxl_01"}),
                         [](const testing::TestParamInfo<RouteCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(RouteScripts, EveryStoryOfTheMenusIsASceneOfTheReplayList) {
  for (std::uint32_t menu = 0; menu < 3; ++menu) {
    const std::uint32_t stories = menu == 2 ? 2 : 6;
    for (std::uint32_t k = 0; k < stories; ++k) {
      const char* script = RouteScript(menu, k);
      ASSERT_NE(script, nullptr) << menu << " " << k;
      EXPECT_EQ(FindSceneTitle(script, nullptr, nullptr, nullptr), 1u) << script;
    }
    EXPECT_EQ(RouteScript(menu, stories), nullptr);
  }
  EXPECT_EQ(RouteScript(3, 0), nullptr);
  EXPECT_STREQ(RouteScript(0, 0), FirstSceneScript());
}

}  // namespace
