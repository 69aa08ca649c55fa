// The "Error" box a player shows in a window when it ends on a failure, as a person at a real X
// server (Xvfb) meets it: the whole box on the screen whatever the length of the lines it says,
// only the lines that explain the failure in it, and a box that does not keep the program from
// ending when it is stopped or closed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "process_runner.h"
#include "tests/command_output.h"
#include "tests/virtual_screen.h"

// Last: the X headers' macros (None, Bool, True) would rename names of the headers above.
#include "tests/window_close.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using command_output::HaveProgram;
using command_output::Result;
using command_output::RunShell;
using virtual_screen::VirtualScreen;
using window_close::AskWindowToClose;

struct Geometry {
  int x = -1;
  int y = -1;
  int width = -1;
  int height = -1;
};

int Field(const std::string& info, const std::string& name) {
  const std::size_t at = info.find(name);
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + name.size()));
}

// The box's lines as the device's event log keeps them, joined by spaces.
std::string BoxText(const std::string& log) {
  std::istringstream lines(log);
  std::string line;
  std::string text;
  const std::string tag = "message box line ";
  while (std::getline(lines, line)) {
    if (line.rfind(tag, 0) == 0) text += line.substr(tag.size()) + " ";
  }
  return text;
}

TEST(ErrorBox, LiesOnTheScreenSaysTheFailureAndEndsWhenStoppedOrClosed) {
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo"}) {
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  // A program folder deep enough that the line naming it is wider than either screen.
  const fs::path root =
      fs::temp_directory_path() / ("kestrel-error-box-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::path folder = root;
  for (int i = 0; i < 3; ++i) folder /= "a-program-folder-with-a-rather-long-name";
  fs::create_directories(folder / "data");

  struct Case {
    int width;
    int height;
    const char* program;
    int signal;  // 0: the user closes the box's window
  };
  const Case cases[] = {
      {640, 480, "kestrelce30", SIGTERM}, {1280, 1024, "kestrelce5", SIGTERM},
      {640, 480, "kestrelce5", SIGINT},   {1280, 1024, "kestrelce30", SIGINT},
      {1280, 1024, "kestrelce42", 0},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.program) + " on " + std::to_string(c.width) + "x" +
                             std::to_string(c.height) + ", signal " + std::to_string(c.signal);
    VirtualScreen screen(c.width, c.height);
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    const std::string log = (root / (std::to_string(c.width) + c.program + ".log")).string();
    // A sound library that finds no device: the player notes that it runs muted, a note the box
    // must leave out.
    shell_test::ChildProcess player({shell_test::PlayerProgram(c.program)},
                                    {{"DISPLAY", screen.Display()},
                                     {"KESTREL_DEVICE", "sdl"},
                                     {"SDL_AUDIODRIVER", "alsa"},
                                     {"AUDIODEV", "kestrel_no_such_device"},
                                     {"KESTREL_PROGRAM_DIR", folder.string()},
                                     {"KESTREL_INSTANCE", log},
                                     {"KESTREL_EVENT_LOG", log}});
    ASSERT_TRUE(shell_test::WaitForText(log, "message box line", 120s)) << what;

    const std::string env = "DISPLAY=" + screen.Display() + " ";
    Result found;
    for (int tries = 0; tries < 600; ++tries) {
      found = RunShell(env + "xdotool search --onlyvisible --name '^Error$'");
      if (found.status == 0 && !found.output.empty()) break;
      usleep(50000);
    }
    ASSERT_FALSE(found.output.empty()) << what << ": no Error window";
    const std::string window = found.output.substr(0, found.output.find('\n'));
    const std::string info = RunShell(env + "xwininfo -id " + window).output;
    const Geometry box{Field(info, "Absolute upper-left X:"), Field(info, "Absolute upper-left Y:"),
                       Field(info, "Width:"), Field(info, "Height:")};
    EXPECT_GE(box.x, 0) << what << "\n" << info;
    EXPECT_GE(box.y, 0) << what << "\n" << info;
    EXPECT_LE(box.x + box.width, c.width) << what << "\n" << info;
    EXPECT_LE(box.y + box.height, c.height) << what << "\n" << info;
    EXPECT_NEAR(box.x, c.width - box.x - box.width, 1) << what << ": not centred\n" << info;
    EXPECT_NEAR(box.y, c.height - box.y - box.height, 1) << what << ": not centred\n" << info;

    const std::string events = shell_test::ReadFile(log);
    const std::string said = BoxText(events);
    EXPECT_NE(events.find("note no audio output; running muted"), std::string::npos)
        << what << ": the note this case needs was not printed\n"
        << events;
    EXPECT_EQ(said.find("running muted"), std::string::npos) << what << "\n" << said;
    for (const char* words : {"no data set: looked for", "this player needs the",
                              "cannot load picture", "the game ends"}) {
      EXPECT_NE(said.find(words), std::string::npos) << what << ": " << words << "\n" << said;
    }

    if (c.signal != 0) {
      kill(player.pid(), c.signal);
    } else {
      EXPECT_TRUE(AskWindowToClose(screen.Display(), std::stoul(window))) << what;
    }
    EXPECT_EQ(player.Wait(10s), 1) << what << "\n" << shell_test::ReadFile(log);
    if (c.signal == 0) {
      EXPECT_NE(shell_test::ReadFile(log).find("message box closed"), std::string::npos) << what;
    }
  }
  fs::remove_all(root);
}

}  // namespace
