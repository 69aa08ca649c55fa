// What a run does to its output folder before it converts anything: a refused run creates
// nothing, and a run holds its folder so that a second run into it is refused instead of writing
// through the same temporary names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "converter/conv_file_make.h"
#include "converter/conv_temporary_files.h"
#include "converter/output_folder_lock.h"
#include "tests/command_output.h"
#include "tools/sample_game.h"

namespace {

namespace fs = std::filesystem;
using command_output::Result;
using command_output::RunShell;
using Hold = COutputFolderLock::Result;

const std::string kProgram = std::string(KESTREL_BINARY_DIR) + "/converter/convKestrel";

std::string MakeTempFolder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
  return mkdtemp(pattern.data());
}

// Every file under `root` with its bytes, and every folder (as an empty entry ending in '/').
std::map<std::string, std::string> TreeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      tree[name + "/"] = "";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      tree[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return tree;
}

TEST(OutputFolderLockTest, OneHolderAtATimeAndNothingToHoldWithoutTheFolder) {
  const std::string root = MakeTempFolder("kestrel_lock");
  const std::string data = root + "/data";
  std::ofstream(root + "/file") << "x";
  EXPECT_EQ(COutputFolderLock().Hold(data), Hold::kNoFolder);
  EXPECT_EQ(COutputFolderLock().Hold(root + "/file"), Hold::kNoFolder);
  fs::create_directory(data);
  {
    COutputFolderLock first;
    COutputFolderLock second;
    ASSERT_EQ(first.Hold(data), Hold::kHeld);
    EXPECT_EQ(first.Hold(data), Hold::kHeld);  // holding again keeps the one hold
    // Two holders of one process exclude each other like two runs.
    EXPECT_EQ(second.Hold(data), Hold::kInUse);
    EXPECT_FALSE(second.IsHeld());
    first.Release();
    EXPECT_EQ(second.Hold(data), Hold::kHeld);
  }
  // Gone with its holder.
  COutputFolderLock after;
  EXPECT_EQ(after.Hold(data), Hold::kHeld);
  after.Release();
  // The hold adds nothing to the data set.
  EXPECT_TRUE(fs::is_empty(data));
  fs::remove_all(root);
}

class ConvOutputFolderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The encoder libraries of the job run in this process.
    setenv("KESTREL_PROGRAM_DIR", (std::string(KESTREL_BINARY_DIR) + "/converter").c_str(), 1);
    game_ = MakeTempFolder("kestrel_outf_game");
    ASSERT_TRUE(kestrel_tools::BuildSampleGame(game_));
  }
  static void TearDownTestSuite() { fs::remove_all(game_); }
  void SetUp() override {
    out_ = MakeTempFolder("kestrel_outf_out");
    config_ = MakeTempFolder("kestrel_outf_cfg");
    // An empty registry: the folder comes from the command line only.
    env_ = "XDG_CONFIG_HOME=" + config_ + " ";
  }
  void TearDown() override {
    fs::remove_all(out_);
    fs::remove_all(config_);
  }

  // Runs the job itself on its thread, as the dialog does after Start (without Start's hold).
  static bool ConvertWithJob(const std::string& game, const std::string& output, bool passesOn,
                             CConvFileMake::Progress* progress) {
    const int bits[2] = {3, 3};
    const int rates[2] = {0, 0};
    CConvFileMake job(bits, rates, 1, 40);
    std::strcpy(job.gameFolder, game.c_str());
    std::strcpy(job.outputFolder, output.c_str());
    job.doImages = job.doBgmSe = job.doVoice = passesOn ? 1 : 0;
    job.jpegQualityType = 2;
    StartConversionThread(&job);
    CWinThreadCtrl control(&job);
    control.Wait(INFINITE);
    control.Close();
    *progress = job.ReadProgress();
    return job.OutputFolderInUse();
  }

  // Starts the program in batch mode with `arguments` and stops it (SIGSTOP) at a moment when
  // `seen` holds; -1 when it ended before that was seen. The program is stopped before every
  // look, so what is seen stays true until it is continued.
  pid_t StartAndStopWhen(const std::vector<std::string>& arguments,
                         const std::function<bool()>& seen) {
    const std::string log = config_ + "/held.log";
    const pid_t program = fork();
    if (program == 0) {
      setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
      freopen(log.c_str(), "w", stdout);
      dup2(fileno(stdout), 2);
      std::vector<const char*> argv = {kProgram.c_str(), "--batch"};
      for (const std::string& a : arguments) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      execv(kProgram.c_str(), const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    for (;;) {
      kill(program, SIGSTOP);
      int status = 0;
      if (waitpid(program, &status, WUNTRACED) != program || !WIFSTOPPED(status)) {
        return -1;  // it ended
      }
      if (seen()) return program;
      kill(program, SIGCONT);
      std::this_thread::yield();
    }
  }

  // StartAndStopWhen the program holds its output folder.
  pid_t StartAndStopWhileHolding(const std::vector<std::string>& arguments,
                                 const std::string& output) {
    return StartAndStopWhen(arguments, [&] {
      // Looked at only while the program stands still, so the look never takes the folder from
      // it at the moment it reaches for it.
      COutputFolderLock look;
      return look.Hold(output + "/data") == Hold::kInUse;
    });
  }

  static int Finish(pid_t program) {
    kill(program, SIGCONT);
    int status = 0;
    waitpid(program, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string game_;
  std::string out_, config_, env_;
};
std::string ConvOutputFolderTest::game_;

// Each refused run says why in its own words, exits with the README's code, and leaves no trace:
// neither the output folder nor any of its missing parents is made.
TEST_F(ConvOutputFolderTest, RefusedRunsCreateNothingAndSayWhyEachInItsOwnWords) {
  const std::string noGame = config_ + "/no_game";
  fs::create_directories(noGame);
  const std::string bare = config_ + "/bare";
  fs::create_directories(bare);
  std::ofstream(bare + "/STARDISC.EXE") << "MZ";
  struct Case {
    const char* what;
    std::string folderArgument;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"a game folder that does not exist", "--folder " + config_ + "/none", 1,
       "convKestrel: game folder " + config_ + "/none does not exist"},
      {"a file given as the game folder", "--folder " + game_ + "/STARDISC.EXE", 1,
       "convKestrel: game folder " + game_ + "/STARDISC.EXE is a file, not a folder"},
      {"a folder without STARDISC.EXE", "--folder " + noGame, 1,
       "convKestrel: looked for STARDISC.EXE in " + noGame},
      {"no folder given and none registered", "", 2, "convKestrel: no game folder: give --folder"},
      {"a folder with only STARDISC.EXE", "--folder " + bare, 1,
       "no file of the game found in " + bare},
  };
  for (const Case& c : cases) {
    const std::string output = out_ + "/a/b/c";
    const Result r =
        RunShell(env_ + kProgram + " --batch " + c.folderArgument + " --output " + output);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << "\n" << r.output;
    // The three folder faults are told apart, never all as "looked for".
    if (c.says.find("looked for") == std::string::npos) {
      EXPECT_EQ(r.output.find("looked for"), std::string::npos) << c.what << "\n" << r.output;
    }
    EXPECT_FALSE(fs::exists(out_ + "/a")) << c.what;
  }
  // Into an output folder that is there already: no data folder either.
  const Result inPlace =
      RunShell(env_ + kProgram + " --batch --folder " + bare + " --output " + out_);
  EXPECT_EQ(inPlace.status, 1) << inPlace.output;
  EXPECT_TRUE(fs::is_empty(out_));
  // ... and the end line does not speak of a data set that was never made.
  EXPECT_NE(inPlace.output.find(out_ + "/data was not made; not written: data/grpack.mlz"),
            std::string::npos)
      << inPlace.output;
  EXPECT_EQ(inPlace.output.find("is incomplete"), std::string::npos) << inPlace.output;
}

// The job's own rule: folders are made only when something goes into them, and with every pass
// switched off (an empty data set, the run's whole answer) as before.
TEST_F(ConvOutputFolderTest, JobMakesItsFoldersOnlyWhenItHasSomethingToWrite) {
  const std::string bare = config_ + "/bare";
  fs::create_directories(bare);
  std::ofstream(bare + "/STARDISC.EXE") << "MZ";
  struct Case {
    const char* what;
    std::string game;
    bool passesOn;
    bool folders;
  };
  const Case cases[] = {
      {"only STARDISC.EXE", bare, true, false},
      {"the game", game_, true, true},
      {"every pass off", bare, false, true},
  };
  for (const Case& c : cases) {
    const std::string output = out_ + "/" + std::to_string(&c - cases) + "/deeper";
    CConvFileMake::Progress progress;
    EXPECT_FALSE(ConvertWithJob(c.game, output, c.passesOn, &progress)) << c.what;
    EXPECT_TRUE(progress.done) << c.what;
    EXPECT_EQ(fs::is_directory(output + "/data/bgm"), c.folders) << c.what;
    EXPECT_EQ(fs::exists(fs::path(output).parent_path()), c.folders) << c.what;
  }
}

// A job that finds its folder held only when it comes to make its folders (the folder was not
// there when Start was pressed) writes nothing either.
TEST_F(ConvOutputFolderTest, JobFindingItsFolderHeldWritesNothing) {
  fs::create_directory(out_ + "/data");
  COutputFolderLock other;
  ASSERT_EQ(other.Hold(out_ + "/data"), Hold::kHeld);
  CConvFileMake::Progress progress;
  EXPECT_TRUE(ConvertWithJob(game_, out_, true, &progress));
  EXPECT_TRUE(progress.done);
  EXPECT_EQ(progress.processed, 0);
  EXPECT_TRUE(fs::is_empty(out_ + "/data"));
  other.Release();
  EXPECT_FALSE(ConvertWithJob(game_, out_, true, &progress));
  EXPECT_EQ(progress.failed, 0);
  EXPECT_TRUE(fs::exists(out_ + "/data/grpack.mlz"));
}

// Two runs into one folder: the second is refused at once with a line naming the folder, exits 2
// and writes nothing; the first's data set is byte for byte a lone run's. "Together" is made
// certain: the second starts while the first is stopped holding the folder.
TEST_F(ConvOutputFolderTest, SecondRunIntoAHeldFolderIsRefusedAndTheFirstIsUndisturbed) {
  const std::vector<std::string> ogg640 = {"--screen", "640",       "--encoder",
                                           "ogg",      "--quality", "90"};
  struct Case {
    const char* what;
    std::vector<std::string> first;
    std::string second;
  };
  const Case cases[] = {
      {"same settings", ogg640, "--screen 640 --encoder ogg --quality 90"},
      {"another picture quality", ogg640, "--screen 640 --encoder ogg --quality 100"},
      {"another screen and encoder", ogg640, "--screen 320 --encoder mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shared = out_ + "/shared";
    const std::string lone = out_ + "/lone";
    fs::remove_all(shared);
    fs::remove_all(lone);
    std::vector<std::string> first = {"--folder", game_, "--output", shared};
    first.insert(first.end(), c.first.begin(), c.first.end());
    pid_t holder = -1;
    for (int attempt = 0; attempt < 5 && holder < 0; ++attempt) {
      fs::remove_all(shared);
      holder = StartAndStopWhileHolding(first, shared);
    }
    ASSERT_GT(holder, 0) << "the first run was never seen holding its folder";

    const std::map<std::string, std::string> before = TreeOf(shared);
    const Result second = RunShell(env_ + kProgram + " --batch --folder " + game_ + " --output " +
                                   shared + " " + c.second);
    EXPECT_EQ(second.status, 2) << second.output;
    EXPECT_NE(second.output.find("convKestrel: output folder " + fs::canonical(shared).string() +
                                 " is in use by another conversion"),
              std::string::npos)
        << second.output;
    EXPECT_EQ(TreeOf(shared), before) << "the refused run wrote into the folder";

    EXPECT_EQ(Finish(holder), 0);
    std::string arguments;
    for (const std::string& a : c.first) arguments += " " + a;
    const Result alone =
        RunShell(env_ + kProgram + " --batch --folder " + game_ + " --output " + lone + arguments);
    ASSERT_EQ(alone.status, 0) << alone.output;
    const std::map<std::string, std::string> together = TreeOf(shared);
    EXPECT_TRUE(together.count("data/grpack_v.mlz"));
    EXPECT_TRUE(together == TreeOf(lone)) << "the data set differs from a lone run's";
  }
}

// The hold goes with the run: one killed with SIGKILL while holding its folder refuses nobody.
TEST_F(ConvOutputFolderTest, RunKilledWhileHoldingLeavesNoHoldBehind) {
  const pid_t holder = StartAndStopWhileHolding({"--folder", game_, "--output", out_}, out_);
  ASSERT_GT(holder, 0);
  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  const Result next =
      RunShell(env_ + kProgram + " --batch --folder " + game_ + " --output " + out_);
  EXPECT_EQ(next.status, 0) << next.output;
  EXPECT_EQ(next.output.find("in use"), std::string::npos) << next.output;
  EXPECT_TRUE(fs::exists(out_ + "/data/grpack.mlz"));
}

// A data folder the run cannot make, because a link stands there that leads nowhere or back into
// itself: every item fails with the cause, the end line names what stands there, and the run ends
// with exit 1 (never an abort).
TEST_F(ConvOutputFolderTest, BlockedDataFolderIsNamedInTheEndLine) {
  const std::string loop = "a link in a chain of symbolic links that never ends (";
  struct Case {
    const char* what;
    std::function<void(const std::string& output)> block;
    std::string where;  // after the output folder in the end line
    std::string cause;  // anywhere in the end line
  };
  const Case cases[] = {
      {"data a link to itself",
       [](const std::string& o) { fs::create_symlink(o + "/data", o + "/data"); },
       "/data was not made: ", ": " + loop},
      {"data a loop through a second link",
       [](const std::string& o) {
         fs::create_symlink(o + "/other", o + "/data");
         fs::create_symlink(o + "/data", o + "/other");
       },
       "/data was not made: ", ": " + loop},
      {"data a link to a missing place",
       [](const std::string& o) { fs::create_symlink(o + "/nowhere/x", o + "/data"); },
       "/data was not made: ", ": a link to a missing place ("},
      {"data/bgm a link to itself",
       [](const std::string& o) {
         fs::create_directory(o + "/data");
         fs::create_symlink(o + "/data/bgm", o + "/data/bgm");
       },
       "/data is incomplete; not written: data/bgm", "; data/bgm: " + loop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string output = out_ + "/" + std::to_string(&c - cases);
    fs::create_directory(output);
    c.block(output);
    const Result r =
        RunShell(env_ + kProgram + " --batch --folder " + game_ + " --output " + output);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output.find("terminate"), std::string::npos) << r.output;
    // The link is the cause, not a refusal.
    EXPECT_EQ(r.output.find("permission denied"), std::string::npos) << r.output;
    const std::size_t end = r.output.rfind("convKestrel: conversion failed: ");
    ASSERT_NE(end, std::string::npos) << r.output;
    const std::string endLine = r.output.substr(end, r.output.find('\n', end) - end);
    EXPECT_NE(endLine.find(output + c.where), std::string::npos) << endLine;
    EXPECT_NE(endLine.find(c.cause), std::string::npos) << endLine;
  }
}

// A run killed while it writes leaves its files under the converter's temporary names. The next
// run into the folder, whatever its settings and those of the killed one, clears every one of
// them and writes the data set of a lone run; a user's files there, however alike, stay.
TEST_F(ConvOutputFolderTest, KilledRunsTemporaryFilesAreClearedByTheNextRun) {
  const std::string shared = out_ + "/shared";
  const std::string lone = out_ + "/lone";
  const std::string archive640 = ConvTemporaryOf(shared + "/data/grpack_v.mlz");
  pid_t killed = -1;
  for (int attempt = 0; attempt < 5 && killed < 0; ++attempt) {
    fs::remove_all(shared);
    killed = StartAndStopWhen({"--folder", game_, "--output", shared, "--screen", "640"},
                              [&] { return fs::exists(archive640); });
  }
  ASSERT_GT(killed, 0) << "the 640 run was never seen writing its archive";
  kill(killed, SIGKILL);
  int status = 0;
  waitpid(killed, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(fs::exists(archive640));
  // What killed runs with other encoders and passes leave, as they leave it.
  const std::vector<std::string> leftovers = {"data/voice.mlz", "data/grpack.mlz",
                                              "data/bgm/000.ogg", "data/se/001.ogg"};
  for (const std::string& name : leftovers) {
    std::ofstream(ConvTemporaryOf(shared + "/" + name)) << "half";
  }
  // The user's, not the converter's: other names, and a folder.
  const std::vector<std::string> users = {"data/grpack_v.mlz.tmp", "data/bgm/000.mp3.tmp",
                                          "data/notes.txt"};
  for (const std::string& name : users) std::ofstream(shared + "/" + name) << "mine";
  const std::string userFolder = ConvTemporaryOf("data/se/kept");
  fs::create_directory(shared + "/" + userFolder);

  const Result next = RunShell(env_ + kProgram + " --batch --folder " + game_ + " --output " +
                               shared + " --screen 320");
  EXPECT_EQ(next.status, 0) << next.output;
  std::map<std::string, std::string> tree = TreeOf(shared);
  for (const auto& [name, bytes] : tree) {
    EXPECT_FALSE(IsConvTemporaryName(name)) << name;
  }
  for (const std::string& name : users) {
    EXPECT_EQ(tree[name], "mine") << name;
    tree.erase(name);
  }
  EXPECT_EQ(tree.erase(userFolder + "/"), 1u);

  const Result alone = RunShell(env_ + kProgram + " --batch --folder " + game_ + " --output " +
                                lone + " --screen 320");
  ASSERT_EQ(alone.status, 0) << alone.output;
  EXPECT_TRUE(tree == TreeOf(lone)) << "the data set differs from a lone run's";
}

// The clearing is the holder's: a job refused because another run holds the folder leaves that
// run's temporary files alone; a job that holds it clears them even with every pass off.
TEST_F(ConvOutputFolderTest, OnlyTheRunHoldingTheFolderClearsTemporaryFiles) {
  const std::string bare = config_ + "/bare";
  fs::create_directories(bare);
  std::ofstream(bare + "/STARDISC.EXE") << "MZ";
  fs::create_directories(out_ + "/data/bgm");
  const std::vector<std::string> temporaries = {ConvTemporaryOf(out_ + "/data/grpack.mlz"),
                                                ConvTemporaryOf(out_ + "/data/bgm/003.mp3")};
  for (const std::string& path : temporaries) std::ofstream(path) << "another run's";
  CConvFileMake::Progress progress;
  {
    COutputFolderLock other;
    ASSERT_EQ(other.Hold(out_ + "/data"), Hold::kHeld);
    EXPECT_TRUE(ConvertWithJob(game_, out_, true, &progress));
    for (const std::string& path : temporaries) EXPECT_TRUE(fs::exists(path)) << path;
  }
  EXPECT_FALSE(ConvertWithJob(bare, out_, false, &progress));
  EXPECT_TRUE(progress.done);
  for (const std::string& path : temporaries) EXPECT_FALSE(fs::exists(path)) << path;
}

}  // namespace
