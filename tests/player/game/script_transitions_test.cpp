// Script transitions on the frame-stepping harness: each type with and without the message
// window, their timing, the skip rules, and what the screen shows while they run.
#include <gtest/gtest.h>

#include "game_test_support.h"
#include "player/graphics/image.h"
#include "player/graphics/rule_transition.h"
#include "player/system/game_clock.h"

namespace {

using game_test::GameRun;
using game_test::Near;

class Transitions : public testing::Test {
 protected:
  // A stage with the window shown (or not), then the transition, then a marker.
  void Start(std::uint16_t request, bool withWindow) {
    std::string source = "event_picture \"bg\\\\room\"\n";
    // The room must have been drawn before the transition captures the screen.
    source += withWindow ? "speaker \"ミナ\"\nmessage \"あ\"\nwait_text\n" : "wait 1\n";
    source += "event_picture \"bg\\\\street\"\ntransition " + std::to_string(request) +
              "\ncalc 0 1 1 0\nend\n";
    run_.reset();
    run_ = std::make_unique<GameRun>("trans", std::map<std::string, std::string>{{"t", source}});
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->StartScript("t"));
    if (withWindow) {
      run_->FramesUntil([&] { return game().bytecode[game().pc] == 7 && game().framesOnOp > 3; },
                        200);
      run_->Tap(300, 500);
      run_->Frame();
    }
    // Up to the transition's first call.
    run_->FramesUntil([&] { return game().bytecode[game().pc] == 13 && game().framesOnOp > 0; },
                      200);
  }
  CGame& game() { return *run_->app; }
  bool Done() { return game().GetVariable(1) == 1; }
  // Frames and milliseconds until the marker runs.
  std::pair<int, std::uint32_t> Finish() {
    const std::uint32_t start = GetClock();
    const int frames = run_->FramesUntil([&] { return Done(); }, 400);
    return {frames, GetClock() - start};
  }
  std::unique_ptr<GameRun> run_;
};

struct TimingCase {
  const char* name;
  std::uint16_t request;
  std::uint32_t minMs;
  std::uint32_t maxMs;
};

TEST_F(Transitions, EachTypeTakesItsTime) {
  const TimingCase cases[] = {
      {"fade", 0x0000, 1000 - 32, 1000 + 48},
      {"fade 1", 0x0001, 1000 - 32, 1000 + 48},
      {"to black", 0x0002, 1000 - 32, 1000 + 48},
      {"flash then fade", 0x0103, 400 - 32, 400 + 48},
      {"flash only", 0x0003, 50 - 16, 50 + 48},
      {"wipe", 0x010D, 1000 - 32, 1000 + 48},
      // The shatter's tiles leave one after another over a second span as long as its time.
      {"rule shatter", 0x050E, 4000 - 32, 4000 + 48},
      {"rule with another parameter", 0x040E, 0, 32},
      {"type 5", 0x0005, 0, 32},
      {"type 9", 0x0009, 0, 32},
      {"type above 14", 0x000F, 0, 32},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.request, false);
    if (c.minMs == 0) {
      // Over in its first call, with nothing shown.
      EXPECT_EQ(game().GetVariable(1), 1);
      EXPECT_EQ(game().sprites[0], nullptr);
      continue;
    }
    const auto [frames, ms] = Finish();
    ASSERT_GE(frames, 0);
    EXPECT_GE(ms, c.minMs);
    EXPECT_LE(ms, c.maxMs);
    EXPECT_EQ(game().sprites[0], nullptr);
    EXPECT_EQ(game().images[0], nullptr);
    EXPECT_EQ(game().ruleTransition, nullptr);
    EXPECT_EQ(game().errorBits, 0u);
  }
}

TEST_F(Transitions, FadeShowsTheOldPictureFadingIntoTheNew) {
  Start(0x0000, false);
  // The first frame of the fade still shows the room; half-way it is a mix; then the street.
  EXPECT_TRUE(Near(run_->Pixel(100, 100), kestrel_tools::kSampleRoomLeft));
  run_->FramesUntil([&] { return GetClock() - game().sprites[0]->transition.startTime >= 500; },
                    100);
  const std::uint32_t mid = run_->Pixel(100, 100);
  EXPECT_FALSE(Near(mid, kestrel_tools::kSampleRoomLeft, 12));
  EXPECT_FALSE(Near(mid, kestrel_tools::kSampleStreet, 12));
  Finish();
  run_->Frame();
  EXPECT_TRUE(Near(run_->Pixel(100, 100), kestrel_tools::kSampleStreet));
}

