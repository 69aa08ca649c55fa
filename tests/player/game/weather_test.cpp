// Weather on the frame-stepping harness: steps per update, spawn intervals, where particles start,
// the draws of a spawn, motion under the wind, death at the edges and stopping.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/angles.h"
#include "game_test_support.h"
#include "player/system/game_clock.h"

namespace {

using game_test::GameRun;

// Runs the game's weather directly on a test harness and checks its particle table, its sprites
// and its clock handling. Each test gets a fresh run whose script ends at once, starts weather
// with a type, particle limit, wind direction, wind strength and density, then either spawns
// particles by hand or lets updates do it. The clock moves only when a test moves it, so a bare
// update is exactly one step. Weather must be stopped before it is started with other values,
// because a start while running is ignored.
class Weather : public testing::Test {
 protected:
  void SetUp() override {
    run_ = std::make_unique<GameRun>("weather", std::map<std::string, std::string>{{"t", "end\n"}});
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->StartScript("t"));
  }
  // Looked up on each call, since a test may replace run_ with another game.
  CGame& game() { return *run_->app; }
  // Moves the clock by `ms` and runs one update.
  void UpdateAfter(std::uint32_t ms) {
    HostTestAdvanceClock(ms);
    game().UpdateWeather();
  }
  std::unique_ptr<GameRun> run_;
};

TEST_F(Weather, StepsPerUpdateFollowTheClockUpToTwentyFour) {
  game().StartWeather(1, 32, 180, 256, 20);
  // The counts fit ms / 32 + 1, capped at 24, with no remainder carried over: 100 ms gives 4
  // steps, and the 31 ms after it still give 1, although the 4 ms left over would have made 35.
  struct Case {
    std::uint32_t ms;
    std::uint32_t steps;
  } cases[] = {{0, 1}, {100, 4}, {31, 1}, {32, 2}, {10000, 24}};
  for (const Case& c : cases) {
    const std::uint32_t before = game().weather.stepCount;
    UpdateAfter(c.ms);
    EXPECT_EQ(game().weather.stepCount - before, c.steps) << c.ms;
  }
}

TEST_F(Weather, LevelsSpawnOnTheirIntervals) {
  struct Case {
    std::uint32_t level;
    std::uint32_t every;
  } cases[] = {{4, 20}, {3, 40}, {0, 100}};
  for (const Case& c : cases) {
    game().StopWeather();
    // Levels 4, 3 and 0 become densities 4, 8 and 20, and the expected interval is five times the
    // density. The 250 steps below are enough for two spawns even at the longest interval, 100.
    game().StartWeather(1, 32, 180, 256, static_cast<std::int32_t>((5 - c.level) * 4));
    std::vector<std::uint32_t> spawnSteps;
    for (int i = 0; i < 250; ++i) {
      const std::uint32_t before = game().CountWeatherParticles();
      game().UpdateWeather();  // the clock stands still: one step each
      if (game().CountWeatherParticles() > before) spawnSteps.push_back(game().weather.stepCount);
    }
    ASSERT_GE(spawnSteps.size(), 2u) << c.level;
    for (std::uint32_t step : spawnSteps) EXPECT_EQ(step % c.every, 0u) << c.level;
  }
}

TEST_F(Weather, ADensityOfZeroSpawnsNothing) {
  game().StartWeather(1, 32, 180, 256, 64);
  for (int i = 0; i < 300; ++i) game().UpdateWeather();
  EXPECT_EQ(game().CountWeatherParticles(), 0u);
}

TEST_F(Weather, StraightDownNeverStartsAtTheLeftEdgeASideWindDoes) {
  for (std::int32_t direction : {180, 150}) {
    game().StopWeather();
    game().StartWeather(direction == 180 ? 1 : 3, 64, direction, 256, 1);
    int leftEdge = 0;
    for (int i = 0; i < 400; ++i) {
      if (direction == 180) {
        game().SpawnPetals();
      } else {
        game().SpawnSnow();
      }
      // No update runs here, so x is still the starting position. With a limit of 64, the 400
      // spawns fill the table six times and the last 16 go uncounted.
      if (game().CountWeatherParticles() < 64) continue;
      // A full table: count the ones that came in from the left, then start afresh.
      for (const WeatherParticle& p : game().weather.particles) leftEdge += p.x < 0 ? 1 : 0;
      game().StopWeather();
      game().StartWeather(direction == 180 ? 1 : 3, 64, direction, 256, 1);
    }
    if (direction == 180) {
      EXPECT_EQ(leftEdge, 0);
    } else {
      EXPECT_GT(leftEdge, 0);
    }
  }
}

