// What a player program does before its game starts, as a real process: it refuses to run where
// nobody can see it, refuses words on its command line it does not know and device settings it
// cannot use. Each way it ends at once with status 2 and one line saying why, before it has
// touched its program folder (or made the folder for its screenshots).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "process_runner.h"
#include "tests/command_output.h"

namespace {

namespace fs = std::filesystem;
using command_output::Result;
using command_output::RunShell;

// The lines the program printed, without a sanitizer's report that may follow them.
std::size_t LineCount(const std::string& text) {
  std::size_t lines = 0;
  std::size_t at = 0;
  while (at < text.size() && text.compare(at, 5, "-----") != 0 && text.compare(at, 2, "==") != 0) {
    const std::size_t end = text.find('\n', at);
    ++lines;
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::string Entries(const fs::path& folder) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(folder)) names += entry.path().string() + "\n";
  return names;
}

// An empty program folder of the test's own: a game that starts there writes its settings and
// says it found no data set.
fs::path EmptyFolder(const std::string& name) {
  const fs::path folder =
      fs::temp_directory_path() / ("kestrel-start-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST(ProgramStart, WithoutAUsableDisplayAWindowedPlayerSaysSoAndExits2) {
  struct Case {
    const char* what;
    const char* environment;  // what `env` is given before the program
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"no DISPLAY, no choice", "-u DISPLAY", 2, "DISPLAY is not set"},
      {"no DISPLAY, sdl asked for", "-u DISPLAY KESTREL_DEVICE=sdl", 2, "DISPLAY is not set"},
      {"a display nobody serves", "DISPLAY=:59999", 2, "cannot reach DISPLAY=:59999"},
      {"a display nobody serves, sdl asked for", "DISPLAY=:59998 KESTREL_DEVICE=sdl", 2,
       "cannot reach DISPLAY=:59998"},
      // Headless needs no display: the game starts (and here ends at its missing title).
      {"headless without a display", "-u DISPLAY KESTREL_DEVICE=headless KESTREL_FRAMES=60", 1,
       "no data set"},
  };
  for (const Case& c : cases) {
    const fs::path folder = EmptyFolder("display");
    // Bounded, so that a player that wrongly runs on unseen still ends the test.
    const Result r = RunShell(
        "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u KESTREL_DEVICE " +
        std::string(c.environment) + " KESTREL_AUDIO=null KESTREL_PROGRAM_DIR=" + folder.string() +
        " KESTREL_INSTANCE=" + folder.string() + " KESTREL_SHOTS=" + (folder / "shots").string() +
        " timeout 20 " + shell_test::PlayerProgram("kestrelce5"));
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << "\n" << r.output;
    if (c.status != 2) continue;
    EXPECT_EQ(LineCount(r.output), 1u) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find("KESTREL_DEVICE=headless"), std::string::npos) << c.what << "\n"
                                                                           << r.output;
    EXPECT_TRUE(fs::is_empty(folder)) << c.what << ": the game started\n" << Entries(folder);
  }
}

TEST(ProgramStart, UnknownArgumentsGiveTheUsageAndExit2) {
  for (const char* program : {"kestrelce5", "kestrelce42", "kestrelce30"}) {
    for (const char* arguments : {"--version", "-v", "play", "--help-me"}) {
      const fs::path folder = EmptyFolder("arguments");
      // Standard error only.
      const Result r = RunShell(
          "(env KESTREL_DEVICE=headless KESTREL_AUDIO=null KESTREL_FRAMES=60 "
          "KESTREL_PROGRAM_DIR=" +
          folder.string() + " KESTREL_INSTANCE=" + folder.string() +
          " KESTREL_SHOTS=" + (folder / "shots").string() + " timeout 20 " +
          shell_test::PlayerProgram(program) + " " + arguments + " 2>&1 >/dev/null)");
      const std::string what = std::string(program) + " " + arguments;
      EXPECT_EQ(r.status, 2) << what << "\n" << r.output;
      EXPECT_NE(r.output.find(std::string("usage: ") + program), std::string::npos)
          << what << ": no usage on standard error\n"
          << r.output;
      EXPECT_NE(r.output.find(std::string("'") + arguments + "'"), std::string::npos)
          << what << "\n"
          << r.output;
      EXPECT_TRUE(fs::is_empty(folder)) << what << ": the game started\n" << Entries(folder);
    }
  }
}