TEST_F(Transitions, WithTheWindowShownEveryCaptureHidesItFirst) {
  for (std::uint16_t request : {0x0000, 0x0002, 0x010D, 0x050E}) {
    SCOPED_TRACE(request);
    Start(request, true);
    // The event picture before the transition hid the window and returned.
    EXPECT_EQ(game().windowShown, 0u);
    EXPECT_NE(game().sprites[0], nullptr);
    // With "to black" the capture is taken after the window went: the text box is the room.
    if (request == 2) {
      EXPECT_TRUE(Near(run_->Pixel(100, 500), kestrel_tools::kSampleRoomLeft));
    }
    Finish();
  }
}

TEST_F(Transitions, EachCaptureHoldsTheScreenOfItsOwnTransition) {
  // Room gives way to the street, then the street to the room: the second capture goes into
  // the first one's block, and must show the street, not what the block held before.
  const std::string source =
      "event_picture \"bg\\\\room\"\nwait 1\nevent_picture \"bg\\\\street\"\ntransition 0\n"
      "calc 0 2 1 0\nwait 1\nevent_picture \"bg\\\\room\"\ntransition 0\ncalc 0 1 1 0\nend\n";
  run_ = std::make_unique<GameRun>("twice", std::map<std::string, std::string>{{"t", source}});
  ASSERT_TRUE(run_->StartScript("t"));
  auto inTransition = [&](int marker) {
    return game().GetVariable(2) == marker && game().bytecode[game().pc] == 13 &&
           game().framesOnOp > 0;
  };
  ASSERT_GE(run_->FramesUntil([&] { return inTransition(0); }, 200), 0);
  ASSERT_NE(game().images[0], nullptr);
  const std::uint16_t* firstBlock = game().images[0]->pixels;
  EXPECT_TRUE(Near(run_->Pixel(100, 100), kestrel_tools::kSampleRoomLeft));

  ASSERT_GE(run_->FramesUntil([&] { return inTransition(1); }, 400), 0);
  ASSERT_NE(game().images[0], nullptr);
  EXPECT_EQ(game().images[0]->pixels, firstBlock);
  EXPECT_TRUE(Near(run_->Pixel(100, 100), kestrel_tools::kSampleStreet));
  ASSERT_GE(Finish().first, 0);
  run_->Frame();
  EXPECT_TRUE(Near(run_->Pixel(100, 100), kestrel_tools::kSampleRoomLeft));
  EXPECT_EQ(game().images[0], nullptr);
}

TEST_F(Transitions, AResetInTheMiddleKeepsTheCaptureBlockForTheNextScriptsOwnScreen) {
  // The room gives way to the street, cut short by the return to the title; the next script's
  // street gives way to the room, its capture in the same block showing the street.
  run_ = std::make_unique<GameRun>(
      "cut", std::map<std::string, std::string>{
                 {"first",
                  "event_picture \"bg\\\\room\"\nwait 1\nevent_picture \"bg\\\\street\"\n"
                  "transition 0\nend\n"},
                 {"second",
                  "event_picture \"bg\\\\street\"\nwait 1\nevent_picture "
                  "\"bg\\\\room\"\ntransition 0\ncalc 0 1 1 0\nend\n"}});
  auto inTransition = [&] { return game().bytecode[game().pc] == 13 && game().framesOnOp > 0; };
  ASSERT_TRUE(run_->StartScript("first"));
  ASSERT_GE(run_->FramesUntil(inTransition, 200), 0);
  ASSERT_NE(game().images[0], nullptr);
  const std::uint16_t* firstBlock = game().images[0]->pixels;
  EXPECT_TRUE(Near(run_->Pixel(100, 100), kestrel_tools::kSampleRoomLeft));

  game().ResetToTitle();
  EXPECT_EQ(game().images[0], nullptr);
  EXPECT_EQ(game().sprites[0], nullptr);
  // A block the size of the capture taken meanwhile would be the capture's own, had the reset
  // handed it back to the heap.
  const std::size_t screenBytes =
      std::size_t{game().backBuffer->GetWidth()} * game().backBuffer->GetHeight() * 2;
  void* meanwhile = LocalAlloc(LMEM_FIXED, screenBytes);
  ASSERT_NE(meanwhile, nullptr);
  ASSERT_TRUE(run_->StartScript("second"));
  ASSERT_GE(run_->FramesUntil(inTransition, 200), 0);
  ASSERT_NE(game().images[0], nullptr);
  EXPECT_EQ(game().images[0]->pixels, firstBlock);
  EXPECT_TRUE(Near(run_->Pixel(100, 100), kestrel_tools::kSampleStreet));
  LocalFree(meanwhile);
  ASSERT_GE(Finish().first, 0);
  run_->Frame();
  EXPECT_TRUE(Near(run_->Pixel(100, 100), kestrel_tools::kSampleRoomLeft));
}

