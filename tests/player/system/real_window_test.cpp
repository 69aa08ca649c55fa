// A real window: the 640x480 player on the SDL back end under a virtual X server (Xvfb), its
// window seen by the X server, a screenshot of it, and keys sent by xdotool reaching the
// program's input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "process_runner.h"
#include "shell_test_support.h"

namespace {

using namespace std::chrono_literals;

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(RealWindow, PlayerOpensLandscapeWindowAndTakesKeys) {
  for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "xwininfo", "import"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const auto folder = shell_test::MakeProgramFolder("real-window");
  const std::string script = std::string(KESTREL_SOURCE_DIR) + "/tests/player/system/real_window_check.sh";
  shell_test::ChildProcess run({"/usr/bin/env", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24",
                                "sh", script, shell_test::PlayerProgram("kestrelce5"),
                                folder.string()},
                               {});
  const int code = run.Wait(60s);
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
