// The game object's dispatcher and resets on the frame-stepping harness, and the scene table.
#include <gtest/gtest.h>

#include <vector>

#include "game_test_support.h"
#include "player/game/game_content.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/message_text.h"
#include "player/graphics/rule_transition.h"

namespace {

using game_test::GameRun;

// The dispatcher still counts a frame when it finds no handler for the mode. The count is read
// after the mode is set, so three frames must add exactly 3.
TEST(GameModes, ModesWithoutAHandlerRunNothingAndKeepTheirMode) {
  GameRun run("modes", {{"t", "calc 0 1 1 1\nwait 1\ncalc 0 2 1 0\nend\n"}});
  ASSERT_TRUE(run.StartScript("t"));
  for (std::uint32_t mode : {83u, 999u}) {
    run.app->mode = mode;
    const std::uint32_t before = run.app->dispatchCount;
    run.Frames(3);
    EXPECT_EQ(run.app->mode, mode);
    EXPECT_EQ(run.app->dispatchCount, before + 3);
    EXPECT_EQ(run.app->GetVariable(1), 0);  // the script did not run
  }
}

// QZ_END is not among the scripts given to the run. One frame has to turn the jump into a change
// of mode, with no bytecode left behind.
TEST(GameModes, JumpToTheReplayEndLeavesForTheReplayList) {
  GameRun run("qz", {{"t", "jump_script QZ_END\n"}});
  ASSERT_TRUE(run.StartScript("t"));
  run.Frame();
  EXPECT_EQ(run.app->mode, MODE_SCENE_REPLAY);
  EXPECT_EQ(run.app->subState, 0u);
  EXPECT_EQ(run.app->bytecode, nullptr);
}

TEST(GameModes, ResetToTitleTwiceFindsNothingToFree) {
  GameRun run("reset", {{"t", "event_picture \"bg\\\\room\"\nbgm 0\nweather 1 4\nend\n"}});
  ASSERT_TRUE(run.StartScript("t"));
  run.Frames(3);
  // Makes sure the picture is really loaded; otherwise the resets would have nothing to free and
  // the test would prove little.
  ASSERT_NE(run.app->sprites[28], nullptr);
  run.app->ResetToTitle();
  // The second call works on what the first left. Every pointer the first one freed must be null
  // by now, or it would be freed again.
  run.app->ResetToTitle();
  EXPECT_EQ(run.app->mode, MODE_TITLE);
  EXPECT_EQ(run.app->subState, 5u);
  EXPECT_EQ(run.app->bgmNo, -1);
  EXPECT_EQ(run.app->weatherType, 0u);
  EXPECT_EQ(run.app->messageText, nullptr);
  for (int slot = 0; slot < kSpriteSlotCount; ++slot) EXPECT_EQ(run.app->sprites[slot], nullptr);
  for (int slot = 0; slot < kImageSlotCount; ++slot) EXPECT_EQ(run.app->images[slot], nullptr);
}

TEST(GameModes, BackToTitleWaitsForARunningRuleTransition) {
  GameRun run("back", {{"t", "end\n"}});
  ASSERT_TRUE(run.StartScript("t"));
  run.Frame();
  run.app->StartRuleTransition(2);
  ASSERT_NE(run.app->ruleTransition, nullptr);
  // The mode is set directly while the transition is alive, and a frame must leave it unchanged.
  run.app->mode = MODE_BACK_TO_TITLE;
  run.Frame();
  EXPECT_EQ(run.app->mode, MODE_BACK_TO_TITLE);
  // The test ends the transition itself. The pointer has to be nulled along with the delete,
  // because the next frame looks at it to decide whether to go on to the title.
  delete run.app->ruleTransition;
  run.app->ruleTransition = nullptr;
  run.Frame();
  EXPECT_EQ(run.app->mode, MODE_TITLE);
  EXPECT_EQ(run.app->subState, 5u);
}

// Leaves the game on its second page with a name line, a page in the backlog and weather.
const char kBeforeReset[] = R"(speaker "ミナ"
message "はじめのことば"
wait_text
weather 1 4
message "つぎのことばです"
wait_text
end
)";

// Speaker and texts differ from those of the first script, so anything left over from it would
// show in the compared cells or pixels. The run stops at the choice without picking an entry.
const char kAfterReset[] = R"(speaker "ミナミ"
message "あたらしいばめんのことばです"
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

// What the second script shows and holds after the first ran and the game was reset for it.
struct AfterReset {
  // Everything is copied out, since the game it comes from is gone when RunAfterAnother returns.
  std::vector<std::uint16_t> screen;
  std::uint32_t pc, mode, windowShown, indicatorShown, cellCount, backlogPages;
  std::int32_t penX, penY, column, fontSize;
  std::vector<std::uint8_t> cells;
  std::uint32_t choiceCount, weatherType;
  std::vector<int> sprites;
  bool textEngineKept;
};

