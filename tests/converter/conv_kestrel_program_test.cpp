// The convKestrel program itself: the batch run from the command line, and the GTK window under
// Xvfb (skipped when Xvfb or xdotool is missing).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "converter/bmp_image.h"
#include "converter/conv_temporary_files.h"
#include "converter/output_folder_lock.h"
#include "platform/win32/advapi32.h"
#include "tests/command_output.h"
#include "tests/converter/interrupted_run_support.h"
#include "tools/sample_game.h"

namespace {

namespace fs = std::filesystem;
const std::string kProgram = std::string(KESTREL_BINARY_DIR) + "/converter/convKestrel";

using command_output::HaveProgram;
using command_output::Result;
using command_output::RunShell;

class ConvProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char game[] = "/tmp/kestrel_prog_game_XXXXXX";
    game_ = mkdtemp(game);
    ASSERT_TRUE(kestrel_tools::BuildSampleGame(game_));
    char out[] = "/tmp/kestrel_prog_out_XXXXXX";
    out_ = mkdtemp(out);
    char config[] = "/tmp/kestrel_prog_cfg_XXXXXX";
    config_ = mkdtemp(config);
    // An empty registry: the folder comes from the command line only.
    env_ = "XDG_CONFIG_HOME=" + config_ + " ";
  }
  void TearDown() override {
    fs::remove_all(game_);
    fs::remove_all(out_);
    fs::remove_all(config_);
  }
  std::string game_, out_, config_, env_;
};

TEST_F(ConvProgramTest, BatchRunExitsZeroOnlyWhenTheJobFinished) {
  const Result ok = RunShell(env_ + kProgram + " --batch --folder " + game_ + " --output " + out_ +
                             " --encoder ogg --screen 640 --bgm-bit 48/24kbit --voice off");
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_NE(ok.output.find("変換データ数："), std::string::npos) << ok.output;
  EXPECT_NE(ok.output.find("finished, 33 of 33 items, 0 failed"), std::string::npos) << ok.output;
  EXPECT_NE(ok.output.find("data set written to " + fs::canonical(out_).string() +
                           "/data, for kestrelce5 and kestrelce42"),
            std::string::npos)
      << ok.output;
  EXPECT_TRUE(fs::exists(out_ + "/data/grpack_v.mlz"));
  EXPECT_TRUE(fs::exists(out_ + "/data/bgm/000.ogg"));
  EXPECT_FALSE(fs::exists(out_ + "/data/voice.mlz"));

  struct Case {
    const char* what;
    std::string arguments;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"no folder given or registered", "--batch --output " + out_, 2,
       "no game folder: give --folder DIR"},
      {"folder without the game", "--batch --folder " + out_ + " --output " + out_, 1,
       "フォルダ異常: 『Starwell』のフォルダを指定して下さい。\nconvKestrel: looked for "
       "STARDISC.EXE in " +
           out_},
      {"unknown flag", "--batch --colour blue", 2, "unknown flag --colour"},
      {"flag without its value", "--batch --folder", 2, "missing value after --folder"},
      {"bad list value", "--batch --bgm-bit 13", 2, "bad value for --bgm-bit: 13"},
      {"output under a file", "--batch --folder " + game_ + " --output /dev/null/out", 2,
       "cannot create output folder /dev/null/out: a file stands where a folder must be"},
  };
  for (const Case& c : cases) {
    const Result r = RunShell(env_ + kProgram + " " + c.arguments);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << "\n" << r.output;
  }
  // An error on the command line comes with the usage.
  EXPECT_NE(RunShell(kProgram + " --batch --colour blue").output.find("usage: convKestrel"),
            std::string::npos);
  // Without the encoder library beside the program Start is refused.
  const Result noLibrary = RunShell(env_ + "KESTREL_PROGRAM_DIR=" + config_ + " " + kProgram +
                                    " --batch --folder " + game_ + " --output " + out_);
  EXPECT_EQ(noLibrary.status, 1);
  EXPECT_NE(noLibrary.output.find("ＤＬＬ異常"), std::string::npos) << noLibrary.output;
}