// A device setting it cannot use stops the player before its game starts: one line naming the
// setting, its value and what it takes (or why it cannot be used). The files it would write
// are checked by making them, so a run never plays to its end to find it cannot keep them.
TEST(ProgramStart, AWrongDeviceSettingIsRefusedWithOneLineAndExit2) {
  const fs::path scratch = EmptyFolder("settings-files");
  const std::string missing = (scratch / "no-such-folder").string();
  const std::string kAudioRule =
      "must be sdl, null, capture or capture:FILE.wav (a file name that neither is empty nor "
      "begins or ends with a blank)";
  const std::string kOffsetRule =
      "must be a whole number of milliseconds from 0 to 4294967295, decimal or 0x-hex";
  const std::string kScaleRule = "must be a whole number from 1 to 8";
  const std::string kFramesRule = "must be a whole number of frames from 1 to 4294967295";
  const std::string kStallRule =
      "must be THREAD:MS or THREAD:MS:EVERY in whole numbers below 2^32, EVERY from 1";
  struct Case {
    const char* what;
    std::string setting;  // NAME=VALUE
    std::string says;     // after "kestrel device: NAME=VALUE: "
  };
  const Case cases[] = {
      {"an unknown sound output", "KESTREL_AUDIO=bogus", kAudioRule},
      {"a capture without its file", "KESTREL_AUDIO=capture:", kAudioRule},
      {"a capture file in a missing folder", "KESTREL_AUDIO=capture:" + missing + "/x.wav",
       "cannot write the file: folder missing"},
      {"a capture file that is a folder", "KESTREL_AUDIO=capture:" + scratch.string(),
       "cannot write the file: a folder stands where a file must be"},
      {"a clock offset that is no number", "KESTREL_CLOCK_OFFSET=xyz", kOffsetRule},
      {"a negative clock offset", "KESTREL_CLOCK_OFFSET=-5", kOffsetRule},
      {"a clock offset past 32 bits", "KESTREL_CLOCK_OFFSET=0x100000000", kOffsetRule},
      {"a clock offset with a tail", "KESTREL_CLOCK_OFFSET=100ms", kOffsetRule},
      {"an event log in a missing folder", "KESTREL_EVENT_LOG=" + missing + "/log",
       "cannot write the file: folder missing"},
      {"an unknown panel", "KESTREL_PANEL=square",
       "must be portrait640, portrait320, landscape640, landscape800 or vga-qvga"},
      {"a scale too large", "KESTREL_DEVICE=sdl KESTREL_SCALE=9", kScaleRule},
      {"a scale with a tail", "KESTREL_DEVICE=sdl KESTREL_SCALE=3x", kScaleRule},
      {"no frames", "KESTREL_FRAMES=0", kFramesRule},
      {"frames that are no number", "KESTREL_FRAMES=ten", kFramesRule},
      {"a missing input script", "KESTREL_INPUT=" + missing + "/input.txt",
       "cannot read the file: folder missing"},
      {"an unknown device", "KESTREL_DEVICE=phone", "must be sdl or headless"},
      {"a thread hold-up without its time", "KESTREL_THREAD_STALL=2", kStallRule},
      {"a thread hold-up with a tail", "KESTREL_THREAD_STALL=2:100ms", kStallRule},
  };
  for (const Case& c : cases) {
    const fs::path folder = EmptyFolder("settings");
    // The setting last, so that it wins over the run's own defaults.
    const Result r = RunShell(
        "env KESTREL_DEVICE=headless KESTREL_AUDIO=null KESTREL_FRAMES=60 "
        "KESTREL_PROGRAM_DIR=" +
        folder.string() + " KESTREL_INSTANCE=" + folder.string() + " " + c.setting +
        " timeout 20 " + shell_test::PlayerProgram("kestrelce30"));
    // The refused setting is the last NAME=VALUE of the case.
    const std::string refused = c.setting.substr(c.setting.rfind(' ') + 1);
    EXPECT_EQ(r.status, 2) << c.what << "\n" << r.output;
    EXPECT_EQ(r.output.rfind("kestrel device: " + refused + ": " + c.says + "\n", 0), 0u)
        << c.what << "\n"
        << r.output;
    EXPECT_EQ(LineCount(r.output), 1u) << c.what << "\n" << r.output;
    EXPECT_TRUE(fs::is_empty(folder)) << c.what << ": the game started\n" << Entries(folder);
  }
  EXPECT_FALSE(fs::exists(missing));
  // The settings as the tests and the scripts give them start the game (which then ends at its
  // missing title); the files are made at once, an event log already there keeps its lines.
  const fs::path folder = EmptyFolder("settings-fine");
  std::ofstream(scratch / "events.log") << "earlier\n";
  const Result r = RunShell(
      "env KESTREL_DEVICE=headless KESTREL_FRAMES=60 KESTREL_PROGRAM_DIR=" + folder.string() +
      " KESTREL_INSTANCE=" + folder.string() +
      " KESTREL_AUDIO=capture:" + (scratch / "sound.wav").string() +
      " KESTREL_CLOCK_OFFSET=0xFFFFFF38 KESTREL_EVENT_LOG=" + (scratch / "events.log").string() +
      " timeout 20 " + shell_test::PlayerProgram("kestrelce30"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("no data set"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(scratch / "sound.wav"));
  const std::string events = shell_test::ReadFile((scratch / "events.log").string());
  EXPECT_EQ(events.rfind("earlier\n", 0), 0u) << events;
  EXPECT_NE(events.find("\nwindow\n"), std::string::npos) << events;
}

// --help names the file that describes the input scripts, the one the README names.
TEST(ProgramStart, HelpSaysWhereTheInputScriptFormatIs) {
  const std::string readme = shell_test::ReadFile(std::string(KESTREL_SOURCE_DIR) + "/README.md");
  const std::size_t input = readme.find("KESTREL_INPUT=FILE");
  const std::size_t at = readme.find("format in", input);
  ASSERT_NE(at, std::string::npos) << "the README no longer names the input-script format";
  const std::size_t start = readme.find('`', at) + 1;
  const std::string place = readme.substr(start, readme.find('`', start) - start);
  ASSERT_TRUE(fs::exists(fs::path(KESTREL_SOURCE_DIR) / place)) << place;
  for (const char* program : {"kestrelce5", "kestrelce30"}) {
    for (const char* arguments : {"--help", "-h", "--help --version"}) {
      const Result r = RunShell(shell_test::PlayerProgram(program) + " " + arguments);
      EXPECT_EQ(r.status, 0) << program << " " << arguments << "\n" << r.output;
      EXPECT_NE(r.output.find("usage: " + std::string(program)), std::string::npos) << r.output;
      EXPECT_NE(r.output.find(place), std::string::npos) << program << "\n" << r.output;
    }
  }
}

}  // namespace
