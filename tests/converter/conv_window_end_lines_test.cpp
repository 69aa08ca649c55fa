// The convKestrel window started from a pipe, as from a terminal: each job's end lines reach the
// pipe as soon as that job has ended, while the window stays open for the next one (skipped when
// Xvfb, xdotool or import is missing).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/command_output.h"
#include "tests/virtual_screen.h"
#include "tools/sample_game.h"

// Last: the X headers' macros (None, Bool, True) would rename names of the headers above.
#include "tests/window_close.h"

namespace {

namespace fs = std::filesystem;
using command_output::HaveProgram;
using command_output::RunShell;
using virtual_screen::VirtualScreen;
using window_close::AskWindowToClose;

const std::string kProgram = std::string(KESTREL_BINARY_DIR) + "/converter/convKestrel";

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

class ConvWindowEndLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/kestrel_endlines_XXXXXX";
    root_ = mkdtemp(folder);
    ASSERT_TRUE(kestrel_tools::BuildSampleGame(root_ + "/game"));
    fs::create_directories(root_ + "/config");
    fs::create_directories(root_ + "/out");
  }
  void TearDown() override {
    if (program_ > 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    screen_.reset();
    if (pipe_ >= 0) close(pipe_);
    fs::remove_all(root_);
  }

  // Starts Xvfb on a display it picks itself; false when it does not come up.
  bool StartXvfb() {
    screen_ = std::make_unique<VirtualScreen>(800, 600);
    display_ = screen_->Display();
    return !display_.empty();
  }

  // The program with its standard output and error into one pipe that the test reads.
  void StartProgram(const std::vector<std::string>& arguments) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    program_ = fork();
    if (program_ == 0) {
      close(fds[0]);
      setenv("DISPLAY", display_.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
      // GTK and its libraries keep caches for the life of the process (see the program tests).
      const char* asan = getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(),
             1);
      const char* tsan = getenv("TSAN_OPTIONS");
      setenv("TSAN_OPTIONS",
             (std::string(tsan != nullptr ? tsan : "") + ":suppressions=" + KESTREL_SOURCE_DIR +
              "/tests/converter/desktop_library_races.supp")
                 .c_str(),
             1);
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[1]);
      std::vector<const char*> argv = {kProgram.c_str()};
      for (const std::string& a : arguments) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      execv(kProgram.c_str(), const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(fds[1]);
    pipe_ = fds[0];
  }

  // Reads what has reached the pipe, waiting at most `waitMs` for more. Once the program has
  // closed its end (it is ending: a sanitized build still checks for leaks a while) the wait is
  // spent all the same, so that the loops counting these waits keep their time.
  void ReadPipe(int waitMs) {
    if (pipeClosed_) {
      poll(nullptr, 0, waitMs);
      return;
    }
    pollfd p{pipe_, POLLIN, 0};
    while (poll(&p, 1, waitMs) > 0) {
      char buffer[4096];
      const ssize_t n = read(pipe_, buffer, sizeof buffer);
      if (n <= 0) {
        pipeClosed_ = true;
        poll(nullptr, 0, waitMs);
        return;
      }
      printed_.append(buffer, static_cast<std::size_t>(n));
      waitMs = 0;
    }
  }

  // Waits until the pipe holds `count` copies of `line`, clicking `click` (when given) again
  // whenever a while passes without one: a click that lands before Start is enabled again is lost.
  bool WaitFor(const std::string& line, std::size_t count, const std::string& click = "") {
    // A click is repeated only after a long quiet while: one that lands just as the job ends
    // would start a job more.
    for (int round = 0; round < 12; ++round) {
      if (!click.empty()) RunShell(click);
      for (int i = 0; i < 100; ++i) {
        ReadPipe(100);
        if (Count(printed_, line) >= count) return true;
        if (waitpid(program_, nullptr, WNOHANG) == program_) {
          program_ = -1;
          return false;
        }
      }
    }
    return false;
  }

  std::string root_;
  std::string display_;
  std::unique_ptr<VirtualScreen> screen_;
  pid_t program_ = -1;
  int pipe_ = -1;
  bool pipeClosed_ = false;
  std::string printed_;
};

