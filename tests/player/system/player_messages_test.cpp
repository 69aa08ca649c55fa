// What the player programs tell a person at the host when something is wrong, as real
// processes: the exit code and the line on standard error, one case a row.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "process_runner.h"
#include "tests/command_output.h"
#include "tests/sample_data_set.h"

namespace {

namespace fs = std::filesystem;

using command_output::HaveProgram;
using command_output::Result;
using command_output::RunShell;

// A size as the player writes it: "698121" as "698,121".
std::string Grouped(std::uintmax_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

// One sample game converted for both screens, with the background pictures left out of the
// 640*480 set so that the scenario's first picture cannot be loaded there (the title's are).
class PlayerMessages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("kestrel-messages-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Both data sets are kept for the whole build; the tests here get copies without the decoder
    // libraries, as the converter writes a program folder.
    const sample_data_set::Kept small =
        sample_data_set::Converted({"--screen 320 --bgm-se off --voice off"});
    const sample_data_set::Kept broken = sample_data_set::Converted(
        {"--screen 640 --bgm-se off --voice off"}, "rm -rf AdvData/GRP/bg && mkdir AdvData/GRP/bg");
    // The whole game, voices too (the same set as the sample game's own tests), kept with its
    // decoder libraries: without them no voice is looked for.
    const sample_data_set::Kept voiced = sample_data_set::Converted({"--screen 320 --encoder ogg"});
    ready_ = small.error.empty() && broken.error.empty() && voiced.error.empty() &&
             sample_data_set::CopyFolder(small.out, root_ / "small").empty() &&
             sample_data_set::CopyFolder(broken.out, root_ / "broken").empty() &&
             sample_data_set::CopyFolder(voiced.out, root_ / "voiced").empty();
    for (const char* folder : {"small", "broken"}) {
      for (const char* overlay : {"Mirrowen.ovl", "Quendrel.ovl"}) {
        fs::remove(root_ / folder / overlay);
      }
    }
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static fs::path root_;
  static bool ready_;
};
fs::path PlayerMessages::root_;
bool PlayerMessages::ready_ = false;

TEST_F(PlayerMessages, EachProblemGivesItsLineAndExitCode) {
  ASSERT_TRUE(ready_) << "the sample data sets could not be made";
  struct Case {
    const char* what;
    const char* program;
    std::function<fs::path()> folder;  // the program folder it runs in
    const char* input;                 // the input script: "" for none
    int status;
    std::vector<std::string> says;
  };
  const auto empty = [] {
    const fs::path folder = root_ / "empty";
    fs::create_directories(folder);
    return folder;
  };
  const auto only = [](const char* archive) {
    return [archive] {
      const fs::path folder = root_ / (std::string("only-") + archive);
      fs::create_directories(folder / "data");
      fs::copy_file(root_ / "small" / "data" / "grpack.mlz", folder / "data" / archive,
                    fs::copy_options::overwrite_existing);
      return folder;
    };
  };
  // A copy of `from` whose archive `archive` is cut to its first `bytes` bytes.
  const auto cut = [](const char* from, const char* archive, std::uintmax_t bytes) {
    return [=] {
      const fs::path folder = root_ / (std::string("cut-") + archive);
      fs::remove_all(folder);
      fs::create_directories(folder);
      for (const auto& entry : fs::recursive_directory_iterator(root_ / from)) {
        const fs::path to = folder / fs::relative(entry.path(), root_ / from);
        if (entry.is_directory()) {
          fs::create_directories(to);
        } else {
          fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
        }
      }
      fs::resize_file(folder / "data" / archive, bytes);
      return folder;
    };
  };
  const fs::path voicedArchive = root_ / "voiced" / "data" / "voice.mlz";
  const fs::path brokenArchive = root_ / "broken" / "data" / "grpack_v.mlz";
  const Case cases[] = {
      // Without its archive the game ends at the title's first picture, as on the handheld.
      {"an empty program folder",
       "kestrelce5",
       empty,
       "",
       1,
       {"kestrelce5: no data set: looked for grpack_v.mlz in ",
        "/data/; this player needs the "
        "640*480 data set",
        "kestrelce5: cannot load picture AdvData/grp/system/logo.rbp"}},
      {"the 320*240 set under a 640*480 player",
       "kestrelce5",
       only("grpack.mlz"),
       "",
       1,
       {"kestrelce5: no data set: looked for grpack_v.mlz",
        "the grpack.mlz there is the 320*240 data set (kestrelce30"}},
      {"the 640*480 set under kestrelce30",
       "kestrelce30",
       only("grpack_v.mlz"),
       "",
       1,
       {"kestrelce30: no data set: looked for grpack.mlz", "this player needs the 320*240 data set",
        "the grpack_v.mlz there is the 640*480 data set (kestrelce5, kestrelce42"}},
      // Two taps on the title's first button once its entrance is over open the story menu, two
      // on its first group the route menu, two on its start button the first story, whose first
      // picture is the one missing.
      {"a picture missing from the data set",
       "kestrelce42",
       [] { return root_ / "broken"; },
       "522 tap 320 160\n526 tap 320 160\n540 tap 320 142\n544 tap 320 142\n"
       "560 tap 128 408\n564 tap 128 408\n",
       1,
       {"kestrelce42: cannot load picture AdvData/GRP/bg/", "; the game ends"}},
      // An archive cut short loses the scripts at its end: the route's start button does
      // nothing, but says so, once however often it is pressed.
      {"a picture archive cut short",
       "kestrelce30",
       [] {
         const fs::path folder = root_ / "cut";
         fs::create_directories(folder / "data");
         const fs::path archive = folder / "data" / "grpack.mlz";
         fs::copy_file(root_ / "small" / "data" / "grpack.mlz", archive,
                       fs::copy_options::overwrite_existing);
         fs::resize_file(archive, fs::file_size(archive) * 9 / 10);
         return folder;
       },
       "522 tap 160 80\n526 tap 160 80\n540 tap 160 71\n544 tap 160 71\n"
       "560 tap 64 204\n564 tap 64 204\n580 tap 64 204\n584 tap 64 204\n",
       0,
       {"kestrelce30: /", "/cut/data/grpack.mlz is cut short: ",
        " pictures and scripts cannot be loaded\n", "kestrelce30: cannot load script AdvData/mes/",
        ".mes from /", "/cut/data/grpack.mlz: the archive ends before it\n"}},
      // A copy cut short after its index: named when it is opened, with what is lost; the game
      // goes on with what is there.
      {"a voice archive cut just after its index",
       "kestrelce30",
       cut("voiced", "voice.mlz", 6000),
       "",
       0,
       {"/cut-voice.mlz/data/voice.mlz is cut short: 6,000 of ", " voices are silent\n"}},
      {"a voice archive cut to half",
       "kestrelce30",
       [&] { return cut("voiced", "voice.mlz", fs::file_size(voicedArchive) / 2)(); },
       "",
       0,
       {"/cut-voice.mlz/data/voice.mlz is cut short: " + Grouped(fs::file_size(voicedArchive) / 2) +
            " of " + Grouped(fs::file_size(voicedArchive)) + " bytes; ",
        " voices are silent\n"}},
      {"a 640*480 picture archive cut inside its data area",
       "kestrelce5",
       [&] { return cut("broken", "grpack_v.mlz", fs::file_size(brokenArchive) * 9 / 10)(); },
       "",
       0,
       {"/cut-grpack_v.mlz/data/grpack_v.mlz is cut short: " +
            Grouped(fs::file_size(brokenArchive) * 9 / 10) + " of " +
            Grouped(fs::file_size(brokenArchive)) + " bytes; ",
        " pictures and scripts cannot be loaded\n"}},
      // An archive whose index is cut off is named with what is wrong; the game goes on as far
      // as it can without it.
      {"a voice archive cut to 1,000 bytes",
       "kestrelce30",
       cut("voiced", "voice.mlz", 1000),
       "",
       0,
       {"/cut-voice.mlz/data/voice.mlz is damaged: its index of ",
        ", the file has 1000; voices are silent\n"}},
      {"a picture archive cut to 100 bytes",
       "kestrelce30",
       cut("small", "grpack.mlz", 100),
       "",
       1,
       {"/cut-grpack.mlz/data/grpack.mlz is damaged: its index of ",
        ", the file has 100; no picture or script can be loaded from it\n",
        "kestrelce30: cannot load picture AdvData/grp/system/logo.rbp"}},
  };
  for (const Case& c : cases) {
    const fs::path folder = c.folder();
    std::string input;
    if (c.input[0] != '\0') {
      const fs::path script = folder / "input.txt";
      std::ofstream(script) << c.input;
      input = " KESTREL_INPUT=" + script.string();
    }
    const Result r = RunShell(
        "env KESTREL_DEVICE=headless KESTREL_AUDIO=null KESTREL_FRAMES=800 "
        "KESTREL_PROGRAM_DIR=" +
        folder.string() + " KESTREL_INSTANCE=" + folder.string() + input + " " +
        shell_test::PlayerProgram(c.program));
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    for (const std::string& line : c.says) {
      EXPECT_NE(r.output.find(line), std::string::npos) << c.what << "\n" << r.output;
    }
    // Each problem is told once, in the program's words, with the host's paths.
    for (const char* once : {"cannot load picture", "cannot load script", "no data set",
                             "is damaged", "is cut short"}) {
      const std::size_t first = r.output.find(once);
      if (first != std::string::npos) {
        EXPECT_EQ(r.output.find(once, first + 1), std::string::npos) << c.what << "\n" << r.output;
      }
    }
    EXPECT_EQ(r.output.find('\\'), std::string::npos) << c.what << "\n" << r.output;
  }
  // A data set that fits says nothing.
  const Result fine = RunShell(
      "env KESTREL_DEVICE=headless KESTREL_AUDIO=null KESTREL_FRAMES=60 "
      "KESTREL_PROGRAM_DIR=" +
      (root_ / "small").string() + " KESTREL_INSTANCE=fine " +
      shell_test::PlayerProgram("kestrelce30"));
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.output.find("kestrelce30:"), std::string::npos) << fine.output;
}

// A game that never started (no data set: its program folder is empty, or not there at all) has
// no progress to keep: it says only why it ended, and makes no data folder.
TEST_F(PlayerMessages, AGameThatNeverStartedSaysOnlyWhyItEnded) {
  for (const bool folderThere : {true, false}) {
    const fs::path folder = root_ / (folderThere ? "never-empty" : "never-missing");
    fs::remove_all(folder);
    if (folderThere) fs::create_directories(folder);
    const Result r = RunShell(
        "env KESTREL_DEVICE=headless KESTREL_AUDIO=null KESTREL_FRAMES=200 KESTREL_PROGRAM_DIR=" +
        folder.string() + " KESTREL_INSTANCE=" + folder.string() + " " +
        shell_test::PlayerProgram("kestrelce5"));
    const std::string what = folderThere ? "an empty program folder" : "a missing program folder";
    EXPECT_EQ(r.status, 1) << what << "\n" << r.output;
    // The player's own lines (a sanitizer's report may follow them).
    std::vector<std::string> lines;
    std::size_t at = 0;
    while ((at = r.output.find("kestrelce5: ", at)) != std::string::npos) {
      const std::size_t end = r.output.find('\n', at);
      lines.push_back(r.output.substr(at, end - at));
      at = end;
    }
    ASSERT_EQ(lines.size(), 2u) << what << "\n" << r.output;
    EXPECT_EQ(
        lines[0].rfind(
            "kestrelce5: no data set: looked for grpack_v.mlz in " + folder.string() + "/data/", 0),
        0u)
        << what << "\n"
        << r.output;
    EXPECT_EQ(lines[1].rfind("kestrelce5: cannot load picture AdvData/grp/system/logo.rbp", 0), 0u)
        << what << "\n"
        << r.output;
    EXPECT_FALSE(fs::exists(folder / "data")) << what;
    EXPECT_EQ(fs::exists(folder), folderThere) << what;
  }
}

// Started from a file manager nobody sees standard error: with a window, a program that ends on an
// error shows what it said in a message box first (found and closed here as a user would), then
// ends with the same exit code. Headless runs show no box (the cases above). The X server runs
// with -noreset: the check's xdotool and xprop calls come and go, and a server that resets each
// time its last client leaves refuses a player that connects during the reset.
TEST_F(PlayerMessages, WithAWindowTheErrorIsShownInAMessageBox) {
  if (!HaveProgram("xvfb-run") || !HaveProgram("xdotool") || !HaveProgram("xprop")) {
    GTEST_SKIP() << "xvfb-run, xdotool or xprop is not installed";
  }
  const fs::path folder = root_ / "empty-window";
  fs::create_directories(folder);
  const Result r = RunShell(
      "env KESTREL_DEVICE=sdl KESTREL_AUDIO=null KESTREL_PROGRAM_DIR=" + folder.string() +
      " KESTREL_INSTANCE=" + folder.string() +
      " timeout 120 xvfb-run -a -s '-noreset -screen 0 1280x1024x24' " + KESTREL_SOURCE_DIR +
      "/tests/player/system/message_box_check.sh " + shell_test::PlayerProgram("kestrelce5"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("box found"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("kestrelce5: no data set: looked for grpack_v.mlz in /"),
            std::string::npos)
      << r.output;
}

TEST_F(PlayerMessages, HelpListsTheDeviceSettings) {
  for (const char* program : {"kestrelce5", "kestrelce42", "kestrelce30"}) {
    const Result r = RunShell(shell_test::PlayerProgram(program) + " --help");
    EXPECT_EQ(r.status, 0) << program;
    for (const char* setting :
         {"KESTREL_DEVICE", "KESTREL_SCALE", "KESTREL_PANEL", "KESTREL_PROGRAM_DIR",
          "KESTREL_AUDIO", "KESTREL_INPUT", "KESTREL_SHOTS", "KESTREL_FRAMES", "KESTREL_EVENT_LOG",
          "KESTREL_INSTANCE", "KESTREL_CLOCK_OFFSET", "F11"}) {
      EXPECT_NE(r.output.find(setting), std::string::npos) << program << " " << setting;
    }
  }
}

TEST_F(PlayerMessages, SecondStartSaysTheGameIsAlreadyRunning) {
  // A data set that loads, so the first start stays up until it is stopped.
  ASSERT_TRUE(ready_);
  const fs::path folder = root_ / "small";
  const std::string instance = (root_ / "twice").string();
  const std::string firstLog = (root_ / "twice-events.log").string();
  shell_test::ChildProcess first({shell_test::PlayerProgram("kestrelce30")},
                                 {{"KESTREL_DEVICE", "headless"},
                                  {"KESTREL_AUDIO", "null"},
                                  {"KESTREL_PROGRAM_DIR", folder.string()},
                                  {"KESTREL_INSTANCE", instance},
                                  {"KESTREL_EVENT_LOG", firstLog}});
  // The first listens for a second start once it has its window.
  ASSERT_TRUE(shell_test::WaitForText(firstLog, "window\n", std::chrono::seconds(20)));
  // Bounded, so a second start that wrongly runs a game of its own still ends.
  const Result second = RunShell(
      "env KESTREL_DEVICE=headless KESTREL_AUDIO=null KESTREL_FRAMES=60 KESTREL_PROGRAM_DIR=" +
      folder.string() + " KESTREL_INSTANCE=" + instance + " timeout 60 " +
      shell_test::PlayerProgram("kestrelce30"));
  EXPECT_EQ(second.status, 0);
  EXPECT_NE(second.output.find("kestrelce30: already running; brought the running game to the "
                               "front"),
            std::string::npos)
      << second.output;
}

// Without a sound device the sound library's complaints give way to one line. The ALSA driver
// is pointed at a device that does not exist, so the case holds on machines with sound too.
TEST_F(PlayerMessages, NoSoundDeviceGivesOneLineAndTheGameRunsMuted) {
  if (!HaveProgram("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_TRUE(ready_);
  const Result r = RunShell(
      "env SDL_AUDIODRIVER=alsa AUDIODEV=kestrel_no_such_device KESTREL_DEVICE=sdl "
      "KESTREL_FRAMES=60 KESTREL_PROGRAM_DIR=" +
      (root_ / "small").string() +
      " KESTREL_INSTANCE=muted xvfb-run -a -s '-noreset -screen 0 1280x1024x24' " +
      shell_test::PlayerProgram("kestrelce30"));
  EXPECT_EQ(r.status, 0) << r.output;
  // One line of ours, none of the sound library's (a sanitizer's report may follow).
  const std::string line = "kestrelce30: no audio output; running muted\n";
  EXPECT_EQ(r.output.rfind(line, 0), 0u) << r.output;
  EXPECT_EQ(r.output.find(line, 1), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("ALSA"), std::string::npos) << r.output;
}

}  // namespace
