// Whole frame steps of the player's screens on the headless handheld (640x480): a frame of the
// title's entrance scroll (the back buffer captured into the trail and the tall picture drawn
// half transparent over it) and a frame of the save page built anew with its five rows' saves
// (thumbnails, icons, scene titles, dates and captions), alternating between pages 1 and 2 whose
// ten slots all hold saves. Each iteration is one due frame: latch, game dispatch, compositor and
// present. Also the gallery's full view scrolling the 800x1200 event picture and the music
// mode's list scrolled a row a frame.
//
// Instructions per frame against the handheld's budget (about 6.4 million per 16 ms frame):
//   c='--toggle-collect=*MeasuredFrame*'
//   valgrind --tool=callgrind "$c" build/bench/screens_frame_bench --benchmark_filter=TitleScroll
// and divide the events collected by the iterations (100 for the scroll, 40 for the save page).
// --benchmark_filter=SavePage for the page; GalleryScroll (100 iterations) and MusicListScroll
// (72) for the extras.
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

// The gallery's full view of the 800x1200 event picture held scrolling: 16 units a frame down to
// its end, then up to its top and down again, so that every measured frame moves the picture
// and redraws the whole screen over the gallery page behind it.
void BM_GalleryScrollFrame(benchmark::State& state) {
  PlayerFixture player("end\n", false);
  if (!player.ok()) {
    state.SkipWithError("no data set");
    return;
  }
  CMainApp* app = player.app();
  app->AddNameToList(0, "ev_hxa_02");
  app->CG_MODE_CHAR = 0;
  app->CG_MODE_PAGE = 0;
  app->BuildCgGallery(0, 0);
  // A data set without the group tabs' sheet still lets the view be measured.
  app->errorBits = 0;
  app->mode = MODE_CG;
  app->gallery.viewThumb = 1;
  app->gallery.viewVariant = 0;
  app->subState = static_cast<std::uint32_t>(GalleryStep::kNextPicture);
  player.Frame();
  if (app->subState != static_cast<std::uint32_t>(GalleryStep::kViewing) ||
      app->gallery.viewHeight != 1200) {
    state.SkipWithError("the tall picture is not in view");
    return;
  }
  int button = kButtonDown;
  std::int64_t moved = 0;
  for (auto _ : state) {
    if (app->gallery.viewY <= -600) button = kButtonUp;
    if (app->gallery.viewY >= 0) button = kButtonDown;
    const std::int32_t before = app->gallery.viewY;
    app->input.counters[button] = 2;
    player.MeasuredFrame();
    app->input.counters[button] = 0;
    moved += app->gallery.viewY != before ? 1 : 0;
  }
  state.counters["frames_moved"] = static_cast<double>(moved);
}
BENCHMARK(BM_GalleryScrollFrame)->Iterations(100)->Unit(benchmark::kMicrosecond);

// The music mode's list scrolled one row a frame by taps on the highlighted scroll button (each
// frame rebuilds the sixteen plates, the buttons and the position mark), down to the last row
// and back up.
void BM_MusicListScrollFrame(benchmark::State& state) {
  PlayerFixture player("end\n", false);
  if (!player.ok()) {
    state.SkipWithError("no data set");
    return;
  }
  CMainApp* app = player.app();
  app->mode = MODE_MUSIC;
  app->subState = static_cast<std::uint32_t>(MusicStep::kEnter);
  player.Frame();
  if (app->subState != static_cast<std::uint32_t>(MusicStep::kInput)) {
    state.SkipWithError("the music mode did not open");
    return;
  }
  bool down = true;
  std::int64_t scrolled = 0;
  for (auto _ : state) {
    if (app->music.firstRow >= 18) down = false;
    if (app->music.firstRow == 0) down = true;
    const std::uint32_t before = app->music.firstRow;
    app->music.cursor = down ? 21 : 20;
    app->input.tapPending = 1;
    app->input.tapX = static_cast<std::int32_t>(751 * GetScreenWidth() / GetVirtualWidth());
    app->input.tapY =
        static_cast<std::int32_t>((down ? 492 : 150) * GetScreenHeight() / GetVirtualHeight());
    player.MeasuredFrame();
    scrolled += app->music.firstRow != before ? 1 : 0;
  }
  state.counters["rows_scrolled"] = static_cast<double>(scrolled);
}
BENCHMARK(BM_MusicListScrollFrame)->Iterations(72)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
