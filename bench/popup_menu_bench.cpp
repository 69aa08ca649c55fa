// The popup menu and the start-up it is built in: opening and closing the menu on the 640x480
// screen, and a whole start-up to the end of the title's first frame with no saves and
// with the 48 save slots, the three quick slots and system.dat present (real time: start-up
// reads files).
//
//   build/bench/popup_menu_bench
//
// Instructions of one opening (the first also renders the font's glyphs):
//   valgrind --tool=callgrind --toggle-collect='CPopupMenu::Open(*' bench/popup_menu_bench
//     --benchmark_filter='BM_OpenMenu$' --benchmark_min_time=3
// then the inclusive cost of CPopupMenu::Open over its calls (callgrind_annotate --inclusive=yes;
// 'calls=' of OpenRoot in the output file). A pattern that also matches OpenRoot would switch the
// collection off again inside it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/player_fixture.h"
#include "platform/ce/coredll.h"
#include "platform/ce/device/audio_sink.h"
#include "platform/ce/device/testing.h"
#include "player/game/game.h"
#include "player/system/display.h"
#include "player/system/font_list.h"
#include "player/system/input_state.h"
#include "player/system/main_app.h"
#include "player/system/menu_tree.h"
#include "player/system/popup_menu.h"
#include "player/system/win_main.h"

namespace {

void FreshScreen640() {
  HostTestResetDevice(HostPanelKind::kPortrait480x640);
  AudioSelectSink("null");
  SetVirtualWidth(800);
  SetVirtualHeight(600);
  SetScreenWidth(640);
  SetScreenHeight(480);
}

void BM_OpenMenu(benchmark::State& state) {
  FreshScreen640();
  CFontList fonts;
  fonts.Build();
  CPopupMenu menu;
  BuildMenuTree(&menu, &fonts);
  InputState input{};
  for (auto _ : state) {
    menu.Open(nullptr);
    state.PauseTiming();
    input.counters[kButtonB] = 1;
    menu.HandleInput(nullptr, &input);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenMenu)->Unit(benchmark::kMicrosecond);

void BM_OpenAndCloseMenu(benchmark::State& state) {
  FreshScreen640();
  CFontList fonts;
  fonts.Build();
  CPopupMenu menu;
  BuildMenuTree(&menu, &fonts);
  InputState input{};
  for (auto _ : state) {
    menu.Open(nullptr);
    input.counters[kButtonB] = 1;
    menu.HandleInput(nullptr, &input);
  }
}
BENCHMARK(BM_OpenAndCloseMenu)->Unit(benchmark::kMicrosecond);

// The start-up benchmark's program folder: the sample game's pictures (the title's among them)
// and a one-message scene, and, with `saves`, every slot file (48 slots, 3 quick slots) and
// system.dat written by the player's own save code at that message.
const char kScene[] = R"(event_picture "bg\\room"
message_no 1
speaker "ミナ"
message "あいうえおかきくけこ"
wait_text
end
)";

std::filesystem::path PrepareProgramFolder(bool saves) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("kestrel-bench-startup-" + std::to_string(getpid()) + (saves ? "-51" : "-0"));
  std::filesystem::remove_all(folder);
  if (!bench_player::WriteDataSet(folder, kScene)) return {};
  std::filesystem::create_directories(folder / "data" / "save");
  if (!saves) return folder;
  setenv("KESTREL_PROGRAM_DIR", folder.c_str(), 1);
  FreshScreen640();
  PlayerSession session;
  if (!StartPlayer(GetModuleHandleW(nullptr), SW_SHOW, &session)) return {};
  CMainApp* app = session.app;
  app->subState = 5;
  app->ResetForReplay();
  bool atMessage = app->LoadScript("bench") == 1;
  for (int i = 0; atMessage && i < 400 && !(app->bytecode[app->pc] == 7 && app->framesOnOp > 0);
       ++i) {
    const std::uint32_t before = app->dispatchCount;
    while (app->dispatchCount == before && app->errorBits == 0) app->OnIdle();
  }
  for (std::int32_t slot = 0; slot < 48; ++slot) app->SaveToSlot(slot);
  for (std::int32_t slot = 500; slot < 503; ++slot) app->SaveToSlot(slot);
  ShutDownPlayer(&session);
  return folder;
}

// From the player's start (its WinMain steps up to the message loop) to the end of the first
// frame step of the title, which has shown the logo's first frame; the program folder holds
// arg(0) save files (0 or 51) beside system.dat.
void BM_StartUpToFirstTitleFrame(benchmark::State& state) {
  const auto folder = PrepareProgramFolder(state.range(0) != 0);
  if (folder.empty()) {
    state.SkipWithError("the program folder could not be prepared");
    return;
  }
  std::size_t saves = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "data" / "save")) {
    saves += entry.path().filename().string().rfind("save", 0) == 0 ? 1 : 0;
  }
  if (saves != static_cast<std::size_t>(state.range(0))) {
    state.SkipWithError("the save files were not all written");
    return;
  }
  setenv("KESTREL_PROGRAM_DIR", folder.c_str(), 1);
  for (auto _ : state) {
    state.PauseTiming();
    FreshScreen640();
    state.ResumeTiming();
    PlayerSession session;
    if (!StartPlayer(GetModuleHandleW(nullptr), SW_SHOW, &session)) {
      state.SkipWithError("the player did not start");
      break;
    }
    while (HostTestFramesEnded() == 0) {
      HostTestPumpMessages();
      session.app->OnIdle();
    }
    state.PauseTiming();
    if (session.app->errorBits != 0) state.SkipWithError("the title's first frame failed");
    ShutDownPlayer(&session);
    state.ResumeTiming();
  }
  state.counters["save_files"] = static_cast<double>(saves);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StartUpToFirstTitleFrame)->Arg(0)->Arg(51)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
