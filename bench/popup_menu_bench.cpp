// The popup menu and the start-up it is built in: opening and closing the menu on the 640x480
// screen (for instruction counts: valgrind --tool=callgrind --toggle-collect='CPopupMenu::Open*'
// on BM_OpenMenu), and a whole start-up to the first title frame with the 48 save slots, the
// three quick slots and system.dat present.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

// A program folder whose save folder holds every slot file and system.dat, written by the
// player's own save code.
std::filesystem::path PrepareSaves() {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("kestrel-bench-saves-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "data" / "save");
  setenv("KESTREL_PROGRAM_DIR", folder.c_str(), 1);
  FreshScreen640();
  PlayerSession session;
  if (StartPlayer(GetModuleHandleW(nullptr), SW_SHOW, &session)) {
    for (std::uint32_t slot = 0; slot < 48; ++slot) session.app->SaveToSlot(slot);
    for (std::uint32_t slot = 500; slot < 503; ++slot) session.app->SaveToSlot(slot);
    session.app->WriteSystemData();
    ShutDownPlayer(&session);
  }
  return folder;
}

void BM_StartUpToFirstTitleFrame(benchmark::State& state) {
  const auto folder = PrepareSaves();
  std::size_t saves = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "data" / "save")) {
    saves += entry.path().filename().string().rfind("save", 0) == 0 ? 1 : 0;
  }
  for (auto _ : state) {
    FreshScreen640();
    PlayerSession session;
    if (!StartPlayer(GetModuleHandleW(nullptr), SW_SHOW, &session)) {
      state.SkipWithError("the player did not start");
      break;
    }
    while (session.app->dispatchCount == 0) {
      HostTestPumpMessages();
      session.app->OnIdle();
    }
    state.PauseTiming();
    ShutDownPlayer(&session);
    state.ResumeTiming();
  }
  state.counters["save_files"] = static_cast<double>(saves);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StartUpToFirstTitleFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
