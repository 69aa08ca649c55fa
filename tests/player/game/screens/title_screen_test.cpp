// The title on the frame-stepping harness: the logo and entrance in their order and timing, the
// two button pages driven by keys and taps, every button's action and system voice.
#include <gtest/gtest.h>

#include "player/sound/sound_mixer.h"
#include "player/system/game_clock.h"
#include "player/game/game_content.h"
#include "screen_test_support.h"

namespace {

using screen_test::ScreenRun;
using screen_test::Sheet;
using screen_test::SourceOf;

constexpr std::uint32_t kNone = 100;

// A system voice of the chosen character, as the game notes the last one asked for.
std::uint32_t Voice(const CGame& game, std::uint32_t number) {
  return game.settings.MASCOT_VOICE << 8 | number;
}

TEST(Title, LogoMovieAndEntranceRunInOrderThenTheMenuIsBuilt) {
  ScreenRun run("title-start");
  ASSERT_TRUE(run.Started());
  run.app->subState = 0;
  std::vector<std::uint32_t> seen;
  std::map<std::uint32_t, std::uint32_t> enteredAt;
  const int frames = run.FramesUntil(
      [&] {
        if (seen.empty() || seen.back() != run.app->subState) {
          seen.push_back(run.app->subState);
          enteredAt[run.app->subState] = GetClock();
        }
        return run.app->subState == 13;
      },
      3000);
  ASSERT_GE(frames, 0);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(run.app->errorBits, 0u);
  // The logo lasts 2500 ms before the movie; the scroll 2500 ms.
  EXPECT_NEAR(static_cast<double>(enteredAt[4] - enteredAt[1]), 2500.0, 40.0);
  EXPECT_NEAR(static_cast<double>(enteredAt[11] - enteredAt[10]), 2500.0, 40.0);
  // The menu: background, both title parts, five buttons in their normal looks.
  EXPECT_EQ(SourceOf(*run.app, 10), Sheet(0, 0, 800, 600));
  EXPECT_EQ(SourceOf(*run.app, 11), Sheet(0, 160, 352, 76));
  EXPECT_EQ(SourceOf(*run.app, 12), Sheet(352, 160, 400, 76));
  EXPECT_EQ(SourceOf(*run.app, 13), Sheet(0, 0, 128, 40));
  EXPECT_EQ(SourceOf(*run.app, 17), Sheet(0, 200, 184, 40));
  EXPECT_EQ(run.app->sprites[18], nullptr);
  EXPECT_EQ(run.app->sprites[0], nullptr);  // the scroll's trail is gone
  EXPECT_EQ(run.app->images[14], nullptr);  // and so is the flash
  EXPECT_EQ(run.app->bgmNo, 25);
  EXPECT_EQ(run.app->lastSystemVoice, Voice(*run.app, 2));  // the menu's greeting
  // The message window was built hidden for the screens that show text.
  EXPECT_NE(run.app->messageText, nullptr);
  EXPECT_EQ(run.app->windowShown, 0u);
}

TEST(Title, EntranceScrollLeavesATrailAndSlidesThePictureUp) {
  ScreenRun run("title-scroll");
  ASSERT_TRUE(run.Started());
  ASSERT_GE(run.FramesUntil([&] { return run.app->subState == 10; }), 0);
  run.Frames(60);  // about half way
  ASSERT_EQ(run.app->subState, 10u);
  ASSERT_NE(run.app->sprites[0], nullptr);
  EXPECT_EQ(run.app->sprites[0]->priority, 50);
  EXPECT_EQ(run.app->sprites[11]->record.alpha, 96);
  const std::int32_t y = run.app->sprites[11]->virtualY / 1000;
  EXPECT_LT(y, -150);
  EXPECT_GT(y, -450);
}

class TitleMenu : public testing::Test {
 protected:
  void SetUp() override {
    run_ = std::make_unique<ScreenRun>("title-menu");
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->ToTitleMenu());
  }
  CGame& game() { return *run_->app; }
  std::unique_ptr<ScreenRun> run_;
};

TEST_F(TitleMenu, KeysWalkTheRingAndHighlightTheButtons) {
  EXPECT_EQ(game().title.cursor, kNone);
  run_->PressFrame(kButtonUp);  // nothing highlighted: the last button
  EXPECT_EQ(game().title.cursor, 4u);
  EXPECT_EQ(SourceOf(game(), 17), Sheet(184, 200, 184, 40));
  run_->PressFrame(kButtonDown);  // wraps to the first
  EXPECT_EQ(game().title.cursor, 0u);
  EXPECT_EQ(SourceOf(game(), 17), Sheet(0, 200, 184, 40));
  EXPECT_EQ(SourceOf(game(), 13), Sheet(128, 0, 128, 40));
  run_->PressFrame(kButtonUp);
  EXPECT_EQ(game().title.cursor, 4u);
  game().title.cursor = game().title.candidate = kNone;
  run_->PressFrame(kButtonDown);  // nothing highlighted: the first
  EXPECT_EQ(game().title.cursor, 0u);
}

