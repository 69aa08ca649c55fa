// The files the player writes anew, seen from the host after real runs of kestrelce5 on the
// converted sample game (a save into slot 0 through the save page, then closed): a replaced
// file keeps its mode and owner, a damaged file's copy never writes over an earlier one, and each
// file that cannot be read or written is named with what stands there, in the player's words.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_replace.h"
#include "player_rows_support.h"
#include "process_shot.h"
#include "screen_test_support.h"
#include "tests/sample_data_set.h"

namespace {

namespace fs = std::filesystem;
using game_test::Bytes;
using game_test::ReadBytes;
using game_test::WriteFile;
using player_rows::Row;
using player_rows::SaveIntoSlot0;

constexpr int kFrames = 1010;

const std::string kUserSettings = "[MUSIC_CONFIG]\r\nMASTER_VOL=55\r\n[KEY_CONFIG]\r\nKEY_D=44\r\n";

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class ReplacedFilesProcess : public player_rows::PlayerRowsTest<ReplacedFilesProcess> {
 protected:
  static void SetUpTestSuite() {
    PrepareRows("replaced-files");
    if (HasFatalFailure()) return;
    // A first run's progress: the rows start with it.
    const std::string seed = NewProgram("seed");
    ASSERT_EQ(Run("seed", seed), 0);
    system_ = ReadBytes(seed + "/data/save/system.dat");
    ASSERT_GT(system_.size(), 1000u);
  }

  // Runs kestrelce5 on `program`, saving into slot 0; standard error goes to player.err. As
  // nobody when `dropRoot` and the tests run as root. The exit code.
  static int Run(const std::string& name, const std::string& program, bool dropRoot = false) {
    const std::string run = root_ + "/" + name;
    fs::create_directories(run + "/shots");
    std::ofstream(run + "/input.txt") << SaveIntoSlot0();
    // Not the program folder beneath: a row may have mounted a part of it read-only.
    fs::permissions(run, fs::perms::all);
    OpenFolders(run + "/shots");
    return RunPlayer(name, program, kFrames, dropRoot && AsRoot() ? DropRoot() : "");
  }
  // The lines of the run's standard error that hold `text`.
  static std::vector<std::string> LinesWith(const std::string& text, const std::string& run) {
    std::istringstream in(Errors(run));
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  // The C library's own words for its errors, which the player never prints.
  static void ExpectNoLibraryWords(const std::string& errors) {
    for (int code = 1; code < 134; ++code) {
      const std::string words = std::strerror(code);
      if (words.rfind("Unknown error", 0) == 0) continue;
      EXPECT_EQ(errors.find(words), std::string::npos) << words << " in:\n" << errors;
    }
  }

  static Bytes system_;
};
Bytes ReplacedFilesProcess::system_;

// A user's private files stay private: kestrel.cfg of mode 600 and system.dat of mode 640 are
// written anew by the run (a save, the settings at the end) and keep their modes, and, as root,
// the owner the user gave them.
TEST_F(ReplacedFilesProcess, ModesAndOwnersOfReplacedFilesStay) {
  ASSERT_FALSE(system_.empty()) << "see " << root_ << "/seed";
  const fs::path program = NewProgram("modes");
  const fs::path saves = program / "data" / "save";
  std::ofstream(program / "kestrel.cfg", std::ios::binary) << kUserSettings;
  WriteFile(saves / "system.dat", system_);
  struct File {
    fs::path path;
    mode_t mode;
  };
  const File files[] = {{program / "kestrel.cfg", 0600}, {saves / "system.dat", 0640}};
  for (const File& file : files) {
    ASSERT_EQ(chmod(file.path.c_str(), file.mode), 0);
    if (AsRoot()) ASSERT_EQ(chown(file.path.c_str(), 1234, 1234), 0);
  }
  struct stat before {};
  ASSERT_EQ(stat((saves / "system.dat").c_str(), &before), 0);

  ASSERT_EQ(Run("modes", program.string()), 0) << Errors("modes");
  EXPECT_TRUE(fs::exists(saves / "save001.dat")) << Errors("modes");
  EXPECT_NE(Text(ReadBytes(program / "kestrel.cfg")).find("MUSIC_VOL=100\r\n"), std::string::npos)
      << "kestrel.cfg not written anew";
  for (const File& file : files) {
    SCOPED_TRACE(file.path.string());
    struct stat after {};
    ASSERT_EQ(lstat(file.path.c_str(), &after), 0);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_mode & 07777, file.mode);
    if (AsRoot()) {
      EXPECT_EQ(after.st_uid, 1234u);
      EXPECT_EQ(after.st_gid, 1234u);
    }
  }
  struct stat after {};
  ASSERT_EQ(stat((saves / "system.dat").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "system.dat was not replaced by the run";
  if (!AsRoot()) std::cout << "owners not checked: the test runs without root's rights\n";
  EXPECT_EQ(Errors("modes"), "");
}

// Two runs, each finding system.dat and kestrel.cfg damaged anew: both copies of each are kept,
// and each run's line names the copy it wrote.
TEST_F(ReplacedFilesProcess, ASecondDamageIsKeptBesideTheFirstOnesCopy) {
  ASSERT_FALSE(system_.empty()) << "see " << root_ << "/seed";
  const fs::path program = NewProgram("damaged");
  const fs::path saves = program / "data" / "save";
  struct Damage {
    Bytes system;
    Bytes settings;
    const char* suffix;  // of the copy the run keeps
  };
  auto cut = [&](std::size_t size) { return Bytes(system_.begin(), system_.begin() + size); };
  auto nuls = [](int count) {
    Bytes b(kUserSettings.begin(), kUserSettings.end());
    b.insert(b.end(), count, 0);
    return b;
  };
  const Damage damages[] = {{cut(600), nuls(16), ".bad"}, {cut(700), nuls(32), ".bad.1"}};
  for (const Damage& damage : damages) {
    const std::string name = std::string("damaged") + damage.suffix;
    SCOPED_TRACE(name);
    WriteFile(saves / "system.dat", damage.system);
    WriteFile(program / "kestrel.cfg", damage.settings);
    ASSERT_EQ(Run(name, program.string()), 0) << Errors(name);
    const auto systemLines = LinesWith("system.dat is damaged", name);
    ASSERT_EQ(systemLines.size(), 1u) << Errors(name);
    EXPECT_TRUE(systemLines[0].ends_with("system.dat" + std::string(damage.suffix)))
        << systemLines[0];
    EXPECT_NE(systemLines[0].find("kept as "), std::string::npos) << systemLines[0];
    const auto settingsLines = LinesWith("kestrel.cfg is damaged", name);
    ASSERT_EQ(settingsLines.size(), 1u) << Errors(name);
    EXPECT_NE(settingsLines[0].find(" is a NUL"), std::string::npos) << settingsLines[0];
    EXPECT_TRUE(settingsLines[0].ends_with("kestrel.cfg" + std::string(damage.suffix)))
        << settingsLines[0];
    EXPECT_NE(settingsLines[0].find("kept as "), std::string::npos) << settingsLines[0];
  }
  EXPECT_EQ(ReadBytes(saves / "system.dat.bad"), damages[0].system);
  EXPECT_EQ(ReadBytes(saves / "system.dat.bad.1"), damages[1].system);
  EXPECT_EQ(ReadBytes(program / "kestrel.cfg.bad"), damages[0].settings);
  EXPECT_EQ(ReadBytes(program / "kestrel.cfg.bad.1"), damages[1].settings);
}

// Each file the run cannot read or write, and a save folder it cannot make, is named with the
// step that failed and what stands there, in the player's words (never the C library's), and
// what stands there is left as it is.
TEST_F(ReplacedFilesProcess, EachLineNamesTheStepAndWhatStandsThere) {
  ASSERT_FALSE(system_.empty()) << "see " << root_ << "/seed";
  const std::string temporaryWords =
      std::string("its temporary file (the same name + ") + kFileReplaceSuffix + ")";
  struct Case {
    const char* what;
    // Arranges the row; "" when it can, else why it is skipped here.
    std::function<std::string(const Row&)> arrange;
    bool dropRoot;
    std::vector<std::string> lines;  // each found on exactly one line
    std::function<void(const Row&)> check;
  };
  auto mountReadOnly = [](const fs::path& folder, bool bind) -> std::string {
    if (!AsRoot()) return "a read-only file system needs root to mount one";
    const bool mounted =
        bind ? mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                   mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                         nullptr) == 0
             : mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=1m") == 0;
    if (!mounted) {
      umount2(folder.c_str(), MNT_DETACH);
      return "mount is refused here";
    }
    return "";
  };
  const std::string fifoWords = "a device, pipe or socket stands where a file must be";
  const Case cases[] = {
      {"a folder at the save's temporary name",
       [](const Row& r) {
         fs::create_directory(r.saves / (std::string("save001.dat") + kFileReplaceSuffix));
         return std::string();
       },
       false,
       {"save001.dat could not be saved: " + temporaryWords +
        " could not be created (a folder stands where a file must be)"},
       [](const Row& r) {
         EXPECT_TRUE(fs::is_directory(r.saves / (std::string("save001.dat") + kFileReplaceSuffix)));
       }},
      {"a save a link loop",
       [](const Row& r) {
         fs::create_symlink("loop.dat", r.saves / "save001.dat");
         fs::create_symlink("save001.dat", r.saves / "loop.dat");
         return std::string();
       },
       false,
       {"save001.dat could not be saved: the place it must be written cannot be reached (a chain "
        "of symbolic links that never ends)"},
       [](const Row& r) { EXPECT_EQ(fs::read_symlink(r.saves / "save001.dat"), "loop.dat"); }},
      {"a save a FIFO",
       [](const Row& r) {
         return mkfifo((r.saves / "save001.dat").c_str(), 0666) == 0 ? "" : "no FIFO here";
       },
       false,
       {"save001.dat could not be saved: " + fifoWords + ", and it is left as it is"},
       [](const Row& r) {
         EXPECT_EQ(fs::symlink_status(r.saves / "save001.dat").type(), fs::file_type::fifo);
       }},
      {"kestrel.cfg a link to a FIFO",
       [](const Row& r) {
         fs::remove(r.program / "kestrel.cfg");
         fs::create_symlink(r.elsewhere / "fifo", r.program / "kestrel.cfg");
         return mkfifo((r.elsewhere / "fifo").c_str(), 0666) == 0 ? "" : "no FIFO here";
       },
       false,
       {"kestrel.cfg cannot be read (" + fifoWords + "): playing with the default settings"},
       [](const Row& r) {
         EXPECT_EQ(fs::symlink_status(r.elsewhere / "fifo").type(), fs::file_type::fifo);
       }},
      {"kestrel.cfg a link to a device",
       [](const Row& r) {
         fs::remove(r.program / "kestrel.cfg");
         fs::create_symlink("/dev/null", r.program / "kestrel.cfg");
         return std::string();
       },
       false,
       {"kestrel.cfg cannot be read (" + fifoWords + "): playing with the default settings"},
       [](const Row& r) { EXPECT_TRUE(fs::is_symlink(r.program / "kestrel.cfg")); }},
      {"system.dat a link to a folder",
       [](const Row& r) {
         fs::remove(r.saves / "system.dat");
         fs::create_directory(r.elsewhere / "progress");
         fs::create_symlink(r.elsewhere / "progress", r.saves / "system.dat");
         return std::string();
       },
       false,
       {"system.dat cannot be read (a folder stands where a file must be): the game starts "
        "without its progress"},
       [](const Row& r) { EXPECT_TRUE(fs::is_directory(r.elsewhere / "progress")); }},
      {"the save folder on a read-only disk",
       [&](const Row& r) {
         fs::remove_all(r.saves);
         fs::create_directories(r.saves);
         return mountReadOnly(r.saves, false);
       },
       false,
       {"save001.dat could not be saved: " + temporaryWords +
            " could not be created (the disk that holds it is mounted read-only)",
        "system.dat could not be written: " + temporaryWords +
            " could not be created (the disk that holds it is mounted read-only)"},
       nullptr},
      {"no save folder, and the data folder on a read-only disk",
       [&](const Row& r) {
         fs::remove_all(r.saves);
         return mountReadOnly(r.program / "data", true);
       },
       false,
       {"save could not be made (the disk that holds it is mounted read-only): no save and no "
        "progress can be written until it can",
        // The save names why its folder is missing, not only that it is.
        "save001.dat could not be saved: the save folder could not be made (the disk that holds "
        "it is mounted read-only)"},
       [](const Row& r) { EXPECT_FALSE(fs::exists(r.saves)); }},
      {"no save folder, and the data folder refuses it",
       [&](const Row& r) {
         if (AsRoot() && !CanDropRoot()) return std::string("the player cannot run as nobody");
         fs::remove_all(r.saves);
         fs::permissions(r.program / "data", fs::perms::owner_read | fs::perms::owner_exec |
                                                 fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
         return std::string();
       },
       true,
       {"save could not be made (permission denied): no save and no progress can be written "
        "until it can",
        "save001.dat could not be saved: the save folder could not be made (permission denied)"},
       [](const Row& r) { EXPECT_FALSE(fs::exists(r.saves)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "cause-" + std::to_string(&c - cases);
    const Row row = NewRow(name);
    std::ofstream(row.program / "kestrel.cfg", std::ios::binary) << kUserSettings;
    WriteFile(row.saves / "system.dat", system_);
    const std::string skipped = c.arrange(row);
    if (!skipped.empty()) {
      std::cout << "skipped: " << c.what << ": " << skipped << "\n";
      continue;
    }
    const int exit = Run(name, row.program.string(), c.dropRoot);
    umount2((row.program / "data").c_str(), MNT_DETACH);
    umount2(row.saves.c_str(), MNT_DETACH);
    fs::permissions(row.program / "data", fs::perms::all);
    EXPECT_EQ(exit, 0) << Errors(name);
    const std::string errors = Errors(name);
    for (const std::string& line : c.lines) {
      EXPECT_EQ(LinesWith(line, name).size(), 1u) << line << " in:\n" << errors;
    }
    ExpectNoLibraryWords(errors);
    if (c.check) c.check(row);
  }
}

}  // namespace
