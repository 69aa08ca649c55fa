// Movies in the running game: started by the game, skipped by a tap, C or RIGHT, ended by the
// player, and what the music does around them.
#include <gtest/gtest.h>

#include "game_test_support.h"
#include "player/graphics/back_buffer.h"
#include "player/sound/sound_mixer.h"
#include "tools/sample_movie.h"

namespace {

using game_test::GameRun;

class MoviePlay : public testing::Test {
 protected:
  void SetUp() override {
    run_ = std::make_unique<GameRun>("movies", std::map<std::string, std::string>{{"t", "end\n"}});
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->StartScript("t"));
    // The movie folder is the data folder itself.
    kestrel_tools::SampleMovieOptions options;
    options.width = 320;
    options.height = 240;
    options.frames = 30;
    options.jmv.frameRate = 15;
    options.sound = "ogg";
    const auto data = std::filesystem::temp_directory_path() /
                      ("kestrel-game-" + std::to_string(getpid()) + "-movies") / "data";
    ASSERT_TRUE(kestrel_tools::WriteSampleMovie((data / "op_grd").string(), options));
  }
  CGame& game() { return *run_->app; }
  bool Playing() { return game().backBuffer->IsMoviePlaying() != 0; }
  std::unique_ptr<GameRun> run_;
};

TEST_F(MoviePlay, ATapOrAFirstPressOfCOrRightSkipsTheMovie) {
  enum Skip { kTap, kC, kRight };
  for (Skip skip : {kTap, kC, kRight}) {
    ASSERT_EQ(game().PlayMovie("movie\\op_grd"), 0u) << skip;
    ASSERT_TRUE(Playing());
    EXPECT_NE(game().mixer->GetChannel(0), nullptr);
    run_->Hold(kButtonC);  // held, not newly pressed: goes on
    run_->app->OnIdle();
    EXPECT_TRUE(Playing());
    if (skip == kTap) run_->Tap(400, 300);
    if (skip == kC) run_->Press(kButtonC);
    if (skip == kRight) run_->Press(kButtonRight);
    run_->app->OnIdle();
    EXPECT_FALSE(Playing()) << skip;
    EXPECT_EQ(game().mixer->GetChannel(0), nullptr) << skip;
  }
}

TEST_F(MoviePlay, AMovieThatCannotBeOpenedLetsTheGameGoOn) {
  EXPECT_EQ(game().PlayMovie("missing"), 1u);
  EXPECT_FALSE(Playing());
}

// The movie's sound track takes channel 0 from the music; afterwards the same music number
// starts the music again.
TEST_F(MoviePlay, TheMusicBeforeAMovieCanBeStartedAgainAfterIt) {
  game().PlayBgm(0x0001);
  ASSERT_EQ(game().bgmNo, 1);
  ASSERT_EQ(game().PlayMovie("op_grd"), 0u);
  EXPECT_EQ(game().bgmNo, -1);
  // Played to its end.
  for (int turn = 0; turn < 20000 && Playing(); ++turn) run_->app->OnIdle();
  ASSERT_FALSE(Playing());
  EXPECT_EQ(game().mixer->GetChannel(0), nullptr);
  game().PlayBgm(0x0001);
  EXPECT_NE(game().mixer->GetChannel(0), nullptr);
  EXPECT_EQ(game().bgmNo, 1);
}

// The first frame after a movie redraws the whole game screen over the movie's last picture.
TEST_F(MoviePlay, TheGameScreenComesBackAfterTheMovie) {
  // The title's menu: a still screen.
  game().ResetToTitle();
  ASSERT_GE(run_->FramesUntil([&] { return game().mode == MODE_TITLE && game().subState == 13; }),
            0);
  run_->Frames(2);
  const std::uint32_t before = run_->Pixel(400, 300);
  ASSERT_EQ(game().PlayMovie("op_grd"), 0u);
  run_->Press(kButtonC);
  run_->app->OnIdle();
  ASSERT_FALSE(Playing());
  run_->Frame();
  std::vector<std::uint16_t> screen;
  int w = 0, h = 0;
  HostTestReadScreen(&screen, &w, &h);
  ASSERT_EQ(w, 640);
  EXPECT_EQ(game_test::FromRgb565(screen[240 * 640 + 320]), before);
}

}  // namespace
