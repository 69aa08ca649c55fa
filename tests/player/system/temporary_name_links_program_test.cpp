// The player as a real process, with a symbolic link put at the temporary name through which it
// writes its progress (data/save/system.dat + ".kestrel-writing"): at its end the progress is
// written as a plain file, and the file the link led to, outside the program folder, is as it
// was (or still not there). The start-up's clearing of leftover temporary files meets the link
// first, and the write at the end after it; either may be the one to find it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "common/file_replace.h"
#include "process_runner.h"
#include "tests/command_output.h"
#include "tests/player/game/game_test_support.h"
#include "tests/player/system/small_data_set_suite.h"

namespace {

namespace fs = std::filesystem;

using command_output::Result;
using command_output::RunShell;
using small_data_set_suite::Quoted;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TemporaryNameLinksProgram : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    small_data_set_suite::MakeSuiteFolder("kestrel-tmpname-links-", &root_, &dataSet_);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static fs::path root_;
  static fs::path dataSet_;
};
fs::path TemporaryNameLinksProgram::root_;
fs::path TemporaryNameLinksProgram::dataSet_;

TEST_F(TemporaryNameLinksProgram, ALinkAtTheProgressTemporaryNameDivertsNothing) {
  const std::string theirs = "someone else's file, outside the program folder";
  struct Case {
    const char* what;
    std::function<void(const fs::path& outside)> make;  // outside/theirs.dat, or nothing
    bool exists;                                        // whether outside/theirs.dat is there
  };
  const Case cases[] = {
      {"a link to a plain file",
       [&](const fs::path& o) { std::ofstream(o / "theirs.dat") << theirs; }, true},
      {"a link to a read-only file",
       [&](const fs::path& o) {
         std::ofstream(o / "theirs.dat") << theirs;
         fs::permissions(o / "theirs.dat", fs::perms::owner_read | fs::perms::group_read);
       },
       true},
      {"a link that leads nowhere", [](const fs::path&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path run = root_ / "run";
    fs::remove_all(run);
    const fs::path program = run / "program";
    const fs::path outside = run / "outside";
    fs::create_directories(program);
    fs::create_directories(outside);
    fs::copy(dataSet_, program, fs::copy_options::recursive);
    fs::create_directories(program / "data" / "save");
    c.make(outside);
    const fs::path temporary =
        program / "data" / "save" / (std::string("system.dat") + kFileReplaceSuffix);
    fs::create_symlink(outside / "theirs.dat", temporary);

    const Result r = RunShell("env KESTREL_PROGRAM_DIR=" + Quoted(program) +
                              " KESTREL_DEVICE=headless KESTREL_AUDIO=null KESTREL_FRAMES=60"
                              " KESTREL_INSTANCE=" +
                              Quoted(run / "instance") + " timeout 60 " +
                              shell_test::PlayerProgram("kestrelce5"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("kestrelce5: "), std::string::npos) << r.output;
    struct stat info {};
    EXPECT_EQ(lstat((program / "data" / "save" / "system.dat").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_GT(info.st_size, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    if (c.exists) {
      EXPECT_EQ(Read(outside / "theirs.dat"), theirs);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "theirs.dat")));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()),
              c.exists ? 1 : 0);
  }
}

}  // namespace