// Plays the first script to its second page, resets in one of two ways and plays the second script
// up to its choice. With `keptReset` the reset is RestartForReplay; without it, ResetToTitle
// followed by ResetForReplay. Both ways get the same taps, so any difference in the result comes
// from the reset.
AfterReset RunAfterAnother(bool keptReset) {
  GameRun run(keptReset ? "kept" : "fresh", {{"before", kBeforeReset}, {"after", kAfterReset}});
  EXPECT_TRUE(run.StartScript("before"));
  // True once the script has spent a frame on its wait, not merely arrived there. The null check
  // comes first because `pc` means nothing without bytecode.
  auto atWaitText = [&] {
    return run.app->bytecode != nullptr && run.app->bytecode[run.app->pc] == 7 &&
           run.app->framesOnOp > 0;
  };
  EXPECT_GE(run.FramesUntil(atWaitText, 300), 0);
  run.Tap(400, 300);
  // Gives the script time to leave this wait. Otherwise the next FramesUntil could be satisfied by
  // the same wait instead of the one on the second page.
  run.Frames(2);
  EXPECT_GE(run.FramesUntil(atWaitText, 300), 0);
  // Kept only to compare addresses after the reset. It is not read through, as ResetToTitle leaves
  // no text engine behind.
  const CMessageText* before = run.app->messageText;
  if (keptReset) {
    run.app->RestartForReplay();
  } else {
    run.app->ResetToTitle();
    run.app->ResetForReplay();
  }
  EXPECT_EQ(run.app->LoadScript("after"), 1u);
  EXPECT_GE(run.FramesUntil(atWaitText, 300), 0);
  run.Tap(400, 300);
  run.Frames(2);
  // The result is not checked here; the test finds out from choiceCount whether the choice was
  // reached.
  run.FramesUntil([&] { return run.app->choice.count == 2 && run.app->framesOnOp > 0; }, 50);
  run.Tap(200, 290);  // highlights the second entry
  run.Frames(3);

  AfterReset after{};
  const CBackBuffer* back = run.app->backBuffer;
  after.screen.assign(back->GetBits(), back->GetBits() + back->GetWidth() * back->GetHeight());
  after.pc = run.app->pc;
  after.mode = run.app->mode;
  after.windowShown = run.app->windowShown;
  after.indicatorShown = run.app->indicatorShown;
  const CMessageText& text = *run.app->messageText;
  after.cellCount = text.cellCount;
  after.backlogPages = text.backlog.GetCount();
  after.penX = text.penX;
  after.penY = text.penY;
  after.column = text.column;
  after.fontSize = text.fontSize;
  const auto* cellBytes = reinterpret_cast<const std::uint8_t*>(text.cells);
  // Copies the whole array as raw bytes, including cells beyond cellCount, so text left in unused
  // cells counts as a difference.
  after.cells.assign(cellBytes, cellBytes + sizeof text.cells);
  after.choiceCount = run.app->choice.count;
  after.weatherType = run.app->weatherType;
  for (int slot = 0; slot < kSpriteSlotCount; ++slot) {
    // Slot numbers are recorded instead of pointers, which differ from run to run.
    if (run.app->sprites[slot] != nullptr) after.sprites.push_back(slot);
  }
  after.textEngineKept = run.app->messageText == before;
  return after;
}

// The run through the title is the reference. The first two checks make sure that the runs really
// took different resets, and the next two that the second script got far enough for equal results
// to mean something.
TEST(GameModes, AScriptAfterTheResetThatKeepsTheTextEngineRunsAsAfterTheTitle) {
  const AfterReset title = RunAfterAnother(false);
  const AfterReset kept = RunAfterAnother(true);
  EXPECT_FALSE(title.textEngineKept);
  EXPECT_TRUE(kept.textEngineKept);
  EXPECT_EQ(kept.choiceCount, 2u) << "the second script reached its choice";
  EXPECT_NE(kept.cellCount, 0u);
  EXPECT_EQ(kept.pc, title.pc);
  EXPECT_EQ(kept.mode, title.mode);
  EXPECT_EQ(kept.windowShown, title.windowShown);
  EXPECT_EQ(kept.indicatorShown, title.indicatorShown);
  EXPECT_EQ(kept.cellCount, title.cellCount);
  EXPECT_EQ(kept.backlogPages, title.backlogPages);
  EXPECT_EQ(kept.penX, title.penX);
  EXPECT_EQ(kept.penY, title.penY);
  EXPECT_EQ(kept.column, title.column);
  EXPECT_EQ(kept.fontSize, title.fontSize);
  // Compared inside EXPECT_TRUE so that a failure prints the message and not the contents of the
  // arrays.
  EXPECT_TRUE(kept.cells == title.cells) << "the laid-out characters differ";
  EXPECT_EQ(kept.choiceCount, title.choiceCount);
  EXPECT_EQ(kept.weatherType, title.weatherType);
  EXPECT_EQ(kept.sprites, title.sprites);
  ASSERT_EQ(kept.screen.size(), title.screen.size());
  EXPECT_TRUE(kept.screen == title.screen) << "the screens differ";
}

TEST(SceneTable, FindsScenesIgnoringCase) {
  char title[32];
  // -1 is not a value the lookups below expect, so a field left unwritten would show.
  std::int32_t month = -1;
  std::int32_t day = -1;
  ASSERT_EQ(FindSceneTitle("SAMPLE_02", title, &month, &day), 1u);
  EXPECT_EQ(month, 4);
  EXPECT_EQ(day, 5);
  EXPECT_STREQ(title, "\x90\xE1\x82\xCC\x92\xA9");
  ASSERT_EQ(FindSceneTitle("sample_01", title, &month, &day), 1u);
  EXPECT_EQ(month, 0);  // the prologue: no date, day 1
  EXPECT_EQ(day, 1);
  // A failed lookup still writes all its outputs: the title and day 1 of the scene found before
  // must give way to an empty string and 0.
  EXPECT_EQ(FindSceneTitle("nosuch", title, &month, &day), 0u);
  EXPECT_STREQ(title, "");
  EXPECT_EQ(month, 0);
  EXPECT_EQ(day, 0);
}

}  // namespace
