// The message window on the frame-stepping harness: typing and the reader's wait in normal, auto
// and skip modes with the read-message rule, hiding, the side buttons, the backlog and choices.
#include <gtest/gtest.h>

#include <algorithm>

#include "game_test_support.h"
#include "player/graphics/message_text.h"
#include "player/system/game_clock.h"

namespace {

using game_test::GameRun;

// Three messages, each noting in a variable that the reader got past it.
const char kThreeMessages[] = R"(message_no 1
speaker "ミナ"
message "いち"
wait_text
calc 0 1 1 0
message_no 2
message "に"
wait_text
calc 0 2 1 0
message_no 3
message "さん"
wait_text
calc 0 3 1 0
end
)";

class Window : public testing::Test {
 protected:
  void Start(const std::string& source) {
    run_.reset();
    run_ = std::make_unique<GameRun>("window", std::map<std::string, std::string>{{"t", source}});
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->StartScript("t"));
  }
  CGame& game() { return *run_->app; }
  CMessageText& text() { return *run_->app->messageText; }
  bool AtWaitText() const { return run_->app->bytecode[run_->app->pc] == 7; }
  // Runs until the script waits for the reader with the whole message out.
  void ToWait() {
    ASSERT_GE(run_->FramesUntil([&] { return AtWaitText() && game().framesOnOp > 0; }, 300), 0);
  }
  std::unique_ptr<GameRun> run_;
};

TEST_F(Window, MessageTypesThenWaitsForATapWithTheIndicator) {
  Start(kThreeMessages);
  ToWait();
  EXPECT_EQ(game().windowShown, 1u);
  EXPECT_EQ(game().indicatorShown, 1u);
  EXPECT_STREQ(game().choice.lastMessage, "\x82\xA2\x82\xBF");  // いち
  EXPECT_EQ(text().cellCount, 2u + 2u);                         // name and message
  run_->Frames(30);
  EXPECT_EQ(game().GetVariable(1), 0);  // nothing moves on by itself
  run_->Tap(300, 500);
  run_->Frame();
  EXPECT_EQ(game().indicatorShown, 0u);
  EXPECT_EQ(text().cellCount, 0u);
  EXPECT_EQ(text().backlog.GetCount(), 1u);
  run_->Frame();
  EXPECT_EQ(game().GetVariable(1), 1);
  EXPECT_EQ(game().IsMessageRead("t", 1), 1u);
}

TEST_F(Window, KeysAdvanceAndATapOutsideTheButtonsToo) {
  for (int button : {kButtonC, kButtonRight}) {
    Start(kThreeMessages);
    ToWait();
    run_->Press(button);
    run_->Frames(2);
    EXPECT_EQ(game().GetVariable(1), 1) << button;
  }
}

TEST_F(Window, AutoModeAdvancesAfterItsDelay) {
  Start(kThreeMessages);
  game().settings.MESSAGE_AUTO = 1;
  game().settings.MESSAGE_AUTO_BASE = 0;
  game().settings.MESSAGE_AUTO_ONE = 0;
  const int frames = run_->FramesUntil([&] { return game().GetVariable(1) == 1; }, 300);
  ASSERT_GE(frames, 0);
  // 200 ms after the message was shown, plus the typing before it.
  const std::uint32_t shownAt = game().autoClock;
  (void)shownAt;
  EXPECT_GE(frames, 200 / 16);
  EXPECT_LE(frames, 200 / 16 + 12);
}

TEST_F(Window, AutoModeWithVoiceLockWaitsForTheVoiceThenAHundredMilliseconds) {
  Start(R"(message_no 1
voice "VOICE\\hxe\\v0001"
message "あ"
wait_text
calc 0 1 1 0
end
)");
  game().settings.MESSAGE_AUTO = 1;
  game().settings.VOICE_AUTOLOCK = 1;
  game().settings.MESSAGE_AUTO_BASE = 9;  // 2 s without the voice lock
  std::uint32_t voiceEnded = 0;
  const int frames = run_->FramesUntil(
      [&] {
        if (voiceEnded == 0 && game().voiceHeard != 0 && game().voicePlaying == 0)
          voiceEnded = GetClock();
        return game().GetVariable(1) == 1;
      },
      400);
  ASSERT_GE(frames, 0);
  ASSERT_NE(voiceEnded, 0u);
  // The one-second voice, then 100 ms (well before the 2 s of the base delay).
  EXPECT_GE(GetClock() - voiceEnded, 100u - 16);
  EXPECT_LE(GetClock() - voiceEnded, 100u + 48);
}

TEST_F(Window, SkippingPassesReadMessagesAndStopsAtTheFirstUnread) {
  Start(kThreeMessages);
  game().settings.READ_SKIP = 1;
  game().MarkMessageRead("t", 1);
  game().settings.skipLockActive = 1;
  run_->Frames(60);
  EXPECT_EQ(game().GetVariable(1), 1);  // the read message was skipped
  EXPECT_EQ(game().GetVariable(2), 0);  // the unread one stopped the skipping
  EXPECT_EQ(game().settings.skipLockActive, 0u);
}

