// Whole frame steps of the player in the scenario on the headless handheld (640x480): a typical
// frame (room, two characters, the message window typing text, petals) and a frame of the rule
// shatter. Each iteration is one due frame: latch, game dispatch, compositor and present.
//
// Instructions per frame against the handheld's budget (about 6.4 million per 16 ms frame):
//   c='--toggle-collect=*MeasuredFrame*'
//   valgrind --tool=callgrind "$c" build/bench/scenario_frame_bench --benchmark_filter=Typing
// and divide the events collected by the 200 iterations (the set-up frames before them are not
// collected). --benchmark_filter=Rule for the transition.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/player_fixture.h"
#include "player/graphics/message_text.h"

namespace {

using bench_player::PlayerFixture;

const char kStage[] = R"(event_picture "bg\\room"
character_pos 40 60 0
character_pos 460 60 1
character 0 hxe_mina
character 1 sxi_ren
weather 1 4
)";

void BM_TypingFrame(benchmark::State& state) {
  PlayerFixture player(
      std::string(kStage) +
      "speaker \"ミナ\"\nmessage \"あいうえおかきくけこさしすせそたちつてとなにぬねの"
      "はひふへほまみむめもやゆよらりるれろわをんアイウエオカキクケコサシスセソ\"\n"
      "wait_text\nend\n");
  if (!player.ok()) {
    state.SkipWithError("no data set");
    return;
  }
  // Up to the typing, with petals already falling.
  for (int i = 0; i < 120; ++i) player.Frame();
  for (auto _ : state) player.MeasuredFrame();
  state.counters["particles"] = player.app()->CountWeatherParticles();
  state.counters["cells"] = player.app()->messageText->cellCount;
}
BENCHMARK(BM_TypingFrame)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_RuleTransitionFrame(benchmark::State& state) {
  PlayerFixture player(std::string(kStage) +
                       "wait 1\nevent_picture \"bg\\\\street\"\ntransition 0x050E\nend\n");
  if (!player.ok()) {
    state.SkipWithError("no data set");
    return;
  }
  // Up to the shatter's first frame.
  for (int i = 0; i < 300 && player.app()->ruleTransition == nullptr; ++i) player.Frame();
  if (player.app()->ruleTransition == nullptr) {
    state.SkipWithError("the transition did not start");
    return;
  }
  for (auto _ : state) player.MeasuredFrame();
}
BENCHMARK(BM_RuleTransitionFrame)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
