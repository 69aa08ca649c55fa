// The yes/no question and the quick option over a running scenario: keys, taps, every question's
// yes and no, and the quick option's six entries.
#include <gtest/gtest.h>

#include "player/graphics/message_text.h"
#include "screen_test_support.h"

namespace {

using screen_test::ScreenRun;
using screen_test::Sheet;
using screen_test::SourceOf;

constexpr std::uint32_t kNone = 100;

// A scenario waiting on its first message, with its weather running.
const char kWaiting[] = R"(message_no 1
message "いち"
wait_text
calc 0 1 1 0
end
)";

class OverScenario : public testing::Test {
 protected:
  void SetUp() override {
    run_ = std::make_unique<ScreenRun>("overlay", std::map<std::string, std::string>{{"t", kWaiting}});
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->StartScript("t"));
    ASSERT_GE(run_->FramesUntil([&] { return game().windowShown != 0 && game().framesOnOp > 30; }),
              0);
  }
  CGame& game() { return *run_->app; }
  // The scenario is back, its window shown and its text drawn again.
  void ExpectScenarioBack() {
    EXPECT_EQ(game().mode, MODE_SCRIPT);
    EXPECT_EQ(game().windowShown, 1u);
    ASSERT_NE(game().messageText, nullptr);
    EXPECT_EQ(game().messageText->hiddenByReader, 0u);
  }
  std::unique_ptr<ScreenRun> run_;
};

TEST_F(OverScenario, QuestionHidesTheWindowAndCentresItsText) {
  game().EnterYesNo(1);
  EXPECT_EQ(game().mode, MODE_CONFIRM);
  EXPECT_EQ(game().windowShown, 0u);
  EXPECT_EQ(game().messageText->hiddenByReader, 1u);
  EXPECT_EQ(game().confirm.cursor, kNone);
  // "戻りますか？" is six characters: 168 units wide, centred on 400.
  EXPECT_EQ(SourceOf(game(), 312), Sheet(0, 0, 168, 28));
  EXPECT_EQ(game().sprites[312]->virtualX / 1000, 316);
  EXPECT_EQ(SourceOf(game(), 319), Sheet(208, 0, 248, 128));
  run_->PressFrame(kButtonC);  // nothing highlighted: nothing happens
  EXPECT_EQ(game().mode, MODE_CONFIRM);
  run_->PressFrame(kButtonUp);  // from nothing: no
  EXPECT_EQ(game().confirm.cursor, 1u);
  EXPECT_EQ(SourceOf(game(), 311), Sheet(104, 33, 104, 31));
  run_->PressFrame(kButtonDown);
  EXPECT_EQ(game().confirm.cursor, 0u);
  EXPECT_EQ(SourceOf(game(), 311), Sheet(104, 0, 104, 32));
  EXPECT_EQ(SourceOf(game(), 310), Sheet(0, 33, 104, 31));
  run_->PressFrame(kButtonDown);
  EXPECT_EQ(game().confirm.cursor, 1u);
  game().confirm.cursor = kNone;
  run_->PressFrame(kButtonDown);  // from nothing: yes
  EXPECT_EQ(game().confirm.cursor, 0u);
  run_->PressFrame(kButtonA);  // A answers no
  ExpectScenarioBack();
  for (int slot : {310, 311, 312, 319}) EXPECT_EQ(game().sprites[slot], nullptr);
  EXPECT_EQ(game().images[210], nullptr);
}

TEST_F(OverScenario, ATapOnYesWhileNoIsHighlightedOnlyMovesTheHighlight) {
  game().EnterYesNo(1);
  run_->TapFrame(450, 330);
  EXPECT_EQ(game().confirm.cursor, 1u);
  run_->TapFrame(340, 330);
  EXPECT_EQ(game().confirm.cursor, 0u);
  EXPECT_EQ(game().mode, MODE_CONFIRM);
  run_->TapFrame(340, 330);
  EXPECT_EQ(game().mode, MODE_BACK_TO_TITLE);
}

struct QuestionCase {
  const char* name;
  std::uint32_t code;
  std::uint32_t modeAfterYes;
  bool ruleTransition;
};

class Questions : public OverScenario, public testing::WithParamInterface<QuestionCase> {};