TEST_F(Window, SkippingWithoutTheReadRulePassesEverything) {
  Start(kThreeMessages);
  game().settings.skipLockActive = 1;
  run_->Frames(60);
  EXPECT_EQ(game().GetVariable(3), 1);
}

TEST_F(Window, HeldLeftSkipsReadText) {
  Start(kThreeMessages);
  ToWait();
  run_->Hold(kButtonLeft);
  run_->Frames(2);
  EXPECT_EQ(game().GetVariable(1), 1);
}

TEST_F(Window, AHidesTheWindowAndAnyPressBringsItBack) {
  Start(kThreeMessages);
  ToWait();
  run_->Press(kButtonA);
  run_->Frame();
  EXPECT_EQ(game().windowShown, 0u);
  EXPECT_EQ(text().hiddenByReader, 1u);
  run_->Press(kButtonC);
  run_->Frame();
  EXPECT_EQ(game().windowShown, 1u);
  EXPECT_EQ(text().hiddenByReader, 0u);
  EXPECT_EQ(game().GetVariable(1), 0);  // the press that showed the window did not advance
}

TEST_F(Window, FirstTapOnTheSkipButtonHighlightsItTheSecondSwitchesSkipping) {
  Start(kThreeMessages);
  ToWait();
  run_->Tap(742 + 10, 496 + 10);
  run_->Frame();
  EXPECT_EQ(game().windowButton, 3);
  EXPECT_NE(game().sprites[510], nullptr);  // the button's label
  EXPECT_EQ(game().settings.skipLockActive, 0u);
  EXPECT_EQ(game().GetVariable(1), 0);
  run_->Tap(742 + 10, 496 + 10);
  run_->Frame();
  EXPECT_EQ(game().settings.skipLockActive, 1u);
  EXPECT_EQ(game().windowButton, -1);
  EXPECT_EQ(game().sprites[510], nullptr);
}

TEST_F(Window, AutoButtonSwitchesAutoModeByDownAndC) {
  Start(kThreeMessages);
  ToWait();
  run_->Press(kButtonDown);  // -1 -> 0 (hide box)
  run_->Frame();
  run_->Press(kButtonDown);  // 1
  run_->Frame();
  run_->Press(kButtonDown);  // 2: auto
  run_->Frame();
  EXPECT_EQ(game().windowButton, 2);
  run_->Press(kButtonC);
  run_->Frame();
  EXPECT_EQ(game().settings.MESSAGE_AUTO, 1u);
  EXPECT_EQ(game().GetVariable(1), 0);
}

TEST_F(Window, BacklogPagesWithUpAndDownAndReturnsFromTheNewest) {
  Start(kThreeMessages);
  ToWait();
  run_->Tap(300, 500);
  run_->Frame();
  ToWait();
  run_->Tap(300, 500);
  run_->Frame();
  ToWait();
  ASSERT_EQ(text().backlog.GetCount(), 2u);
  run_->Frames(3);  // UP opens the backlog from the third frame of a wait on
  run_->Press(kButtonUp);
  run_->Frame();
  EXPECT_EQ(text().backlogView, 1u);
  EXPECT_EQ(text().backlogIndex, 0);
  run_->Press(kButtonUp);
  run_->Frame();
  EXPECT_EQ(text().backlogIndex, 1);
  run_->Press(kButtonUp);  // no older page: stays
  run_->Frame();
  EXPECT_EQ(text().backlogIndex, 1);
  run_->Press(kButtonDown);
  run_->Frame();
  EXPECT_EQ(text().backlogIndex, 0);
  run_->Press(kButtonDown);  // newer than the newest: back to the current page
  run_->Frame();
  EXPECT_EQ(text().backlogView, 0u);
  EXPECT_EQ(text().backlogIndex, -1);
  EXPECT_EQ(game().GetVariable(2), 1);
  EXPECT_EQ(game().GetVariable(3), 0);
}

TEST_F(Window, UpInTheFirstFramesOfAWaitDoesNotOpenTheBacklog) {
  Start(kThreeMessages);
  ToWait();
  run_->Tap(300, 500);
  run_->Frames(2);
  // The next message types; run to the first frame of its wait and press UP at once.
  run_->FramesUntil([&] { return AtWaitText() && game().framesOnOp == 0; }, 300);
  run_->Press(kButtonUp);
  run_->Frame();
  EXPECT_EQ(text().backlogView, 0u);
}

TEST_F(Window, WaitOfThreeHundredIsCutByATapAndOfThirtyIsNot) {
  struct Case {
    int n;
    bool cut;
  } cases[] = {{300, true}, {30, false}};
  for (const Case& c : cases) {
    Start("wait " + std::to_string(c.n) + "\ncalc 0 1 1 0\nend\n");
    run_->Frames(3);
    run_->Tap(400, 300);
    run_->Frames(2);
    EXPECT_EQ(game().GetVariable(1) == 1, c.cut) << c.n;
  }
}