TEST_F(ConvWindowEndLinesTest, EachJobsEndLinesReachThePipeWhenItEndsWithTheWindowOpen) {
  if (!HaveProgram("Xvfb") || !HaveProgram("xdotool") || !HaveProgram("import")) {
    GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
  }
  ASSERT_TRUE(StartXvfb()) << "Xvfb did not start";
  const std::string env = "DISPLAY=" + display_ + " ";
  StartProgram({"--folder", root_ + "/game", "--output", root_ + "/out", "--voice", "off"});
  std::string window;
  for (int i = 0; i < 300 && window.empty(); ++i) {
    ReadPipe(100);
    const command_output::Result r =
        RunShell(env + "xdotool search --onlyvisible --name convKestrel");
    if (r.status == 0) window = r.output.substr(0, r.output.find('\n'));
  }
  ASSERT_FALSE(window.empty()) << "no window\n" << printed_;
  // A slow build maps the window before it draws: a blank screen packs into a few hundred bytes.
  const std::string shot = root_ + "/shot.png";
  for (int attempt = 0; attempt < 100; ++attempt) {
    RunShell(env + "import -window root " + shot);
    if (fs::exists(shot) && fs::file_size(shot) > 2000) break;
    ReadPipe(200);
  }
  // Start lies at dialog units (236, 196) + half its size, at the back end's unit scale.
  const std::string click = env + "xdotool mousemove --window " + window + " " +
                            std::to_string(static_cast<int>((236 + 28) * 1.75)) + " " +
                            std::to_string(static_cast<int>((196 + 8) * 1.9)) + " click 1";
  const std::string dataSet = "convKestrel: data set written to " +
                              fs::canonical(root_ + "/out").string() + "/data, for kestrelce30";
  // The first job's lines, while the window is open; then a second job in the same window.
  ASSERT_TRUE(WaitFor(dataSet, 1, click)) << printed_;
  EXPECT_EQ(Count(printed_, "変換終了：変換データ数："), 1u) << printed_;
  ASSERT_TRUE(WaitFor(dataSet, 2, click)) << printed_;
  ReadPipe(0);
  // Each job printed its own whole set of lines, in order: the progress line, the counts, the
  // data set.
  const std::size_t second = printed_.find("変換終了：変換データ数：", printed_.find(dataSet));
  ASSERT_NE(second, std::string::npos) << printed_;
  for (const std::string& part : {printed_.substr(0, second), printed_.substr(second)}) {
    const std::size_t progress = part.find("変換終了：変換データ数：");
    const std::size_t counts = part.find("convKestrel: finished, ");
    const std::size_t written = part.find(dataSet);
    EXPECT_TRUE(progress < counts && counts < written && written != std::string::npos) << part;
    EXPECT_NE(part.find(" items, 0 failed\n"), std::string::npos) << part;
  }
  // The window is still open: the lines did not wait for it to close.
  ASSERT_EQ(waitpid(program_, nullptr, WNOHANG), 0);
  EXPECT_EQ(RunShell(env + "xdotool search --name convKestrel").status, 0);
  const std::size_t jobs = Count(printed_, dataSet);

  // Closed now: the program ends with the last job's exit code and prints no job a second time.
  if (!AskWindowToClose(display_, std::stoul(window)))
    GTEST_SKIP() << "cannot ask the window to close";
  int status = -1;
  for (int i = 0; i < 600 && program_ > 0; ++i) {
    ReadPipe(100);
    if (waitpid(program_, &status, WNOHANG) == program_) program_ = -1;
  }
  ASSERT_EQ(program_, -1) << "the window did not close\n" << printed_;
  ReadPipe(0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << printed_;
  EXPECT_EQ(Count(printed_, dataSet), jobs) << printed_;
  EXPECT_EQ(Count(printed_, "convKestrel: finished, "), jobs) << printed_;
}

}  // namespace
