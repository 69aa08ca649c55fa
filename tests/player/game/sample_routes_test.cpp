// The sample game's routes on the frame-stepping harness: every script a story menu starts runs
// to its end (back to the title, or to the replay list when the replay mark is set), the choices
// lead where their variables say, and the event pictures and scenes they show are recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "player/game/script_opcodes.h"
#include "tools/sample_scenario.h"

namespace {

using game_test::GameRun;

// The sample's scenario sources, by script name.
std::map<std::string, std::string> SampleSources() {
  std::map<std::string, std::string> sources;
  for (const auto& entry :
       std::filesystem::directory_iterator(kestrel_tools::SampleScenarioSourceFolder())) {
    if (entry.path().extension() != ".mes") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    sources[entry.path().stem().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return sources;
}

// The scripts the story menus start, in the menus' order, with the entries to choose (the first
// one when none is given).
const struct {
  const char* script;
  std::vector<int> choices;
} kRoutes[] =
    {
        {"sample_01", {}},  {"af_hxb_01", {}}, {"af_hxd_01", {}}, {"af_hxc_01", {}},
        {"af_hxe_01", {}},  {"af_hxf_01", {}}, {"dm_hxa_01", {}}, {"dm_hxb_01", {}},
        {"dm_hxd_01", {}},  {"dm_hxc_01", {}}, {"dm_hxe_01", {}}, {"dm_hxf_01", {}},
        {"ul_sxk_01", {1}},  // the riddle asks again until it is answered right
        {"ul_sxl_01", {}},
};

class SampleRoutes : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sources_ = new std::map<std::string, std::string>(SampleSources());
  }
  static void TearDownTestSuite() {
    delete sources_;
    sources_ = nullptr;
  }
  void SetUp() override {
    run_ = std::make_unique<GameRun>("routes", *sources_);
    ASSERT_TRUE(run_->Started());
  }

  // Starts `script` as a route menu does (the menu's pictures gone, the game reset) and plays it
  // with the C button, taking the choices' entries in the order given (then always the first).
  // With `replay` the replay mark is set as the scene list sets it. Returns the frames played,
  // or -1 when the game did not leave the scenario within the limit.
  int Play(const char* script, std::vector<int> choices = {}, bool replay = false) {
    CMainApp& app = *run_->app;
    app.ReleaseAllSprites();
    app.FreeAllImages();
    if (!run_->StartScript(script)) {
      ADD_FAILURE() << script << " is missing";
      return -1;
    }
    if (replay) app.variables[kReplayMark] = 1;
    std::size_t nextChoice = 0;
    int tapsLeft = 0;
    for (int frame = 0; frame < 6000; ++frame) {
      if (app.mode != MODE_SCRIPT) return frame;
      if (app.errorBits != 0) {
        ADD_FAILURE() << script << ": the error word is set (a picture is missing?) in "
                      << app.scriptName;
        return -1;
      }
      const bool choosing =
          app.bytecode != nullptr && app.bytecode[app.pc] == OP_CHOICE_RUN && app.framesOnOp > 0;
      if (choosing) {
        // Two taps on the entry's box: the first highlights it, the second takes it.
        if (tapsLeft == 0) tapsLeft = 2;
        const int entry = nextChoice < choices.size() ? choices[nextChoice] : 0;
        if (frame % 3 == 0) {
          run_->Tap(400, app.choice.boxY + app.choice.boxStep * entry + 20);
          if (--tapsLeft == 0) ++nextChoice;
        }
      } else if (frame % 3 == 0) {
        run_->Press(kButtonC);
      }
      run_->Frame();
    }
    ADD_FAILURE() << script << " did not end; it stays in " << app.scriptName << " at " << app.pc;
    return -1;
  }

  static constexpr std::uint32_t kReplayMark = 9 * 256 + 7;
  static std::map<std::string, std::string>* sources_;
  std::unique_ptr<GameRun> run_;
};
std::map<std::string, std::string>* SampleRoutes::sources_ = nullptr;

TEST_F(SampleRoutes, EveryRouteRunsToItsEndAndBackToTheTitle) {
  for (const auto& [script, choices] : kRoutes) {
    SCOPED_TRACE(script);
    ASSERT_GT(Play(script, choices), 0);
    EXPECT_EQ(run_->app->mode, MODE_TITLE);
    EXPECT_EQ(run_->app->errorBits, 0u);
    EXPECT_EQ(run_->app->IsNameInList(1, script), 1u);
  }
  // Each route showed its heroine's event picture, which opens it in the gallery.
  for (const char* picture : {"ev_hxa_01", "ev_hxa_02", "ev_hxb_01", "ev_hxc_01", "ev_hxd_01",
                              "ev_hxe_01", "ev_hxf_01", "ev_sxk_01", "ev_sxl_01"}) {
    EXPECT_EQ(run_->app->IsNameInList(0, picture), 1u) << picture;
  }
}

// Played from the replay list, a scene ends at its own end and goes back to the list instead of
// going on to the next script of its route.
TEST_F(SampleRoutes, AReplayedSceneEndsAtTheReplayList) {
  const struct {
    const char* script;
    const char* next;  // the script the route goes on with, "" when it ends there
  } cases[] = {
      {"sample_01", "sample_02"}, {"sample_02", "af_hxa_02"}, {"af_hxb_01", "af_hxb_02"},
      {"ul_sxk_01", "ul_sxk_02"}, {"dm_hxc_01", ""},          {"ul_sxl_01", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_GT(Play(c.script, {1}, true), 0);
    EXPECT_EQ(run_->app->mode, MODE_SCENE_REPLAY);
    EXPECT_EQ(run_->app->errorBits, 0u);
    if (c.next[0] != '\0') {
      EXPECT_EQ(run_->app->IsNameInList(1, c.next), 0u) << c.next;
    }
    // The reset cleared the mark with the other per-game variables.
    EXPECT_EQ(run_->app->GetVariable(kReplayMark), 0);
    run_->app->mode = MODE_TITLE;
  }
}

// The routes with choices: which messages were read shows which way each one went.
TEST_F(SampleRoutes, ChoicesAndVariablesChooseTheBranches) {
  struct Read {
    const char* script;
    std::uint32_t message;
    bool read;
  };
  const struct {
    const char* name;
    const char* script;
    std::vector<int> choices;
    std::vector<Read> expected;
    std::vector<std::pair<const char*, bool>> pictures;  // unlocked or not
  } cases[] = {
      // ミナ: a walk in the first scene, then the stars (the variant picture).
      {"walk and stars",
       "sample_01",
       {0, 0},
       {{"af_hxa_02", 5, true}, {"af_hxa_02", 6, true}, {"af_hxa_02", 7, false}},
       {{"ev_hxa_03", true}, {"ev_hxa_02", true}}},
      // Staying home, then home again: no variant, no walk line.
      {"stay and home",
       "sample_01",
       {1, 1},
       {{"af_hxa_02", 5, false}, {"af_hxa_02", 6, false}, {"af_hxa_02", 7, true}},
       {{"ev_hxa_03", false}, {"ev_hxa_02", true}}},
      // レン: both kind answers make trust 3, her confession.
      {"kind twice",
       "af_hxb_01",
       {0, 0},
       {{"af_hxb_02", 2, true}, {"af_hxb_02", 3, true}, {"af_hxb_02", 4, false}},
       {}},
      // One kind answer only (trust 2 < 3): they part as friends.
      {"carry then quiet",
       "af_hxb_01",
       {0, 1},
       {{"af_hxb_02", 2, false}, {"af_hxb_02", 4, true}},
       {}},
      // ツバサ's riddle answered wrong twice, then right: asked again, praised less.
      {"two misses",
       "ul_sxk_01",
       {0, 2, 1},
       {{"ul_sxk_01", 3, true}, {"ul_sxk_02", 2, false}, {"ul_sxk_02", 3, true}},
       {{"ev_sxk_01", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on a fresh player: the read lists are global and would mix the cases.
    run_.reset();
    run_ = std::make_unique<GameRun>("routes", *sources_);
    ASSERT_TRUE(run_->Started());
    ASSERT_GT(Play(c.script, c.choices), 0);
    EXPECT_EQ(run_->app->mode, MODE_TITLE);
    for (const Read& r : c.expected) {
      EXPECT_EQ(run_->app->IsMessageRead(r.script, r.message), r.read ? 1u : 0u)
          << r.script << " message " << r.message;
    }
    for (const auto& [picture, unlocked] : c.pictures) {
      EXPECT_EQ(run_->app->IsNameInList(0, picture), unlocked ? 1u : 0u) << picture;
    }
  }
}

}  // namespace