const char kChoice[] = R"(speaker "ミナ"
message "どうする？"
wait_text
choice_begin
choice_label first
choice_text "いく"
choice_label second
choice_text "いかない"
choice_run
label first
calc 0 1 1 0
end
label second
calc 0 1 2 0
end
)";

TEST_F(Window, ChoiceOfTwoPlacesItsBoxesAndATapThenASecondTapTakesIt) {
  Start(kChoice);
  ToWait();
  run_->Tap(300, 500);
  run_->FramesUntil([&] { return game().bytecode[game().pc] == 9 && game().framesOnOp > 0; }, 50);
  ASSERT_NE(game().sprites[480], nullptr);
  ASSERT_NE(game().sprites[482], nullptr);
  EXPECT_EQ(game().sprites[484], nullptr);
  EXPECT_EQ(game().choice.boxY, 224);
  EXPECT_EQ(game().sprites[482]->virtualY / 1000, 280);
  run_->Tap(200, 290);
  run_->Frame();
  EXPECT_NE(game().sprites[489], nullptr);  // highlighted, not taken
  EXPECT_EQ(game().GetVariable(1), 0);
  run_->Tap(200, 290);
  run_->Frames(2);
  EXPECT_EQ(game().GetVariable(1), 2);
  EXPECT_EQ(game().sprites[480], nullptr);
  EXPECT_EQ(game().sprites[489], nullptr);
  EXPECT_EQ(game().images[254], nullptr);
}

TEST_F(Window, ChoiceByKeysWrapsAroundTheEntries) {
  Start(kChoice);
  ToWait();
  run_->Tap(300, 500);
  run_->FramesUntil([&] { return game().bytecode[game().pc] == 9 && game().framesOnOp > 0; }, 50);
  run_->Press(kButtonUp);  // from none to the last
  run_->Frame();
  run_->Press(kButtonDown);  // from the last to the first
  run_->Frame();
  run_->Press(kButtonC);
  run_->Frames(2);
  EXPECT_EQ(game().GetVariable(1), 1);
}

TEST_F(Window, ChoicesOfOneAndFourEntriesGetTheirOwnGeometryAndNoneIsRefused) {
  struct Case {
    int entries;
    std::int32_t boxY;
    bool labelWithoutText;  // a choice_label whose choice_text never came
  } cases[] = {{1, 252, false}, {4, 140, false}, {0, -1, false}, {0, -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << (c.labelWithoutText ? " label only" : ""));
    std::string source = "choice_begin\n";
    for (int i = 0; i < c.entries; ++i) {
      source += "choice_label l" + std::to_string(i) + "\nchoice_text \"あ\"\n";
    }
    if (c.labelWithoutText) source += "choice_label l0\n";
    source += "choice_run\ncalc 0 1 9 0\nend\n";
    for (int i = 0; i < std::max(c.entries, c.labelWithoutText ? 1 : 0); ++i) {
      source += "label l" + std::to_string(i) + "\ncalc 0 1 " + std::to_string(i + 1) + " 0\nend\n";
    }
    Start(source);
    run_->Frames(2);
    if (c.entries == 0) {
      run_->Frame();
      EXPECT_EQ(game().GetVariable(1), 9);  // refused: the script goes on after it
      EXPECT_EQ(game().images[kSlotChoiceTextImage], nullptr);
      continue;
    }
    EXPECT_EQ(game().choice.boxY, c.boxY);
    const int last = c.entries - 1;
    EXPECT_NE(game().sprites[480 + 2 * last], nullptr);
    run_->Tap(200, c.boxY + 56 * last + 10);
    run_->Frame();
    run_->Tap(200, c.boxY + 56 * last + 10);
    run_->Frames(2);
    EXPECT_EQ(game().GetVariable(1), c.entries);
  }
}

}  // namespace

// A side button that acts on the very first frame of a wait (it was highlighted before the page
// came) must not cost the page its indicator: once the reader is back, the indicator shows.
TEST_F(Window, SideButtonOnTheFirstFrameOfAWaitKeepsThePageIndicator) {
  Start(kThreeMessages);
  ASSERT_GE(run_->FramesUntil([&] { return AtWaitText() && game().framesOnOp == 0; }, 300), 0);
  game().SetWindowButtonState(0);  // the hide box, highlighted while the page typed
  run_->Press(kButtonC);
  run_->Frame();
  EXPECT_EQ(text().hiddenByReader, 1u);
  EXPECT_EQ(game().indicatorShown, 1u);
  run_->Press(kButtonC);  // any press brings the window back
  run_->Frame();
  ASSERT_EQ(text().hiddenByReader, 0u);
  ASSERT_NE(game().sprites[kSlotWaitIndicator], nullptr);
  EXPECT_EQ(game().sprites[kSlotWaitIndicator]->visible, 1u);
  EXPECT_EQ(game().GetVariable(1), 0);
}
