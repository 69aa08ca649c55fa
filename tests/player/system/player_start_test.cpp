// What a player program does before its game starts, as a real process: it refuses to run where
// nobody can see it, and refuses words on its command line it does not know. Either way it ends
// at once with status 2 and one line saying why, before it has touched its program folder (or
// made the folder for its screenshots).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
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