// What a batch run says at its end, and its exit code, for installs and outputs a user may have.
TEST_F(ConvProgramTest, BatchRunNamesWhatWentWrongAndWhereTheDataSetWent) {
  struct Case {
    const char* what;
    std::function<std::string()> prepare;  // gives the extra arguments
    int status;
    std::vector<std::string> says;
  };
  const std::string sound = " --images on --bgm-se off --voice off";
  const Case cases[] = {
      {"output folder created with its parents, 320*240 data set",
       [&] { return "--folder " + game_ + " --output " + out_ + "/new/deeper" + sound; },
       0,
       {"/new/deeper/data, for kestrelce30 (320*240)", "finished, 26 of 26 items, 0 failed"}},
      {"a damaged picture is named with its reason",
       [&] {
         std::ofstream(game_ + "/AdvData/GRP/broken.crx") << "not a picture";
         return "--folder " + game_ + " --output " + out_ + sound;
       },
       1,
       {"convKestrel: failed: AdvData\\GRP\\broken.crx: not a picture",
        "finished, 27 of 27 items, 1 failed", "is incomplete; 1 item missing from its files"}},
      {"a link to a missing picture is a failed item",
       [&] {
         fs::create_symlink(game_ + "/AdvData/GRP/gone.crx", game_ + "/AdvData/GRP/lost.crx");
         return "--folder " + game_ + " --output " + out_ + sound;
       },
       1,
       {"convKestrel: failed: AdvData\\GRP\\lost.crx: cannot be read: a link that leads nowhere",
        "finished, 27 of 27 items, 1 failed"}},
      {"a link to itself is a failed item",
       [&] {
         fs::create_symlink("self.crx", game_ + "/AdvData/GRP/self.crx");
         return "--folder " + game_ + " --output " + out_ + sound;
       },
       1,
       {"convKestrel: failed: AdvData\\GRP\\self.crx: cannot be read: a chain of symbolic links "
        "that never ends",
        "finished, 27 of 27 items, 1 failed"}},
      {"a link to a missing sound effect is a failed item, not a missing number",
       [&] {
         fs::create_symlink(game_ + "/AdvData/SE/gone.pcm", game_ + "/AdvData/SE/050.pcm");
         return "--folder " + game_ + " --output " + out_ + " --images off --bgm-se on --voice off";
       },
       1,
       {"convKestrel: failed: AdvData\\SE\\050.pcm: cannot be read"}},
      {"a linked AdvData is followed, a link loop refused by name",
       [&] {
         const std::string elsewhere = config_ + "/AdvData";
         fs::rename(game_ + "/AdvData", elsewhere);
         fs::create_directory_symlink(elsewhere, game_ + "/AdvData");
         fs::create_directory_symlink(elsewhere, elsewhere + "/GRP/again");
         return "--folder " + game_ + " --output " + out_ + sound;
       },
       1,
       // The refused link is an item of its own beside the 26 archive members.
       {"failed: AdvData\\GRP\\again: linked folder already scanned (link loop)",
        "finished, 27 of 27 items, 1 failed"}},
      {"a folder named with 0x5C as the last byte of its last character",
       [&] {
         const std::string named = out_ + "/\xE3\x82\xBD";  // ソ: 0x83 0x5C in Shift-JIS
         fs::rename(game_, named);
         game_ = named;
         return "--folder " + named + " --output " + out_ + sound;
       },
       0,
       {"finished, 26 of 26 items, 0 failed"}},
      {"output folder equal to the install: what lies in its data folder is named once",
       [&] {
         fs::create_directories(game_ + "/data/old");
         fs::copy_file(game_ + "/AdvData/GRP/tiny.crx", game_ + "/data/old/tiny.crx");
         return "--folder " + game_ + " --output " + game_ + sound;
       },
       0,
       {"convKestrel: left out, as they lie in the data set's own folder: data\\old\\tiny.crx\n"
        "convKestrel: finished, 26 of 26 items, 0 failed"}},
      {"nothing selected",
       [&] {
         return "--folder " + game_ + " --output " + out_ +
                " --images off --bgm-se off --voice off";
       },
       0,
       {"nothing selected", "nothing was converted"}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    const std::string arguments = c.prepare();
    const Result r = RunShell(env_ + kProgram + " --batch " + arguments);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    for (const std::string& line : c.says) {
      EXPECT_NE(r.output.find(line), std::string::npos) << c.what << "\n" << r.output;
    }
  }
}

// A folder path of exactly `sjisBytes` bytes in Shift-JIS under `base`, most of it in kanji
// (three bytes each in the host's UTF-8, two in Shift-JIS).
std::string PathOfShiftJisLength(const std::string& base, std::size_t sjisBytes) {
  const std::string kanji = "\xE3\x83\xA0";  // ム
  constexpr std::size_t kKanjiPerPart = 70;  // 141 Shift-JIS bytes with the slash
  std::string path = base;
  std::size_t remaining = sjisBytes - base.size();
  while (remaining > 2 * kKanjiPerPart + 100) {
    path += "/";
    for (std::size_t i = 0; i < kKanjiPerPart; ++i) path += kanji;
    remaining -= 2 * kKanjiPerPart + 1;
  }
  return path + "/" + std::string(remaining - 1, 'a');
}

// Folders the dialog can hold are used exactly as given; longer ones are refused before anything
// is written, and nothing ever lands outside the output folder (the file system's /data or the
// current folder, where a lost path would put it).
TEST_F(ConvProgramTest, LongFoldersConvertIntoExactlyTheFolderAskedForOrAreRefused) {
  const std::string cwd = config_ + "/cwd";
  fs::create_directories(cwd);
  const bool rootDataBefore = fs::exists("/data");
  const std::string images = " --images on --bgm-se off --voice off";
  struct Case {
    const char* what;
    std::size_t outputBytes;  // 0: a short output folder
    std::size_t gameBytes;    // 0: the short sample game
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"output of 1,023 bytes", 1023, 0, 0, "finished, 26 of 26 items, 0 failed"},
      {"output of 1,024 bytes", 1024, 0, 2, "output folder too long: 1024 bytes"},
      {"output of 4,096 bytes", 4096, 0, 2, "output folder too long: 4096 bytes"},
      {"game folder of 1,023 bytes", 0, 1023, 0, "finished, 26 of 26 items, 0 failed"},
      {"game folder of 1,024 bytes", 0, 1024, 2, "game folder too long: 1024 bytes"},
      {"game folder of 4,096 bytes", 0, 4096, 2, "game folder too long: 4096 bytes"},
  };
  for (const Case& c : cases) {
    const std::string root = out_ + "/" + std::to_string(c.outputBytes + c.gameBytes);
    fs::create_directories(root);
    const std::string output =
        c.outputBytes != 0 ? PathOfShiftJisLength(root + "/o", c.outputBytes) : root + "/o";
    std::string game = game_;
    if (c.gameBytes != 0) {
      game = PathOfShiftJisLength(root + "/g", c.gameBytes);
      // A path longer than the host allows cannot be made, only named.
      if (c.gameBytes < 2048) {
        fs::create_directories(fs::path(game).parent_path());
        fs::rename(game_, game);
        game_ = game;
      }
    }
    const Result r = RunShell("cd " + cwd + " && " + env_ + kProgram + " --batch --folder '" +
                              game + "' --output '" + output + "'" + images);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output.substr(0, 2000);
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << "\n"
                                                        << r.output.substr(0, 2000);
    EXPECT_TRUE(fs::is_empty(cwd)) << c.what;
    EXPECT_EQ(fs::exists("/data"), rootDataBefore) << c.what;
    if (c.status == 0) {
      EXPECT_TRUE(fs::exists(output + "/data/grpack.mlz")) << c.what;
      EXPECT_NE(r.output.find("data set written to " + output + "/data"), std::string::npos)
          << c.what;
    } else {
      // Refused before anything was created, the output folder included.
      EXPECT_FALSE(fs::exists(root + "/o")) << c.what;
    }
  }
}