TEST_F(TitleMenu, ActingWithNothingHighlightedOrWithAMoveInTheSameFrameDoesNothing) {
  run_->PressFrame(kButtonC);
  EXPECT_EQ(game().subState, 13u);
  game().input.counters[kButtonUp] = 1;
  run_->PressFrame(kButtonRight);
  EXPECT_EQ(game().title.cursor, 4u);
  EXPECT_EQ(game().mode, MODE_TITLE);  // moved, did not ask to quit
  run_->PressFrame(kButtonC);
  EXPECT_EQ(game().mode, MODE_CONFIRM);
  EXPECT_EQ(game().confirm.questionCode, 10u);
}

TEST_F(TitleMenu, AFirstTapHighlightsASecondActsAndEmptySpaceClears) {
  run_->TapFrame(400, 200);  // start
  EXPECT_EQ(game().title.cursor, 0u);
  EXPECT_EQ(game().subState, 13u);
  run_->TapFrame(100, 550);  // empty space
  EXPECT_EQ(game().title.cursor, kNone);
  EXPECT_EQ(SourceOf(game(), 13), Sheet(0, 0, 128, 40));
  run_->TapFrame(400, 300);  // extras: highlight
  run_->TapFrame(400, 300);  // and open
  EXPECT_EQ(game().title.page, 1u);
  EXPECT_EQ(game().title.buttonCount, 3u);
  EXPECT_EQ(SourceOf(game(), 14), Sheet(0, 280, 256, 40));
  EXPECT_EQ(game().sprites[16], nullptr);
  // On the extras page a tap outside marks the back entry; a second one goes back.
  run_->TapFrame(100, 550);
  EXPECT_EQ(game().title.cursor, 10u);
  EXPECT_EQ(game().title.page, 1u);
  run_->TapFrame(100, 550);
  EXPECT_EQ(game().title.page, 0u);
  EXPECT_EQ(game().title.buttonCount, 5u);
  EXPECT_EQ(game().title.cursor, kNone);
  // A leaves the extras page too.
  run_->DoubleTap(400, 300);
  ASSERT_EQ(game().title.page, 1u);
  run_->PressFrame(kButtonA);
  EXPECT_EQ(game().title.page, 0u);
}

struct ButtonCase {
  const char* name;
  std::uint32_t page;
  int x, y;  // a point of the button
  std::uint32_t voice;  // 0: none
  std::uint32_t mode;   // where the action leads after its frame
  std::uint32_t subState;
};

class TitleButtons : public TitleMenu, public testing::WithParamInterface<ButtonCase> {};