TEST_F(Transitions, ToBlackWithTheWindowShownRestartsOnceWithoutTheWindow) {
  const std::string source =
      "speaker \"ミナ\"\nmessage \"あ\"\nwait_text\ntransition 2\ncalc 0 1 1 0\nend\n";
  run_.reset();
  run_ = std::make_unique<GameRun>("black", std::map<std::string, std::string>{{"t", source}});
  ASSERT_TRUE(run_->StartScript("t"));
  run_->FramesUntil([&] { return game().bytecode[game().pc] == 7 && game().framesOnOp > 3; }, 200);
  run_->Tap(300, 500);
  run_->Frame();  // the page is taken
  run_->Frame();  // the transition's first call hides the window and asks to be called again
  EXPECT_EQ(game().windowShown, 0u);
  EXPECT_EQ(game().sprites[0], nullptr);  // no capture yet
  EXPECT_EQ(game().framesOnOp, 0u);
  run_->Frame();  // again as a first call: now the capture
  EXPECT_NE(game().sprites[0], nullptr);
  EXPECT_STREQ(game().eventPicture.name, "bg\\black");
}

TEST_F(Transitions, EffectsOffShowTheCaptureForOneFrame) {
  for (std::uint16_t request : {0x0000, 0x010D, 0x050E}) {
    SCOPED_TRACE(request);
    Start(request, false);
    game().settings.EFFECT_USE = 0;
    const auto [frames, ms] = Finish();
    EXPECT_LE(frames, 2);
  }
}

TEST_F(Transitions, ATapCutsAFadeShortAndIsUsedUp) {
  Start(0x0000, false);
  run_->Frames(5);
  run_->Tap(400, 300);
  run_->Frame();
  EXPECT_EQ(game().sprites[0], nullptr);
  EXPECT_EQ(game().input.tapLatched, 0u);
  run_->Frame();
  EXPECT_EQ(game().GetVariable(1), 1);
}

TEST_F(Transitions, FlashAlphaFollowsItsCurve) {
  Start(0x0103, false);
  const std::uint32_t start = game().flashStart();
  run_->FramesUntil([&] { return GetClock() - start >= 225; }, 100);
  const std::uint32_t e = GetClock() - start;
  ASSERT_NE(game().sprites[0], nullptr);
  // The alpha set in the frame that saw elapsed e' (the frame before this clock).
  const std::int32_t alpha = game().sprites[0]->record.alpha;
  EXPECT_NEAR(alpha, 256 - static_cast<std::int32_t>((e - 50) * 256 / 350), 16);
}

TEST_F(Transitions, RuleShatterClearsTheStageAndRunsTheRuleTransition) {
  Start(0x050E, false);
  EXPECT_NE(game().ruleTransition, nullptr);
  EXPECT_EQ(game().sprites[0]->record.special, kSpecialRuleCarrier);
  EXPECT_EQ(game().ruleTransition->GetMode(), 12u);
  EXPECT_EQ(game().eventPicture.name[0], '\0');
  Finish();
}

}  // namespace