TEST_F(Weather, ASpawnDrawsItsValuesInTheTablesOrder) {
  game().StartWeather(1, 32, 180, 256, 4);
  // Seeded after the start, so that no draw made there can shift the sequence. The draws below
  // must stay in this order, as each takes the next number.
  std::srand(1234);
  const int depth = std::rand() % 3;
  const int swayStep = (std::rand() % 12) * 256;
  // Positions hold 1024 to the unit, so x falls on every fourth unit from 0 to 796, and the
  // starting y of -16384 is 16 units above the top.
  const int x = (std::rand() % 200) * 4096;
  const int fall = ((std::rand() % 3) + 2) * (depth + 1);
  const int radius = (std::rand() % 3) * 15360 + 28672;
  std::srand(1234);
  game().SpawnPetals();
  const WeatherParticle& p = game().weather.particles[0];
  EXPECT_EQ(p.live, 1u);
  EXPECT_EQ(static_cast<int>(p.depth), depth);
  EXPECT_EQ(p.swayStep, swayStep);
  EXPECT_EQ(p.x, x);
  EXPECT_EQ(p.y, -16384);
  EXPECT_EQ(p.fallSpeed, fall);
  EXPECT_EQ(p.swayRadius, radius);
  EXPECT_EQ(p.swayAngle, 0);
  // Its sprite: alpha 160, the depth's priority, looping cels.
  const CSprite* sprite = game().sprites[400];
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->record.alpha, 160);
  EXPECT_EQ(sprite->priority, depth == 0 ? 40 : depth == 1 ? 12 : 8);
  EXPECT_EQ(sprite->animation.active, 1u);
}

TEST_F(Weather, ParticlesMoveWithTheWindAndDieAtTheEdgesFreeingTheirSlots) {
  game().StartWeather(3, 32, 150, 256, 4);
  game().SpawnSnow();
  WeatherParticle& p = game().weather.particles[0];
  p.x = 100 * 1024;
  p.y = 100 * 1024;
  // Without sway only wind and fall speed move the particle. Direction 150 turns to 60 degrees,
  // whose x part at strength 256 is 128; fall speed multiplies the y part alone.
  p.swayStep = 0;
  p.swayRadius = 0;
  p.fallSpeed = 2;
  game().weather.spawnInterval = 0;
  game().UpdateWeather();
  std::int32_t wx = 0, wy = 0;
  PolarToXY((150 + 270) % 360, 256, &wx, &wy);
  EXPECT_EQ(wx, 128);
  EXPECT_EQ(p.x, 100 * 1024 + wx);
  EXPECT_EQ(p.y, 100 * 1024 + 2 * wy);
  // Sprites count 1000 to the unit, particles 1024.
  EXPECT_EQ(game().sprites[400]->virtualX / 1000, p.x / 1024);
  // Past the right edge (832 units): gone in this step, its record the next one taken.
  p.x = 832 * 1024 - 64;  // the wind carries it over
  game().UpdateWeather();
  EXPECT_EQ(p.live, 0u);
  EXPECT_EQ(game().sprites[400], nullptr);
  game().SpawnSnow();
  EXPECT_EQ(game().weather.particles[0].live, 1u);
}

TEST_F(Weather, StartWhileRunningChangesNothingAndStopClearsEverything) {
  game().StartWeather(1, 32, 180, 256, 4);
  for (int i = 0; i < 5; ++i) game().SpawnPetals();
  game().StartWeather(3, 8, 150, 256, 20);
  EXPECT_EQ(game().weatherType, 1u);
  EXPECT_EQ(game().weather.limit, 32u);
  EXPECT_NE(game().images[253], nullptr);
  game().StopWeather();
  // All 64 sprite slots are checked, though only five were used.
  for (int slot = 400; slot < 464; ++slot) EXPECT_EQ(game().sprites[slot], nullptr);
  EXPECT_EQ(game().images[253], nullptr);
  EXPECT_EQ(game().weatherType, 0u);
  EXPECT_EQ(game().CountWeatherParticles(), 0u);
}

TEST_F(Weather, TheLimitCapsTheParticles) {
  game().StartWeather(1, 3, 180, 256, 4);
  for (int i = 0; i < 10; ++i) game().SpawnPetals();
  EXPECT_EQ(game().CountWeatherParticles(), 3u);
}

TEST_F(Weather, ScriptWeatherStartsStopsAndOnlyNotesWhenEffectsAreOff) {
  // Destroyed first, because plain assignment would build the new game while the old one still
  // exists.
  run_.reset();
  run_ = std::make_unique<GameRun>(
      "weather-script", std::map<std::string, std::string>{
                            {"t", "weather 3 2\nwait 5\nweather 0 0\nweather 5 9\nend\n"}});
  ASSERT_TRUE(run_->StartScript("t"));
  run_->Frame();
  EXPECT_EQ(game().weatherType, 3u);
  // Level 2 gives (5 - 2) * 4 = 12.
  EXPECT_EQ(game().weatherDensity, 12);
  EXPECT_EQ(game().weather.windDirection, 150);
  run_->FramesUntil([&] { return game().bytecode[game().pc] == 0; }, 100);
  // Level 9 gives a negative density; effects on: mixed weather runs.
  EXPECT_EQ(game().weatherType, 5u);
  EXPECT_EQ(game().weatherDensity, -16);
  game().StopWeather();
  game().settings.SACRA_MODE = 0;
  ASSERT_TRUE(run_->StartScript("t"));
  run_->Frame();
  // The script asks for type 3, but with effects off weatherType becomes 1 and no image is loaded,
  // so a nonzero type alone does not mean weather is running.
  EXPECT_EQ(game().weatherType, 1u);
  EXPECT_EQ(game().images[253], nullptr);
}

}  // namespace
