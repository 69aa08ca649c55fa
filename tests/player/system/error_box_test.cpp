// The "Error" box a player shows in a window when it ends on a failure, as a person at a real X
// server (Xvfb) meets it: the whole box on the screen whatever the length of the lines it says,
// only the lines that explain the failure in it, and a box that does not keep the program from
// ending when it is stopped or closed.
#include <dlfcn.h>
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

// Last: its macros (None, Bool, True) would rename names of the headers above.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using command_output::HaveProgram;
using command_output::Result;
using command_output::RunShell;

// An X server of its own at one screen size; Xvfb picks a free display and tells its number
// through a pipe.
class VirtualScreen {
 public:
  VirtualScreen(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
      // -noreset: a server that resets when its last client leaves refuses one that connects
      // during the reset (the xdotool and xwininfo calls come and go).
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", size.c_str(),
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualScreen() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  const std::string& Display() const { return display_; }  // empty: it did not start

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Asks the window to close as a window manager does when its user clicks the close button:
// WM_DELETE_WINDOW through WM_PROTOCOLS. The X library is loaded here rather than linked, as the
// player loads its window library.
bool AskToClose(const std::string& display, unsigned long window) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr) return false;
  auto open = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
  auto atom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(x11, "XInternAtom"));
  auto send = reinterpret_cast<decltype(&XSendEvent)>(dlsym(x11, "XSendEvent"));
  auto flush = reinterpret_cast<decltype(&XFlush)>(dlsym(x11, "XFlush"));
  auto close = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
  bool sent = false;
  Display* connection = open != nullptr ? open(display.c_str()) : nullptr;
  if (connection != nullptr && atom != nullptr && send != nullptr && flush != nullptr) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    sent = send(connection, window, False, NoEventMask, &event) != 0;
    flush(connection);
  }
  if (connection != nullptr && close != nullptr) close(connection);
  dlclose(x11);
  return sent;
}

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
      EXPECT_TRUE(AskToClose(screen.Display(), std::stoul(window))) << what;
    }
    EXPECT_EQ(player.Wait(10s), 1) << what << "\n" << shell_test::ReadFile(log);
    if (c.signal == 0) {
      EXPECT_NE(shell_test::ReadFile(log).find("message box closed"), std::string::npos) << what;
    }
  }
  fs::remove_all(root);
}

}  // namespace
