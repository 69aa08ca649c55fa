// The game object's dispatcher and resets on the frame-stepping harness, and the scene table.
#include <gtest/gtest.h>

#include "game_test_support.h"
#include "player/game/game_content.h"
#include "player/graphics/rule_transition.h"

namespace {

using game_test::GameRun;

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
  ASSERT_NE(run.app->sprites[28], nullptr);
  run.app->ResetToTitle();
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
  run.app->mode = MODE_BACK_TO_TITLE;
  run.Frame();
  EXPECT_EQ(run.app->mode, MODE_BACK_TO_TITLE);
  delete run.app->ruleTransition;
  run.app->ruleTransition = nullptr;
  run.Frame();
  EXPECT_EQ(run.app->mode, MODE_TITLE);
  EXPECT_EQ(run.app->subState, 5u);
}

TEST(SceneTable, FindsScenesIgnoringCase) {
  char title[32];
  std::int32_t month = -1;
  std::int32_t day = -1;
  ASSERT_EQ(FindSceneTitle("SAMPLE_02", title, &month, &day), 1u);
  EXPECT_EQ(month, 4);
  EXPECT_EQ(day, 5);
  EXPECT_STREQ(title, "\x90\xE1\x82\xCC\x92\xA9");
  ASSERT_EQ(FindSceneTitle("sample_01", title, &month, &day), 1u);
  EXPECT_EQ(month, 0);  // the prologue: no date, day 1
  EXPECT_EQ(day, 1);
  EXPECT_EQ(FindSceneTitle("nosuch", title, &month, &day), 0u);
  EXPECT_STREQ(title, "");
  EXPECT_EQ(month, 0);
  EXPECT_EQ(day, 0);
}

}  // namespace
