// Whole frame steps of the player's screens on the headless handheld (640x480): a frame of the
// title's entrance scroll (the back buffer captured into the trail and the tall picture drawn
// half transparent over it) and a frame of the save page built anew with its five rows' saves
// (thumbnails, icons, scene titles, dates and captions), alternating between pages 1 and 2 whose
// ten slots all hold saves. Each iteration is one due frame: latch, game dispatch, compositor and
// present.
//
// Instructions per frame against the handheld's budget (about 6.4 million per 16 ms frame):
//   c='--toggle-collect=*MeasuredFrame*'
//   valgrind --tool=callgrind "$c" build/bench/screens_frame_bench --benchmark_filter=TitleScroll
// and divide the events collected by the iterations (100 for the scroll, 40 for the save page).
// --benchmark_filter=SavePage for the page.
#include <benchmark/benchmark.h>

#include "bench/player_fixture.h"
#include "player/system/display.h"

namespace {

using bench_player::PlayerFixture;

void BM_TitleScrollFrame(benchmark::State& state) {
  PlayerFixture player("end\n", false);
  if (!player.ok()) {
    state.SkipWithError("no data set");
    return;
  }
  for (int i = 0; i < 600 && player.app()->subState != 10; ++i) player.Frame();
  if (player.app()->subState != 10) {
    state.SkipWithError("the entrance did not reach its scroll");
    return;
  }
  for (auto _ : state) player.MeasuredFrame();
  state.counters["still_scrolling"] = player.app()->subState == 10 ? 1 : 0;
}
BENCHMARK(BM_TitleScrollFrame)->Iterations(100)->Unit(benchmark::kMicrosecond);

void BM_SavePageFrame(benchmark::State& state) {
  PlayerFixture player("message \"\\x82\\xA0\"\nwait_text\nend\n");
  if (!player.ok()) {
    state.SkipWithError("no data set");
    return;
  }
  CMainApp* app = player.app();
  for (int i = 0; i < 30; ++i) player.Frame();
  for (std::uint32_t slot = 3; slot < 13; ++slot) app->SaveToSlot(slot);
  app->EnterSaveLoad(1);
  player.Frame();
  int iteration = 0;
  for (auto _ : state) {
    // A highlighted right arrow and a tap on it: this frame builds the next page.
    app->saveLoad.page = iteration++ % 2;
    app->saveLoad.cursor = 6;
    app->input.tapPending = 1;
    app->input.tapX = static_cast<std::int32_t>(316 * GetScreenWidth() / GetVirtualWidth());
    app->input.tapY = static_cast<std::int32_t>(457 * GetScreenHeight() / GetVirtualHeight());
    player.MeasuredFrame();
  }
  state.counters["rows_used"] = app->saveLoad.rowUsed[0] + app->saveLoad.rowUsed[1] +
                                app->saveLoad.rowUsed[2] + app->saveLoad.rowUsed[3] +
                                app->saveLoad.rowUsed[4];
  state.counters["page"] = app->saveLoad.page;
}
BENCHMARK(BM_SavePageFrame)->Iterations(40)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