TEST_P(Questions, NoReturnsAndYesActs) {
  const QuestionCase& c = GetParam();
  // Save and load questions come from the save and load pages with a chosen slot.
  auto open = [&] {
    if (c.code == 120 || c.code == 125) {
      game().EnterSaveLoad(c.code == 120 ? 0 : 1);
      game().saveLoad.pendingPage = 1;
      game().saveLoad.pendingRow = 0;
      game().saveLoad.pendingSlot = 3;
    }
    game().EnterYesNo(c.code);
  };
  const std::uint32_t back = c.code == 120 || c.code == 125 ? MODE_SAVE_LOAD : MODE_SCRIPT;
  if (c.code == 125) {
    ASSERT_EQ(game().SaveToSlot(3), 1u);  // something to load
  }
  open();
  run_->DoubleTap(450, 330);  // no
  EXPECT_EQ(game().mode, back);
  open();
  run_->DoubleTap(340, 330);  // yes
  EXPECT_EQ(game().mode, c.modeAfterYes);
  EXPECT_EQ(game().ruleTransition != nullptr, c.ruleTransition);
  if (c.code == 10) {
    EXPECT_EQ(game().subState, MODE_QUIT);
    return;
  }
  if (c.code == 120) {
    // Slot 3 was written and the page shows it.
    EXPECT_EQ(game().saveLoad.page, 1u);
    EXPECT_EQ(game().saveLoad.rowUsed[0], 1u);
    EXPECT_NE(game().images[225], nullptr);
    return;
  }
  // The screen was cleared for the transition; the mode goes on once it is over.
  EXPECT_EQ(game().sprites[319], nullptr);
  EXPECT_EQ(game().messageText, nullptr);
  ASSERT_GE(run_->FramesUntil([&] { return game().ruleTransition == nullptr; }), 0);
  run_->Frames(2);
  if (c.code == 1) {
    EXPECT_EQ(game().mode, MODE_TITLE);
  } else {
    EXPECT_EQ(game().mode, MODE_SCRIPT);
    EXPECT_STREQ(game().scriptName, "t");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Questions,
    testing::Values(QuestionCase{"BackToTitle", 1, MODE_BACK_TO_TITLE, true},
                    QuestionCase{"Quit", 10, MODE_QUIT, false},
                    QuestionCase{"Save", 120, MODE_SAVE_LOAD, false},
                    QuestionCase{"Load", 125, MODE_LOAD, true}),
    [](const testing::TestParamInfo<QuestionCase>& info) { return std::string(info.param.name); });

TEST_F(OverScenario, QuickOptionShowsTheStoryDateAndKeepsAThumbnailWhileOpen) {
  game().EnterQuickOption();
  EXPECT_EQ(game().mode, MODE_QUICK_OPTION);
  EXPECT_EQ(game().windowShown, 0u);
  EXPECT_NE(game().pendingThumbnail, nullptr);
  EXPECT_NE(game().sprites[307], nullptr);  // the date caption over the panel
  EXPECT_EQ(game().sprites[305], nullptr);
  EXPECT_EQ(SourceOf(game(), 309), Sheet(0, 0, 192, 264));
  run_->PressFrame(kButtonUp);  // from nothing: the last entry
  EXPECT_EQ(game().quick.cursor, 5u);
  EXPECT_EQ(SourceOf(game(), 306), Sheet(120, 576, 88, 24));
  run_->PressFrame(kButtonDown);  // wraps to the first
  EXPECT_EQ(game().quick.cursor, 0u);
  run_->PressFrame(kButtonC);  // entry 0 does nothing
  EXPECT_EQ(game().mode, MODE_QUICK_OPTION);
  run_->PressFrame(kButtonUp);
  EXPECT_EQ(game().quick.cursor, 5u);
  run_->TapFrame(700, 60);  // inside the panel, on no entry: cleared
  EXPECT_EQ(game().quick.cursor, kNone);
  run_->TapFrame(100, 100);  // outside once: marked
  EXPECT_EQ(game().quick.cursor, 7u);
  EXPECT_EQ(game().mode, MODE_QUICK_OPTION);
  run_->TapFrame(100, 100);  // and again: closed
  ExpectScenarioBack();
  EXPECT_EQ(game().pendingThumbnail, nullptr);
  for (int slot = 300; slot <= 309; ++slot) EXPECT_EQ(game().sprites[slot], nullptr) << slot;
}

struct EntryCase {
  const char* name;
  int x, y;
  std::uint32_t mode;
};

class QuickEntries : public OverScenario, public testing::WithParamInterface<EntryCase> {};

TEST_P(QuickEntries, LeadWhereTheySayAndComeBackToTheQuickOption) {
  const EntryCase& c = GetParam();
  game().EnterQuickOption();
  run_->DoubleTap(c.x, c.y);
  EXPECT_EQ(game().mode, c.mode);
  if (c.mode == MODE_SCRIPT) {
    ExpectScenarioBack();
    return;
  }
  if (c.mode == MODE_CONFIRM) {
    EXPECT_EQ(game().confirm.questionCode, 1u);
  }
  if (c.mode == MODE_SAVE_LOAD) {
    EXPECT_EQ(game().saveLoad.kind, c.y > 130 ? 1u : 0u);
  }
  // The quick option stays under the screen it opened and is what A comes back to.
  EXPECT_NE(game().sprites[309], nullptr);
  run_->PressFrame(kButtonA);
  EXPECT_EQ(game().mode, MODE_QUICK_OPTION);
  EXPECT_EQ(game().windowShown, 0u);
  run_->PressFrame(kButtonA);
  ExpectScenarioBack();
}

INSTANTIATE_TEST_SUITE_P(
    Entries, QuickEntries,
    testing::Values(EntryCase{"SavePage", 660, 118, MODE_SAVE_LOAD},
                    EntryCase{"LoadPage", 660, 148, MODE_SAVE_LOAD},
                    EntryCase{"Settings", 660, 178, MODE_SYSTEM_CONFIG},
                    EntryCase{"BackToTitleQuestion", 660, 208, MODE_CONFIRM},
                    EntryCase{"Close", 660, 238, MODE_SCRIPT}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

}  // namespace