// A registered game folder longer than the dialog holds is named as such, not taken for none.
TEST_F(ConvProgramTest, RegisteredFolderTooLongIsNamedNotTakenForNone) {
  setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\ORRERY\\STARDISC", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::string folder = "/tmp/" + std::string(1500, 'g');
  ASSERT_EQ(RegSetValueExA(key, "DataDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           static_cast<DWORD>(folder.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  unsetenv("XDG_CONFIG_HOME");
  const Result r = RunShell(env_ + kProgram + " --batch --output " + out_);
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("the registered game folder is too long: 1505 bytes in Shift-JIS, the "
                          "converter holds at most 1023; give --folder DIR"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("no installed game is registered"), std::string::npos) << r.output;
}

TEST_F(ConvProgramTest, HelpListsEveryFlagWithItsDefault) {
  const Result r = RunShell(kProgram + " --help");
  EXPECT_EQ(r.status, 0);
  for (const char* flag : {"--batch", "--close-after-job", "--folder", "--output", "--screen",
                           "--quality", "--encoder", "--bgm-bit", "--bgm-rate", "--stereo",
                           "--voice-bit", "--voice-rate", "--images", "--bgm-se", "--voice "}) {
    const std::size_t at = r.output.find(std::string("\n  ") + flag);
    ASSERT_NE(at, std::string::npos) << flag << "\n" << r.output;
    const std::string line = r.output.substr(at + 1, r.output.find('\n', at + 1) - at - 1);
    if (std::string(flag).find("batch") == std::string::npos &&
        std::string(flag).find("close") == std::string::npos) {
      EXPECT_NE(line.find("default"), std::string::npos) << line;
    }
  }
}

TEST_F(ConvProgramTest, InterruptedBatchRunLeavesNoArchive) {
  kestrel_tools::SampleGameOptions options;
  options.extraPictures = 40;
  ASSERT_TRUE(kestrel_tools::BuildSampleGame(game_, options));
  const pid_t program = fork();
  if (program == 0) {
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    // One thread: the picture pass lasts long enough to be interrupted on any machine.
    setenv("KESTREL_CONVERT_THREADS", "1", 1);
    freopen("/dev/null", "w", stdout);
    execl(kProgram.c_str(), kProgram.c_str(), "--batch", "--folder", game_.c_str(), "--output",
          out_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Interrupt while the picture archive is being written.
  const std::string temporary = ConvTemporaryOf(out_ + "/data/grpack.mlz");
  for (int i = 0; i < 2000 && !fs::exists(temporary); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(fs::exists(temporary));
  kill(program, SIGINT);
  int status = 0;
  waitpid(program, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(fs::exists(out_ + "/data/grpack.mlz"));
  EXPECT_FALSE(fs::exists(temporary));
}

// A run stopped part way over an earlier data set says which of its files are new and which
// are still the earlier conversion's: here the sounds ran beside the pictures and were all
// replaced, the picture archive was not.
TEST_F(ConvProgramTest, InterruptedRunSaysWhichFilesAreNewAndWhichOld) {
  const std::string run = kProgram + " --batch --folder " + game_ + " --output " + out_;
  ASSERT_EQ(RunShell(env_ + run).status, 0);
  struct stat earlierVoices;
  ASSERT_EQ(stat((out_ + "/data/voice.mlz").c_str(), &earlierVoices), 0);
  kestrel_tools::SampleGameOptions options;
  options.extraPictures = 120;
  ASSERT_TRUE(kestrel_tools::BuildSampleGame(game_, options));
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t program = fork();
  if (program == 0) {
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    // Two threads: the sound passes run beside the picture pass, which lasts far longer.
    setenv("KESTREL_CONVERT_THREADS", "2", 1);
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    execl(kProgram.c_str(), kProgram.c_str(), "--batch", "--folder", game_.c_str(), "--output",
          out_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  // The voice archive, written last of the sounds, replaced by a new file.
  auto voicesReplaced = [&] {
    struct stat now;
    return stat((out_ + "/data/voice.mlz").c_str(), &now) == 0 &&
           now.st_ino != earlierVoices.st_ino;
  };
  for (int i = 0; i < 60000 && !voicesReplaced(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool picturesRunning = fs::exists(ConvTemporaryOf(out_ + "/data/grpack.mlz"));
  const interrupted_run::Stopped stopped = interrupted_run::Interrupt(program, pipeFds[0]);
  const std::string& output = stopped.output;
  const int status = stopped.status;
  ASSERT_TRUE(voicesReplaced());
  if (!picturesRunning) GTEST_SKIP() << "the picture pass ended before the sounds";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  // (Music 005 and effect 003 are codings the data set leaves out.)
  EXPECT_NE(output.find("/data is incomplete; replaced: data/bgm/000.mp3 to 001.mp3, "
                        "data/se/000.mp3 to 002.mp3, data/voice.mlz; still an earlier "
                        "conversion's: data/grpack.mlz\n"),
            std::string::npos)
      << output;
  EXPECT_TRUE(fs::exists(out_ + "/data/grpack.mlz"));
  EXPECT_FALSE(fs::exists(ConvTemporaryOf(out_ + "/data/grpack.mlz")));
}

// Shows the program's window on a display of its own with `arguments` (which close it once the
// job has ended), runs `look` on the shown window, clicks Start and waits for the program to end.
// `run->skipped` says why the machine cannot show a window.
struct WindowRun {
  // When set: the window is not expected to close; the program is ended (SIGTERM) as soon as what
  // it printed holds this text, so it must have reached the file while the window was open.
  std::string stopWhenPrinted;
  std::string skipped;
  int status = -1;
  std::string output;  // what the program printed, standard output and error together
};

void ConvProgramTest_RunWindow(
    const std::string& env_, const std::string& config_, const std::vector<std::string>& arguments,
    const std::string& shot,
    const std::function<void(const std::string& env, const std::string& window)>& look,
    WindowRun* run) {
  if (!HaveProgram("Xvfb") || !HaveProgram("xdotool") || !HaveProgram("import")) {
    run->skipped = "Xvfb, xdotool or import is not installed";
    return;
  }
  // Xvfb picks a free display itself and tells its number through a pipe.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t xvfb = fork();
  if (xvfb == 0) {
    close(pipeFds[0]);
    const std::string fd = std::to_string(pipeFds[1]);
    // -noreset: the server would otherwise reset whenever its last client leaves, and a client
    // connecting during that reset is refused.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "800x600x24",
           "-nolisten", "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  auto stopXvfb = [&] {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  };
  std::string number;
  char c;
  while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipeFds[0]);
  if (number.empty()) {
    stopXvfb();
    run->skipped = "Xvfb did not start";
    return;
  }
  const std::string displayName = ":" + number;
  const std::string env = env_ + "DISPLAY=" + displayName + " ";
  const std::string log = config_ + "/window.log";

  const pid_t program = fork();
  if (program == 0) {
    setenv("DISPLAY", displayName.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    // GTK, fontconfig and D-Bus keep caches for the life of the process, and lock among their
    // threads where a sanitizer cannot see it: an instrumented build would count both against
    // the program and fail its exit status.
    const char* asanOptions = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           (std::string(asanOptions != nullptr ? asanOptions : "") + ":detect_leaks=0").c_str(), 1);
    const char* tsanOptions = getenv("TSAN_OPTIONS");
    setenv("TSAN_OPTIONS",
           (std::string(tsanOptions != nullptr ? tsanOptions : "") +
            ":suppressions=" + KESTREL_SOURCE_DIR + "/tests/converter/desktop_library_races.supp")
               .c_str(),
           1);
    freopen(log.c_str(), "w", stdout);
    dup2(fileno(stdout), 2);
    std::vector<const char*> argv = {kProgram.c_str()};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execv(kProgram.c_str(), const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  std::string window;
  for (int i = 0; i < 100 && window.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Result r = RunShell(env + "xdotool search --name convKestrel");
    if (r.status == 0) window = r.output.substr(0, r.output.find('\n'));
  }
  if (window.empty()) {
    kill(program, SIGTERM);
    waitpid(program, nullptr, 0);
    stopXvfb();
    FAIL() << "no window";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A screenshot for the reader of the test log, and the sign that the window is ready for the
  // click: a slow (instrumented or loaded) build maps the window before it draws, and a blank
  // screen packs into a couple of hundred bytes, so take it again until the dialog shows.
  constexpr std::uintmax_t kDrawnScreenBytes = 2000;
  std::uintmax_t shotBytes = 0;
  for (int attempt = 0; attempt < 50 && shotBytes <= kDrawnScreenBytes; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(RunShell(env + "import -window root " + shot).status, 0);
    shotBytes = fs::exists(shot) ? fs::file_size(shot) : 0;
  }
  EXPECT_GT(shotBytes, kDrawnScreenBytes);
  if (look) look(env, window);

  // Start lies at dialog units (236, 196) + half its size, at the back end's unit scale.
  const int x = static_cast<int>((236 + 28) * 1.75);
  const int y = static_cast<int>((196 + 8) * 1.9);
  EXPECT_EQ(RunShell(env + "xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                     std::to_string(y) + " click 1")
                .status,
            0);
  auto printed = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  int status = -1;
  bool stopped = false;
  for (int i = 0; i < 600; ++i) {
    const pid_t done = waitpid(program, &status, WNOHANG);
    if (done == program) break;
    if (!run->stopWhenPrinted.empty() &&
        printed().find(run->stopWhenPrinted) != std::string::npos) {
      kill(program, SIGTERM);
      waitpid(program, &status, 0);
      stopped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (i == 599) {
      kill(program, SIGTERM);
      waitpid(program, &status, 0);
    }
  }
  stopXvfb();
  run->output = printed();
  if (!run->stopWhenPrinted.empty()) {
    EXPECT_TRUE(stopped) << "never printed: " << run->stopWhenPrinted << "\n" << run->output;
    return;
  }
  ASSERT_TRUE(WIFEXITED(status));
  run->status = WEXITSTATUS(status);
}

TEST_F(ConvProgramTest, WindowShowsItsLabelsAndAClickOnStartConverts) {
  WindowRun run;
  ConvProgramTest_RunWindow(
      env_, config_, {"--close-after-job", "--folder", game_, "--output", out_, "--voice", "off"},
      std::string(KESTREL_BINARY_DIR) + "/converter_window.png",
      [](const std::string&, const std::string&) {
        // The labels are Japanese: a font that covers them must be there, or they would show
        // as boxes.
        EXPECT_FALSE(RunShell("fc-list :lang=ja family").output.empty());
      },
      &run);
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(fs::exists(out_ + "/data/grpack.mlz"));
  EXPECT_TRUE(fs::exists(out_ + "/data/bgm/000.mp3"));
  // The progress line's last words stay on the terminal after the window has closed.
  EXPECT_NE(run.output.find("変換終了：変換データ数："), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("data set written to " + fs::canonical(out_).string() + "/data"),
            std::string::npos)
      << run.output;
}

// The window's refusals reach the terminal when they are shown, in a batch run's words: a folder
// without the game's program (what was looked for, and where) and an output folder another run
// holds. The window stays open behind its warning; the program is ended there.
TEST_F(ConvProgramTest, WindowRefusalsArePrintedAsTheyHappenInTheBatchRunsWords) {
  const std::string noGame = config_ + "/no_game";
  fs::create_directories(noGame);
  fs::create_directories(out_ + "/data");
  struct Case {
    const char* what;
    std::string folder;
    bool outputHeld;
    std::string says;  // the lines a batch run prints too
  };
  const Case cases[] = {
      {"a folder without STARDISC.EXE", noGame, false,
       "フォルダ異常: 『Starwell』のフォルダを指定して下さい。\nconvKestrel: looked for "
       "STARDISC.EXE in " +
           noGame + "\n"},
      {"an output folder another run holds", game_, true,
       "フォルダ異常: 出力先のフォルダは別の変換が使用中です：" + fs::canonical(out_).string() +
           "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    COutputFolderLock other;
    if (c.outputHeld) {
      ASSERT_EQ(other.Hold(out_ + "/data"), COutputFolderLock::Result::kHeld);
    }
    const std::string arguments = " --folder " + c.folder + " --output " + out_;
    const Result batch = RunShell(env_ + kProgram + " --batch" + arguments);
    EXPECT_NE(batch.output.find(c.says), std::string::npos) << batch.output;

    WindowRun run;
    run.stopWhenPrinted = c.says;
    ConvProgramTest_RunWindow(env_, config_, {"--folder", c.folder, "--output", out_},
                              config_ + "/window.png", nullptr, &run);
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_empty(out_ + "/data"));
  }
}

// A folder with the game's program and nothing else: the run names the folder it looked in and
// what the game keeps there, the window's progress line says the same, and the exit is 1.
TEST_F(ConvProgramTest, FolderWithOnlyTheProgramIsNoGameInBatchAndWindow) {
  const std::string bare = config_ + "/bare";
  fs::create_directories(bare);
  std::ofstream(bare + "/STARDISC.EXE") << "MZ";
  const std::string expected = "no file of the game found in " + bare +
                               ": expected its pictures (*.crx, under AdvData\\GRP)";
  const Result batch =
      RunShell(env_ + kProgram + " --batch --folder " + bare + " --output " + out_);
  EXPECT_EQ(batch.status, 1) << batch.output;
  EXPECT_NE(batch.output.find(expected), std::string::npos) << batch.output;
  EXPECT_NE(batch.output.find("expected its music and effects"), std::string::npos) << batch.output;
  EXPECT_NE(batch.output.find("not written: data/grpack.mlz"), std::string::npos) << batch.output;
  EXPECT_EQ(batch.output.find("data set written"), std::string::npos) << batch.output;
  EXPECT_FALSE(fs::exists(out_ + "/data/grpack.mlz"));
  // Asked for voices only: a game without voices would be no failure, a folder without anything
  // the run was asked for is.
  const Result voices = RunShell(env_ + kProgram + " --batch --folder " + bare + " --output " +
                                 out_ + " --images off --bgm-se off");
  EXPECT_EQ(voices.status, 1) << voices.output;
  EXPECT_NE(voices.output.find("no file of the game found in " + bare +
                               ": expected its voices (AdvData\\voice.dat)"),
            std::string::npos)
      << voices.output;
  EXPECT_NE(voices.output.find("not written: data/voice.mlz"), std::string::npos) << voices.output;

  WindowRun run;
  ConvProgramTest_RunWindow(env_, config_,
                            {"--close-after-job", "--folder", bare, "--output", out_, "--bgm-se",
                             "off", "--voice", "off"},
                            config_ + "/window.png", nullptr, &run);
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("変換失敗：" + bare + " に画像（AdvData\\GRP の *.crx）がありません。"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(out_ + "/data/grpack.mlz"));
}

// A file-size limit on the converter: each write past it fails (the signal the limit sends is
// ignored) and says so, not "disk full"; each cause is printed once with the number of items it
// hit and the archive it lost, no temporary file is left, and the end names what is missing.
TEST_F(ConvProgramTest, FileSizeLimitFailsEveryWritePastItWithThatCauseNamed) {
  const std::string tooLarge = "the file is larger than the process's file-size limit allows";
  // 8 blocks (4 KiB in the POSIX shell's 512-byte blocks): both archives and the music are cut.
  const Result r = RunShell("ulimit -f 8; " + env_ + kProgram + " --batch --folder " + game_ +
                            " --output " + out_ + " --screen 640");
  EXPECT_EQ(r.status, 1) << r.output;
  int failureLines = 0;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("convKestrel: failed", 0) != 0) continue;
    ++failureLines;
    EXPECT_NE(line.find(tooLarge), std::string::npos) << line;
    EXPECT_EQ(line.find("disk full"), std::string::npos) << line;
  }
  EXPECT_GE(failureLines, 2) << r.output;
  EXPECT_LE(failureLines, 3) << r.output;  // the two archives' members, sound files
  for (const char* archive : {"data/grpack_v.mlz", "data/voice.mlz"}) {
    EXPECT_NE(r.output.find(std::string(" items: the archive ") + archive +
                            " could not be written: " + tooLarge + ": "),
              std::string::npos)
        << archive << "\n"
        << r.output;
  }
  // Voice entries by their place in voice.dat and their name.
  EXPECT_NE(
      r.output.find("data/voice.mlz could not be written: " + tooLarge + ": AdvData\\voice.dat #"),
      std::string::npos)
      << r.output;
  const std::string end = "convKestrel: conversion failed: the data set in " +
                          fs::canonical(out_).string() + "/data is incomplete; not written: ";
  const std::size_t at = r.output.find(end);
  ASSERT_NE(at, std::string::npos) << r.output;
  const std::string missing =
      r.output.substr(at + end.size(), r.output.find('\n', at) - at - end.size());
  for (const char* name : {"data/grpack_v.mlz", "data/voice.mlz", "data/bgm/000.mp3"}) {
    EXPECT_NE(missing.find(name), std::string::npos) << name << "\n" << missing;
  }
  EXPECT_EQ(r.output.find("data set written"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(out_ + "/data/grpack_v.mlz"));
  EXPECT_FALSE(fs::exists(out_ + "/data/voice.mlz"));
  for (const auto& entry : fs::recursive_directory_iterator(out_)) {
    EXPECT_FALSE(IsConvTemporaryName(entry.path().string())) << entry.path();
  }
  // No room even for the archives' indexes: they cannot be created, and each says why.
  const Result none = RunShell("ulimit -f 0; " + env_ + kProgram + " --batch --folder " + game_ +
                               " --output " + out_ + " --screen 640");
  EXPECT_EQ(none.status, 1) << none.output;
  for (const char* archive : {"data/grpack_v.mlz", "data/voice.mlz"}) {
    EXPECT_NE(none.output.find(std::string(" items: the archive ") + archive +
                               " cannot be created: " + tooLarge + ": "),
              std::string::npos)
        << archive << "\n"
        << none.output;
  }
  for (const auto& entry : fs::recursive_directory_iterator(out_)) {
    EXPECT_FALSE(IsConvTemporaryName(entry.path().string())) << entry.path();
  }
}

// Names of one cause are listed in the install's order, the same in every run: members that made
// it into an archive before the write failed are counted only when the archive cannot be
// finished, after the later ones that failed at once, and with several workers which member
// meets a full disk first may change from run to run.
TEST_F(ConvProgramTest, FailedNamesComeInTheInstallsOrderRunAfterRun) {
  const std::string run = "ulimit -f 8; KESTREL_CONVERT_THREADS=4 " + env_ + kProgram +
                          " --batch --folder " + game_ + " --output " + out_ + " --screen 640";
  auto failureLines = [](const std::string& output) {
    std::string lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("convKestrel: failed", 0) == 0) lines += line + "\n";
    }
    return lines;
  };
  const Result first = RunShell(run);
  ASSERT_EQ(first.status, 1) << first.output;
  const Result second = RunShell(run);
  EXPECT_EQ(failureLines(second.output), failureLines(first.output));
  const std::string lines = failureLines(first.output);
  // The first members of each archive went in before the limit was reached. Entries of
  // voice.dat read as a run of their numbers only in the install's order (#3 is no sound: it is
  // left empty, no failure).
  EXPECT_NE(lines.find("limit allows: AdvData\\voice.dat #0 to #2, AdvData\\voice.dat #4 "
                       "(sxi\\v0004.pcm)\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("limit allows: chip.rbp (the converter's own chip sheet), AdvData\\GRP\\"),
            std::string::npos)
      << lines;
}

// An input that cannot be read at all over an earlier conversion's data set: the end line names
// the file this run did not write and says that the earlier one is still there, where the
// player would take it for this run's.
TEST_F(ConvProgramTest, InputsThatCannotBeReadAreNamedInTheEndLineWithTheEarlierFileKept) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const std::string& game)> damage;
    std::string failure;  // the failure line
    std::string missing;  // what the end line says is not written
    bool asNobody;        // run as an ordinary user, for whom permissions hold
  };
  const Case cases[] = {
      {"damaged voice.dat index",
       [](const std::string& game) {
         std::fstream(game + "/AdvData/voice.dat", std::ios::in | std::ios::out | std::ios::binary)
             .write("\xFF\xFF\xFF\xFF", 4);
       },
       "convKestrel: failed: AdvData\\voice.dat: damaged index: entry count -1 is negative",
       "data/voice.mlz (an earlier conversion's file is still there)\n", false},
      {"a folder named like a music file",
       [](const std::string& game) {
         fs::remove(game + "/AdvData/MUSIC/001.pcm");
         fs::create_directory(game + "/AdvData/MUSIC/001.pcm");
       },
       "convKestrel: failed: AdvData\\MUSIC\\001.pcm: a folder, not a file",
       "data/bgm/001.mp3 (an earlier conversion's file is still there)\n", false},
      {"a FIFO for an effect",
       [](const std::string& game) {
         fs::remove(game + "/AdvData/SE/002.pcm");
         mkfifo((game + "/AdvData/SE/002.pcm").c_str(), 0644);
       },
       "convKestrel: failed: AdvData\\SE\\002.pcm: not a regular file: a FIFO",
       "data/se/002.mp3 (an earlier conversion's file is still there)\n", false},
      {"a voice.dat nobody may read",
       [](const std::string& game) { chmod((game + "/AdvData/voice.dat").c_str(), 0); },
       "convKestrel: failed: AdvData\\voice.dat: cannot be read: permission denied",
       "data/voice.mlz (an earlier conversion's file is still there)\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::string prefix = env_;
    if (c.asNobody && root) {
      if (!HaveProgram("setpriv")) {
        ADD_FAILURE() << "setpriv is not installed: cannot run as an ordinary user";
        continue;
      }
      for (const std::string& folder : {game_, out_, config_}) {
        RunShell("chmod -R a+rwX " + folder);
      }
      prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups env " + env_;
    }
    const std::string run = prefix + kProgram + " --batch --folder " + game_ + " --output " + out_;
    const Result earlier = RunShell(run);
    ASSERT_EQ(earlier.status, 0) << earlier.output;
    c.damage(game_);
    const Result r = RunShell(run);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.failure + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("/data is incomplete; not written: " + c.missing), std::string::npos)
        << r.output;
    chmod((game_ + "/AdvData/voice.dat").c_str(), 0644);
  }
  // Without an earlier data set the file is only named.
  TearDown();
  SetUp();
  std::fstream(game_ + "/AdvData/voice.dat", std::ios::in | std::ios::out | std::ios::binary)
      .write("\x03\x00\x00\x80", 4);
  const Result fresh =
      RunShell(env_ + kProgram + " --batch --folder " + game_ + " --output " + out_);
  EXPECT_EQ(fresh.status, 1) << fresh.output;
  EXPECT_NE(fresh.output.find("AdvData\\voice.dat: damaged index: entry count -2147483645"),
            std::string::npos)
      << fresh.output;
  EXPECT_NE(fresh.output.find("/data is incomplete; not written: data/voice.mlz\n"),
            std::string::npos)
      << fresh.output;
}

// voice.dat cut short: every entry whose data lay past the cut fails for that one cause, told on
// one line with the entries it cost as a run of their numbers.
TEST_F(ConvProgramTest, VoiceDatCutShortIsOneCauseOnOneLine) {
  const std::string voices = game_ + "/AdvData/voice.dat";
  std::vector<char> head(4 + 3 * 64);
  std::ifstream(voices, std::ios::binary)
      .read(head.data(), static_cast<std::streamsize>(head.size()));
  auto le32 = [&](std::size_t at) { return le::Read32(reinterpret_cast<BYTE*>(&head[at])); };
  const std::uint32_t count = le32(0);
  ASSERT_GE(count, 4u);
  // Into entry 2's data: it runs past the end, the entries after it lie past it.
  const std::uint32_t cut = le32(4 + 2 * 64 + 60) + 1;
  fs::resize_file(voices, cut);
  const Result r = RunShell(env_ + kProgram + " --batch --folder " + game_ + " --output " + out_ +
                            " --images off --bgm-se off");
  EXPECT_EQ(r.status, 1) << r.output;
  std::string failures;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("convKestrel: failed", 0) == 0) failures += line + "\n";
  }
  EXPECT_EQ(failures, "convKestrel: failed, " + std::to_string(count - 2) +
                          " items: cut short: the file ends at " + std::to_string(cut) +
                          " bytes, before the end of its data: AdvData\\voice.dat #2 to #" +
                          std::to_string(count - 1) + "\n")
      << r.output;
  EXPECT_NE(r.output.find("finished, " + std::to_string(count) + " of " + std::to_string(count) +
                          " items, " + std::to_string(count - 2) + " failed"),
            std::string::npos)
      << r.output;
}

// A game folder with one of its two sound folders: a missing number is a normal gap, so the run
// still succeeds, but the missing folder is told once, and the end line names the files an
// earlier conversion left for it (the player would play them as this run's).
TEST_F(ConvProgramTest, OneMissingSoundFolderIsToldAndItsEarlierFilesNamed) {
  struct Case {
    const char* folder;  // removed from the game
    const char* note;
    const char* earlier;  // the end line's words when an earlier data set is there
  };
  const Case cases[] = {
      {"AdvData/SE", "the folder AdvData\\SE is missing in ", "data/se/000.mp3 to 002.mp3"},
      {"AdvData/MUSIC", "the folder AdvData\\MUSIC is missing in ", "data/bgm/000.mp3 to 001.mp3"},
  };
  const std::string earlierWords =
      "; still an earlier conversion's, as the game folder has none of them: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    TearDown();
    SetUp();
    const std::string run =
        env_ + kProgram + " --batch --folder " + game_ + " --output " + out_ + " --images off";
    const Result earlier = RunShell(run);
    ASSERT_EQ(earlier.status, 0) << earlier.output;
    fs::remove_all(game_ + "/" + c.folder);
    const Result r = RunShell(run);
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string note = "convKestrel: note: " + std::string(c.note) + game_ + ": no ";
    const std::size_t at = r.output.find(note);
    EXPECT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(note, at + 1), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("failed:"), std::string::npos) << r.output;
    // Without pictures the data set is no one screen's.
    const std::string players =
        ", for every player (no pictures converted: the sounds are the same for each screen)";
    EXPECT_NE(r.output.find(players + earlierWords + c.earlier + "\n"), std::string::npos)
        << r.output;
    // Into a new output folder there is nothing earlier to name.
    const std::string fresh = out_ + "/fresh";
    const Result f = RunShell(env_ + kProgram + " --batch --folder " + game_ + " --output " +
                              fresh + " --images off");
    EXPECT_EQ(f.status, 0) << f.output;
    EXPECT_NE(f.output.find(note), std::string::npos) << f.output;
    EXPECT_NE(f.output.find(players + "\n"), std::string::npos) << f.output;
  }
}

// The folder dialog (参照): a path typed into its location (Ctrl+L) and Return chooses exactly
// that folder, not the lone subfolder the toolkit would complete it to (the game's AdvData), and
// typing past a folder that does not exist on the way prints no warnings.
TEST_F(ConvProgramTest, FolderDialogChoosesATypedPathWithoutWarnings) {
  const std::string bare = config_ + "/bare";
  fs::create_directories(bare);
  WindowRun run;
  ConvProgramTest_RunWindow(
      env_, config_,
      {"--close-after-job", "--folder", bare, "--output", out_, "--bgm-se", "off", "--voice",
       "off"},
      config_ + "/window.png",
      [&](const std::string& env, const std::string& window) {
        // 参照 lies at dialog units (236, 8) + half its size.
        const int x = static_cast<int>((236 + 28) * 1.75);
        const int y = static_cast<int>((8 + 7) * 1.9);
        ASSERT_EQ(RunShell(env + "xdotool mousemove --window " + window + " " + std::to_string(x) +
                           " " + std::to_string(y) + " click 1")
                      .status,
                  0);
        auto chooser = [&] {
          // Only once it is mapped: focus and keys sent to a window not yet shown are lost.
          const Result r = RunShell(env + "xdotool search --onlyvisible --name 'フォルダを選択'");
          return r.status == 0 ? r.output.substr(0, r.output.find('\n')) : std::string();
        };
        std::string shown;
        // Bounds, not guesses: a loaded machine under the sanitizers takes its time to map it.
        for (int i = 0; i < 600 && shown.empty(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          shown = chooser();
        }
        ASSERT_FALSE(shown.empty()) << "the folder dialog did not open";
        // Typed as a user types (not sent to the window, which the toolkit takes differently),
        // in order: the location entry is up before the path.
        // A window only just mapped may not take the focus at the first asking.
        bool focused = false;
        for (int i = 0; i < 100 && !focused; ++i) {
          focused = RunShell(env + "xdotool windowfocus --sync " + shown).status == 0;
          if (!focused) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(focused) << "the folder dialog never took the focus";
        EXPECT_EQ(RunShell(env + "xdotool key ctrl+l type '" + config_ + "/no/such/folder'").status,
                  0);
        // A loaded X server can drop keys typed while the location entry is still coming up;
        // the path is typed again then. A chooser whose Return chooses nothing stays open through
        // every try, and one that completes the path to the subfolder closes on the wrong folder,
        // which the conversion below refuses.
        for (int attempt = 0; attempt < 4 && !chooser().empty(); ++attempt) {
          RunShell(env + "xdotool windowfocus --sync " + shown);
          if (attempt > 0) RunShell(env + "xdotool key ctrl+l");
          // (Nothing may follow "type" on its command line: it would be typed too.)
          EXPECT_EQ(RunShell(env + "xdotool key ctrl+a type --delay 20 '" + game_ + "'").status, 0);
          EXPECT_EQ(RunShell(env + "xdotool key Return").status, 0);
          for (int i = 0; i < 200 && !chooser().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }
        EXPECT_TRUE(chooser().empty()) << "Return did not choose the typed folder";
      },
      &run);
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  // Start converted the typed folder: the first one holds no game and would have been refused.
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(fs::exists(out_ + "/data/grpack.mlz"));
  EXPECT_EQ(run.output.find("Gtk-CRITICAL"), std::string::npos) << run.output;
}

}  // namespace