TEST_P(TitleButtons, ActWithTheirSystemVoice) {
  const ButtonCase& c = GetParam();
  if (c.page == 1) {
    run_->DoubleTap(400, 300);
    ASSERT_EQ(game().title.page, 1u);
  }
  const std::uint32_t requests = game().systemVoiceRequests;
  run_->DoubleTap(c.x, c.y);
  if (c.voice != 0) {
    EXPECT_EQ(game().lastSystemVoice, Voice(game(), c.voice));
    EXPECT_EQ(game().systemVoiceRequests, requests + 1);
    // The voice file exists in the data set: it plays on the voice channel.
    EXPECT_NE(game().mixer->GetChannel(kChannelVoice), nullptr);
  } else {
    EXPECT_EQ(game().systemVoiceRequests, requests);
  }
  EXPECT_EQ(game().mode, c.mode);
  EXPECT_EQ(game().subState, c.subState);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, TitleButtons,
    testing::Values(ButtonCase{"Start", 0, 400, 200, 3, MODE_TITLE, 40},
                    ButtonCase{"Load", 0, 400, 250, 8, MODE_SAVE_LOAD, 13},
                    ButtonCase{"Extras", 0, 400, 300, 9, MODE_TITLE, 13},
                    ButtonCase{"Settings", 0, 400, 350, 13, MODE_SYSTEM_CONFIG, 13},
                    ButtonCase{"Quit", 0, 400, 400, 0, MODE_CONFIRM, 13},
                    ButtonCase{"Gallery", 1, 400, 224, 11, MODE_TITLE, 50},
                    ButtonCase{"SceneReplay", 1, 400, 276, 10, MODE_TITLE, 51},
                    ButtonCase{"MusicMode", 1, 400, 324, 12, MODE_TITLE, 52}),
    [](const testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

TEST_F(TitleMenu, ExtrasLeaveForTheirModesAndComeBackToTheExtrasPage) {
  run_->DoubleTap(400, 300);
  run_->DoubleTap(400, 324);  // music mode
  ASSERT_EQ(game().subState, 52u);
  run_->Frame();
  EXPECT_EQ(game().mode, MODE_MUSIC);
  EXPECT_EQ(game().messageText, nullptr);
  // Its back button goes back through the title's sub-state 90.
  run_->Frame();
  run_->DoubleTap(666, 558);
  ASSERT_TRUE(run_->ToTitleMenu());
  EXPECT_EQ(game().title.page, 1u);
  EXPECT_EQ(game().title.cursor, kNone);
  EXPECT_EQ(game().bgmNo, 25);
  EXPECT_EQ(game().lastSystemVoice, Voice(game(), 2));
  EXPECT_EQ(game().errorBits, 0u);
}

TEST(Title, StartLeadsToTheStoryMenu) {
  ScreenRun run("title-new-game");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.ToTitleMenu());
  auto game = [&]() -> CGame& { return *run.app; };
  run.DoubleTap(400, 200);
  ASSERT_EQ(game().subState, 40u);
  run.Frame();
  EXPECT_EQ(game().mode, MODE_STORY_MENU);
  EXPECT_EQ(game().subState, 0u);
  run.Frame();
  EXPECT_EQ(game().subState, 1u);
  EXPECT_NE(game().sprites[11], nullptr);
  EXPECT_EQ(game().errorBits, 0u);
}

TEST_F(TitleMenu, NoToTheQuitQuestionKeepsThePage) {
  run_->DoubleTap(400, 300);
  game().title.page = 1;
  run_->PressFrame(kButtonA);
  ASSERT_EQ(game().title.page, 0u);
  run_->DoubleTap(400, 400);
  ASSERT_EQ(game().mode, MODE_CONFIRM);
  run_->DoubleTap(450, 330);  // no
  EXPECT_EQ(game().mode, MODE_TITLE);
  EXPECT_EQ(game().subState, 13u);
  EXPECT_EQ(game().title.page, 0u);
  EXPECT_NE(game().sprites[17], nullptr);
}

// The menu's greeting is opened ahead, in a frame of the flash that decodes no picture, and the
// frame that builds the menu plays that very stream instead of opening the voice itself.
TEST(Title, TheMenusGreetingIsOpenedInAnIdleFrameOfTheFlash) {
  ScreenRun run("title-greeting");
  ASSERT_TRUE(run.Started());
  CGame& game = *run.app;
  game.subState = 0;
  ASSERT_GE(run.FramesUntil([&] { return game.subState == 11; }, 3000), 0);
  CSoundMixer& mixer = *game.mixer;
  EXPECT_EQ(game.wantedSystemVoice, Voice(game, 2));
  EXPECT_TRUE(game.picturesPending);  // the menu's pictures decode first
  int opening = 0;
  for (int frame = 0; frame < 200 && game.subState == 11; ++frame) {
    const bool decoding = game.picturesPending;
    const DWORD opened = mixer.SourcesOpened();
    run.Frame();
    if (mixer.SourcesOpened() == opened) continue;
    ++opening;
    EXPECT_FALSE(decoding) << "the voice was opened in a frame that decoded pictures";
  }
  EXPECT_EQ(opening, 1);
  ASSERT_EQ(game.subState, 12u);
  EXPECT_TRUE(mixer.HasPrepared());
  EXPECT_EQ(game.wantedSystemVoice, CGame::kNoWantedVoice);
  const DWORD opened = mixer.SourcesOpened();
  const DWORD taken = mixer.PreparedPlays();
  run.Frame();
  ASSERT_EQ(game.subState, 13u);
  EXPECT_EQ(game.lastSystemVoice, Voice(game, 2));
  EXPECT_NE(game.mixer->GetChannel(kChannelVoice), nullptr);
  EXPECT_EQ(mixer.SourcesOpened(), opened);
  EXPECT_EQ(mixer.PreparedPlays(), taken + 1);
  EXPECT_FALSE(mixer.HasPrepared());
}

// Back from a mode, the frame that rebuilds the title opens the greeting that the next frame
// plays; a character changed in between is heard instead, opened then.
TEST_F(TitleMenu, TheRebuildOpensTheGreetingTheNextFramePlays) {
  for (bool changeCharacter : {false, true}) {
    SCOPED_TRACE(changeCharacter ? "character changed" : "same character");
    run_->DoubleTap(400, 300);
    run_->DoubleTap(400, 324);  // music mode
    ASSERT_EQ(game().subState, 52u);
    run_->Frame();
    run_->Frame();
    run_->DoubleTap(666, 558);  // its back button
    ASSERT_GE(run_->FramesUntil([&] { return game().mode == MODE_TITLE && game().subState == 90; }),
              0);
    run_->Frame();
    ASSERT_EQ(game().subState, 12u);
    CSoundMixer& mixer = *game().mixer;
    EXPECT_TRUE(mixer.HasPrepared());
    if (changeCharacter) game().settings.MASCOT_VOICE = (game().settings.MASCOT_VOICE + 1) % 16;
    const DWORD opened = mixer.SourcesOpened();
    const DWORD taken = mixer.PreparedPlays();
    run_->Frame();
    ASSERT_EQ(game().subState, 13u);
    EXPECT_EQ(game().lastSystemVoice, Voice(game(), 2));
    EXPECT_NE(mixer.GetChannel(kChannelVoice), nullptr);
    EXPECT_EQ(mixer.SourcesOpened(), opened + (changeCharacter ? 1 : 0));
    EXPECT_EQ(mixer.PreparedPlays(), taken + (changeCharacter ? 0 : 1));
    EXPECT_FALSE(mixer.HasPrepared());
    game().title.page = 0;
    game().title.buttonCount = game().BuildTitleMenu(0);
  }
}

}  // namespace
