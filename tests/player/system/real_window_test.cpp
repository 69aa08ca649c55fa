// A real window: the 640x480 player on the SDL back end under a virtual X server (Xvfb), its
// window seen by the X server, a screenshot of it, and keys sent by xdotool reaching the
// program's input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "process_runner.h"
#include "shell_test_support.h"
#include "tests/player/game/game_test_support.h"

namespace {

using namespace std::chrono_literals;

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The window opens at the largest whole multiple of the screen that fits the desktop: once the
// 640x480 screen on a 1024x768 desktop (the case above), twice on a 1400x1000 one.
TEST(RealWindow, WindowOpensAtTheLargestWholeMultipleThatFits) {
  for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "xwininfo", "import"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const auto folder = shell_test::MakeProgramFolder("real-window-large");
  game_test::WriteDataSet(folder, {});
  const std::string script =
      std::string(KESTREL_SOURCE_DIR) + "/tests/player/system/real_window_check.sh";
  shell_test::ChildProcess run(
      {"/usr/bin/env", "xvfb-run", "-a", "-s", "-noreset -screen 0 1400x1000x24", "sh", script,
       shell_test::PlayerProgram("kestrelce5"), folder.string()},
      {});
  ASSERT_EQ(run.Wait(240s), 0) << shell_test::ReadFile((folder / "events.log").string());
  const std::string info = shell_test::ReadFile((folder / "window.txt").string());
  EXPECT_NE(info.find("Width: 1280"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 960"), std::string::npos) << info;
}

TEST(RealWindow, PlayerOpensLandscapeWindowAndTakesKeys) {
  for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "xwininfo", "import"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const auto folder = shell_test::MakeProgramFolder("real-window");
  // The title's pictures: a picture that cannot be loaded ends the program.
  game_test::WriteDataSet(folder, {});
  const std::string script =
      std::string(KESTREL_SOURCE_DIR) + "/tests/player/system/real_window_check.sh";
  shell_test::ChildProcess run(
      {"/usr/bin/env", "xvfb-run", "-a", "-s", "-noreset -screen 0 1024x768x24", "sh", script,
       shell_test::PlayerProgram("kestrelce5"), folder.string()},
      {});
  const int code = run.Wait(240s);
  ASSERT_EQ(code, 0) << shell_test::ReadFile((folder / "events.log").string());

  // The X server sees a 640x480 window (the portrait panel turned to landscape).
  const std::string info = shell_test::ReadFile((folder / "window.txt").string());
  EXPECT_NE(info.find("Width: 640"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 480"), std::string::npos) << info;
  // The screenshot of the whole screen was taken.
  const auto size = shell_test::PngSize((folder / "root.png").string());
  EXPECT_EQ(size.first, 1024);
  EXPECT_EQ(size.second, 768);
  // Up became the device's up key and Z its button A, each down and up.
  const std::string events = shell_test::ReadFile((folder / "events.log").string());
  EXPECT_NE(events.find("key down 0x26"), std::string::npos) << events;
  EXPECT_NE(events.find("key up 0x26"), std::string::npos) << events;
  EXPECT_NE(events.find("key down 0xC1"), std::string::npos) << events;
}

}  // namespace

// The same under the test's own eyes: this test program runs again under xvfb-run, starts the
// player in itself on the SDL back end, and watches the input state while xdotool presses a key
// and taps the window.
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/ce/device/audio_sink.h"
#include "platform/ce/device/device.h"
#include "player/system/main_app.h"
#include "player/system/win_main.h"

namespace {

constexpr char kInputChildVariable[] = "KESTREL_INPUT_STATE_CHILD";

std::string SelfPath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

void WatchInputInChild() {
  shell_test::MakeProgramFolder("input-state");
  HostDeviceResetForTests();
  HostDeviceOptions& options = HostDeviceOptionsRef();
  options.forceHeadless = false;
  options.ignoreEnvironment = false;
  setenv("KESTREL_DEVICE", "sdl", 1);  // the tests' own environment asks for headless
  options.defaultPanel = HostPanelKind::kPortrait480x640;
  HostDeviceStart();
  ASSERT_EQ(HostDeviceBackend(), HostBackendKind::kSdl);
  AudioSelectSink("null");
  PlayerSession session;
  ASSERT_TRUE(StartPlayer(GetModuleHandleW(nullptr), SW_SHOW, &session));
  CMainApp* app = session.app;
  app->mode = 999;  // the mode after quitting: no game runs, only the shell

  // Runs a shell command on a helper thread while the window thread keeps its loop going, until
  // `done` says the wanted state was reached (or the command ended and a little time passed).
  auto runWhileLooping = [&](const std::string& command, auto done) {
    std::atomic<bool> finished{false};
    std::thread helper([&] {
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      finished = true;
    });
    const auto limit = std::chrono::steady_clock::now() + 10s;
    bool reached = false;
    while (std::chrono::steady_clock::now() < limit) {
      app->CheckForeground();
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      app->OnIdle();
      if (done()) {
        reached = true;
        if (finished) break;
      }
    }
    helper.join();
    return reached;
  };

  const std::string find =
      "w=$(xdotool search --onlyvisible --name '^Kestrel$' | head -n 1) && "
      "xdotool windowfocus --sync \"$w\" && ";
  EXPECT_TRUE(runWhileLooping(find + "xdotool keydown Up",
                              [&] { return app->input.counters[kButtonUp] >= 1; }));
  EXPECT_TRUE(runWhileLooping(find + "xdotool keyup Up",
                              [&] { return app->input.counters[kButtonUp] == 0; }));
  // A click at window point (600, 400) is a stylus tap at game point (600, 400).
  EXPECT_TRUE(runWhileLooping(find + "xdotool mousemove --window \"$w\" 600 400 mousedown 1", [&] {
    return app->input.penDown == 1 && app->input.tapX == 600 && app->input.tapY == 400;
  }));
  EXPECT_TRUE(runWhileLooping(find + "xdotool mouseup 1", [&] { return app->input.penDown == 0; }));
  PostMessageW(session.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(RunMessageLoop(app), 0);
  ShutDownPlayer(&session);
}

TEST(RealWindow, KeysAndTapsFromXdotoolReachTheInputState) {
  if (std::getenv(kInputChildVariable) != nullptr) {
    WatchInputInChild();
    return;
  }
  for (const char* tool : {"xvfb-run", "Xvfb", "xdotool"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string command =
      std::string("env ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ") + kInputChildVariable +
      "=1 KESTREL_DEVICE=sdl xvfb-run -a -s '-noreset -screen 0 1024x768x24' " + SelfPath() +
      " --gtest_filter=RealWindow.KeysAndTapsFromXdotoolReachTheInputState";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
