// The files a user would hate to lose (kestrel.cfg, system.dat, the saves) when they cannot be
// read or written, or are kept as symbolic links: the sample game converted by convKestrel and
// played headless by kestrelce5, which saves into slot 0 through the save page and is closed.
// Each row runs the player as a real process, as a user without root's rights (so that a file's
// mode refuses its reading as it would for anyone), and checks the files after it and what the
// player said about them on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_replace.h"
#include "player/game/read_lists.h"
#include "player/game/system_data.h"
#include "player_rows_support.h"
#include "process_shot.h"
#include "screen_test_support.h"
#include "tests/sample_data_set.h"

namespace {

namespace fs = std::filesystem;
using game_test::Bytes;
using game_test::ReadBytes;
using game_test::WriteFile;
using player_rows::kNobody;
using player_rows::Row;
using player_rows::SaveIntoSlot0;
using process_shot::Shell;
using process_shot::Shot;

// The settings of the user, as the user kept them.
const std::string kUserSettings =
    "[MUSIC_CONFIG]\r\nMASTER_VOL=55\r\n[MESSAGE_CONFIG]\r\nMESSAGE_SPEED=3\r\n"
    "[KEY_CONFIG]\r\nKEY_D=44\r\n";

// Marks a file as written long ago: a file the run replaces is newer.
void Age(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
}
bool Replaced(const fs::path& path) {
  std::error_code error;
  return fs::last_write_time(path, error) >
         fs::file_time_type::clock::now() - std::chrono::hours(24);
}

// system.dat with one more unlocked picture: progress a row's run could never make itself, so
// that a run which wrote its own progress over the file is seen.
Bytes WithPictureUnlocked(Bytes file, const std::string& picture) {
  constexpr std::size_t kLists = 105476;
  auto get32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                      static_cast<std::uint32_t>(file[at + 3]) << 24);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const std::uint32_t total = get32(kLists + 4);
  put32(kLists, get32(kLists) + 1);
  put32(kLists + 4, total + static_cast<std::uint32_t>(picture.size()) + 1);
  const auto at = file.begin() + static_cast<std::ptrdiff_t>(kLists + 8 + total);
  file.insert(
      file.insert(at, picture.begin(), picture.end()) + static_cast<std::ptrdiff_t>(picture.size()),
      0);
  return file;
}

// Whether the file holds exactly `bytes` (without printing the whole file when it does not).
bool Holds(const fs::path& file, const Bytes& bytes) { return ReadBytes(file) == bytes; }

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A save's date field (8..27).
std::string SaveDate(const Bytes& save) {
  return save.size() < 28 ? "" : std::string(reinterpret_cast<const char*>(save.data()) + 8);
}

class SaveFilesProcess : public player_rows::PlayerRowsTest<SaveFilesProcess> {
 protected:
  static void SetUpTestSuite() {
    PrepareRows("save-files");
    if (HasFatalFailure()) return;
    // The files of a first run: a save in slot 0 and system.dat, as every row starts with them.
    // The save is dated long ago, so that a save made by a row can be told from it.
    const std::string seed = NewProgram("seed");
    std::ofstream(seed + "/kestrel.cfg", std::ios::binary) << kUserSettings;
    ASSERT_EQ(Run("seed", seed, SaveIntoSlot0(), 1010, 0, false), 0);
    oldSave_ = ReadBytes(seed + "/data/save/save001.dat");
    // The limits of the rows fall between the two: a save is larger than 40 KiB, smaller than
    // 60 KiB, and system.dat larger than that.
    ASSERT_GT(oldSave_.size(), 40u * 1024);
    ASSERT_LT(oldSave_.size(), 60u * 1024);
    std::memcpy(oldSave_.data() + 8, "2000-01-01 00:00:00", 20);
    system_ = WithPictureUnlocked(ReadBytes(seed + "/data/save/system.dat"), "ev_kept_01");
    ASSERT_GT(system_.size(), 100u * 1024);
    auto lists = std::make_unique<CReadLists>();
    std::vector<std::int16_t> globals(kGlobalVariableCount);
    ASSERT_EQ(ParseSystemData(system_.data(), static_cast<std::uint32_t>(system_.size()),
                              globals.data(), lists.get()),
              SystemDataFailure::kNone);
  }
  // Runs kestrelce5 on `program` with an input script; its standard error goes to player.err.
  // The exit code.
  // `fileSizeLimit`: the largest file the player may write, in bytes (0: no limit).
  static int Run(const std::string& name, const std::string& program, const std::string& input,
                 int frames, std::uint32_t fileSizeLimit, bool dropRoot = true) {
    const std::string run = root_ + "/" + name;
    fs::create_directories(run + "/shots");
    std::ofstream(run + "/input.txt") << input;
    OpenFolders(run);
    const std::string user = dropRoot && AsRoot() ? DropRoot() : "";
    const std::string limit =
        fileSizeLimit != 0 ? "prlimit --fsize=" + std::to_string(fileSizeLimit) + " " : "";
    return RunPlayer(name, program, frames, limit + user);
  }
  // The lines of the player's standard error that hold `name`.
  static int LinesNaming(const std::string& name, const std::string& run) {
    std::ifstream in(root_ + "/" + run + "/player.err");
    int count = 0;
    for (std::string line; std::getline(in, line);) {
      count += line.find(name) != std::string::npos ? 1 : 0;
    }
    return count;
  }
  // Makes a file readable by nobody but the user the rows run as may write it, as a file of
  // mode 0200 or 000 belonging to that user is.
  static void Unreadable(const fs::path& file, fs::perms mode) {
    if (AsRoot() && chown(file.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << file;
    fs::permissions(file, mode);
  }

  static Bytes oldSave_;
  static Bytes system_;
};
Bytes SaveFilesProcess::oldSave_;
Bytes SaveFilesProcess::system_;

TEST_F(SaveFilesProcess, UnreadableUnwritableAndLinkedFilesAreKeptOrWrittenThroughTheirLinks) {
  ASSERT_FALSE(oldSave_.empty()) << "see " << root_ << "/seed";
  if (AsRoot() && !CanDropRoot()) {
    GTEST_SKIP() << "run as root, and the player cannot be run as nobody through setpriv here: no "
                    "way to run it without root's rights";
  }
  const std::string userSettings = kUserSettings;
  const Bytes damagedSettings = [] {
    Bytes b(kUserSettings.begin(), kUserSettings.end());
    b.insert(b.end(), 64, 0);  // zeros where the disk lost the file's end
    return b;
  }();
  auto savedAnew = [&](const fs::path& file) {
    const Bytes save = ReadBytes(file);
    EXPECT_EQ(std::memcmp(save.data(), "QSN0", 4), 0);
    EXPECT_NE(SaveDate(save), SaveDate(oldSave_)) << file << " holds the old save";
  };
  // Written anew (the run's progress is what it read: the bytes may well be the same).
  auto progressWritten = [&](const fs::path& file) {
    EXPECT_TRUE(Replaced(file)) << file;
    const Bytes written = ReadBytes(file);
    ASSERT_GE(written.size(), 105476u) << file;
    EXPECT_EQ(std::memcmp(written.data(), "QSS0", 4), 0);
  };
  auto settingsWritten = [](const fs::path& file) {
    const std::string text = Text(ReadBytes(file));
    EXPECT_NE(text.find("MASTER_VOL=55\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("KEY_D=44\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MUSIC_VOL=100\r\n"), std::string::npos) << "not written: " << text;
  };

  struct Case {
    const char* what;
    std::function<void(const Row&)> arrange;
    std::uint32_t fileSizeLimit;
    std::vector<std::string> named;  // the files the player's standard error names, once each
    std::function<void(const Row&)> check;
  };
  const Case cases[] = {
      {"kestrel.cfg of mode 0200",
       [&](const Row& r) { Unreadable(r.program / "kestrel.cfg", fs::perms::owner_write); },
       0,
       {"kestrel.cfg"},
       [&](const Row& r) {
         EXPECT_EQ(Text(ReadBytes(r.program / "kestrel.cfg")), userSettings);
         EXPECT_FALSE(fs::exists(r.program / "kestrel.cfg.bad"));
         savedAnew(r.saves / "save001.dat");
       }},
      {"kestrel.cfg of mode 000",
       [&](const Row& r) { Unreadable(r.program / "kestrel.cfg", fs::perms::none); },
       0,
       {"kestrel.cfg"},
       [&](const Row& r) { EXPECT_EQ(Text(ReadBytes(r.program / "kestrel.cfg")), userSettings); }},
      {"kestrel.cfg read but no settings text",
       [&](const Row& r) { WriteFile(r.program / "kestrel.cfg", damagedSettings); },
       0,
       {"kestrel.cfg"},
       [&](const Row& r) {
         EXPECT_TRUE(Holds(r.program / "kestrel.cfg.bad", damagedSettings))
             << r.program / "kestrel.cfg.bad";
         const std::string text = Text(ReadBytes(r.program / "kestrel.cfg"));
         EXPECT_NE(text.find("MASTER_VOL=100\r\n"), std::string::npos) << "the defaults: " << text;
       }},
      {"system.dat of mode 0200",
       [&](const Row& r) { Unreadable(r.saves / "system.dat", fs::perms::owner_write); },
       0,
       {"system.dat"},
       [&](const Row& r) {
         EXPECT_TRUE(Holds(r.saves / "system.dat", system_)) << r.saves / "system.dat";
         EXPECT_FALSE(fs::exists(r.saves / "system.dat.bad"));
         savedAnew(r.saves / "save001.dat");
         settingsWritten(r.program / "kestrel.cfg");
       }},
      {"the save folder a plain file",
       [&](const Row& r) {
         fs::remove_all(r.saves);
         WriteFile(r.saves, Bytes(100, 0x5A));
       },
       0,
       {"save001.dat", "system.dat"},
       [&](const Row& r) {
         EXPECT_TRUE(Holds(r.saves, Bytes(100, 0x5A))) << r.saves;
         settingsWritten(r.program / "kestrel.cfg");
       }},
      {"a full disk (a 40 KiB file-size limit)",
       nullptr,
       40 * 1024,
       {"save001.dat", "system.dat"},
       [&](const Row& r) {
         EXPECT_TRUE(Holds(r.saves / "save001.dat", oldSave_)) << r.saves / "save001.dat";
         EXPECT_TRUE(Holds(r.saves / "system.dat", system_)) << r.saves / "system.dat";
       }},
      {"room for a save, not for system.dat (60 KiB)",
       nullptr,
       60 * 1024,
       {"system.dat"},
       [&](const Row& r) {
         savedAnew(r.saves / "save001.dat");
         EXPECT_TRUE(Holds(r.saves / "system.dat", system_)) << r.saves / "system.dat";
       }},
      {"system.dat a link",
       [&](const Row& r) {
         fs::remove(r.saves / "system.dat");
         WriteFile(r.elsewhere / "progress.dat", system_);
         Age(r.elsewhere / "progress.dat");
         fs::create_symlink("../../../elsewhere/progress.dat", r.saves / "system.dat");
       },
       0,
       {},
       [&](const Row& r) {
         EXPECT_TRUE(fs::is_symlink(r.saves / "system.dat"));
         progressWritten(r.elsewhere / "progress.dat");
       }},
      {"system.dat a link to a file not made yet",
       [&](const Row& r) {
         fs::remove(r.saves / "system.dat");
         fs::create_symlink(r.elsewhere / "progress.dat", r.saves / "system.dat");
       },
       0,
       {},
       [&](const Row& r) {
         EXPECT_TRUE(fs::is_symlink(r.saves / "system.dat"));
         progressWritten(r.elsewhere / "progress.dat");
       }},
      {"system.dat a link into a folder that is gone",
       [&](const Row& r) {
         fs::remove(r.saves / "system.dat");
         fs::create_symlink("../../../gone/progress.dat", r.saves / "system.dat");
       },
       0,
       {"system.dat"},
       [&](const Row& r) {
         EXPECT_EQ(fs::read_symlink(r.saves / "system.dat"), "../../../gone/progress.dat");
         EXPECT_FALSE(fs::exists(r.program.parent_path() / "gone"));
         savedAnew(r.saves / "save001.dat");
       }},
      {"kestrel.cfg a link",
       [&](const Row& r) {
         fs::remove(r.program / "kestrel.cfg");
         std::ofstream(r.elsewhere / "settings.cfg", std::ios::binary) << kUserSettings;
         fs::create_symlink("../elsewhere/settings.cfg", r.program / "kestrel.cfg");
       },
       0,
       {},
       [&](const Row& r) {
         EXPECT_TRUE(fs::is_symlink(r.program / "kestrel.cfg"));
         settingsWritten(r.elsewhere / "settings.cfg");
       }},
      {"kestrel.cfg a link beside a user's file of the temporary's old name",
       [&](const Row& r) {
         fs::remove(r.program / "kestrel.cfg");
         std::ofstream(r.elsewhere / "kestrel.ini", std::ios::binary) << kUserSettings;
         std::ofstream(r.elsewhere / "kestrel.ini.new", std::ios::binary) << "the user's own";
         fs::create_symlink("../elsewhere/kestrel.ini", r.program / "kestrel.cfg");
       },
       0,
       {},
       [&](const Row& r) {
         EXPECT_EQ(Text(ReadBytes(r.elsewhere / "kestrel.ini.new")), "the user's own");
         settingsWritten(r.elsewhere / "kestrel.ini");
       }},
      {"a save a link",
       [&](const Row& r) {
         fs::remove(r.saves / "save001.dat");
         WriteFile(r.elsewhere / "slot1.dat", oldSave_);
         fs::create_symlink(r.elsewhere / "slot1.dat", r.saves / "save001.dat");
       },
       0,
       {},
       [&](const Row& r) {
         EXPECT_TRUE(fs::is_symlink(r.saves / "save001.dat"));
         savedAnew(r.elsewhere / "slot1.dat");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("row-") + std::to_string(&c - cases);
    const Row row = NewRow(name);
    std::ofstream(row.program / "kestrel.cfg", std::ios::binary) << kUserSettings;
    WriteFile(row.saves / "save001.dat", oldSave_);
    WriteFile(row.saves / "system.dat", system_);
    if (c.arrange) c.arrange(row);

    EXPECT_EQ(Run(name, row.program.string(), SaveIntoSlot0(), 1010, c.fileSizeLimit), 0)
        << "see " << root_ << "/" << name;
    c.check(row);
    for (const char* file : {"kestrel.cfg", "system.dat", "save001.dat"}) {
      const bool named = std::find(c.named.begin(), c.named.end(), file) != c.named.end();
      EXPECT_EQ(LinesNaming(file, name), named ? 1 : 0) << file << " in:\n" << Errors(name);
    }
    for (const fs::path& folder : {row.saves, row.program, row.elsewhere}) {
      if (!fs::is_directory(folder)) continue;
      for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_FALSE(entry.path().string().ends_with(kFileReplaceSuffix)) << entry.path();
      }
    }
  }
}

// A save that cannot be written: the note over the save page (kept as a screenshot for a person
// to see), and the row still showing the old save once it is closed.
TEST_F(SaveFilesProcess, AFailedSaveShowsTheNoteAndTheRowKeepsTheOldSave) {
  ASSERT_FALSE(oldSave_.empty()) << "see " << root_ << "/seed";
  const fs::path program = NewProgram("note");
  WriteFile(program / "data" / "save" / "save001.dat", oldSave_);
  // A folder where the save's temporary file would go: the write is refused (and the player's
  // clean-up of leftovers at start-up leaves folders alone).
  fs::create_directory(program / "data" / "save" /
                       (std::string("save001.dat") + kFileReplaceSuffix));
  std::string input = SaveIntoSlot0(false, true);
  input += "975 shot\n";
  input += "985 tap 100 100\n";  // any tap closes the note
  input += "995 shot\n";
  ASSERT_EQ(Run("note", program.string(), input, 1000, 0, false), 0) << "see " << root_ << "/note";
  const std::string kept = std::string(KESTREL_BINARY_DIR) + "/tests/player/game/screens/shots";
  fs::create_directories(kept);
  auto shot = [&](int frame, const std::string& keep) {
    char name[32];
    std::snprintf(name, sizeof name, "/shots/frame_%06d.png", frame);
    return process_shot::ReadKeptShot(root_ + "/note" + name, kept, keep);
  };
  const Shot before = shot(915, "");
  const Shot note = shot(975, "save_failed_note");
  const Shot after = shot(995, "save_page_after_a_failed_save");
  // The note: white text in the question's frame, where the yes and no buttons are not.
  EXPECT_GT(note.WhiteIn(284, 290, 232, 24), 40);
  EXPECT_GT(note.Differs(276, 236, 248, 128, before, 276, 236), 0.15);
  // Closed: the page as before the save, row 2 with the old save's picture, date and title.
  const int row2 = 97 + 85 * 2;
  EXPECT_LT(after.Differs(444, row2, 288, 72, before, 444, row2), 0.01);
  EXPECT_GT(after.WhiteIn(518, row2 + 40, 200, 24), 10);
  EXPECT_LT(after.Differs(276, 236, 248, 128, before, 276, 236), 0.01) << "the note is gone";
  EXPECT_TRUE(Holds(program / "data" / "save" / "save001.dat", oldSave_))
      << program / "data" / "save" / "save001.dat";
  EXPECT_EQ(LinesNaming("save001.dat", "note"), 1) << Errors("note");
}

// What a link leads to that is no plain file (a device, a FIFO, a folder) is never written over,
// by a save, by system.dat or by kestrel.cfg, and not by root either: the write fails as a
// refused one does, the file is named once, and the link and what it leads to stay as they were.
TEST_F(SaveFilesProcess, ALinkToWhatIsNoFileIsNeverWrittenOver) {
  ASSERT_FALSE(oldSave_.empty()) << "see " << root_ << "/seed";
  struct Kind {
    const char* what;
    std::function<bool(const fs::path&)> make;  // false: this host does not allow it
  };
  const Kind kinds[] = {
      {"a character device",
       [](const fs::path& p) { return Shell("mknod " + p.string() + " c 1 3 2>/dev/null") == 0; }},
      {"a FIFO", [](const fs::path& p) { return Shell("mkfifo " + p.string()) == 0; }},
      {"a folder", [](const fs::path& p) { return fs::create_directory(p); }},
  };
  const char* const files[] = {"save001.dat", "system.dat", "kestrel.cfg"};
  int row = 0;
  for (const Kind& kind : kinds) {
    for (const char* file : files) {
      SCOPED_TRACE(std::string(file) + " a link to " + kind.what);
      const std::string name = "node-" + std::to_string(row++);
      const fs::path program = NewProgram(name);
      const fs::path saves = program / "data" / "save";
      const fs::path elsewhere = program.parent_path() / "elsewhere";
      fs::create_directories(elsewhere);
      std::ofstream(program / "kestrel.cfg", std::ios::binary) << kUserSettings;
      WriteFile(saves / "save001.dat", oldSave_);
      WriteFile(saves / "system.dat", system_);
      const fs::path link = (std::string(file) == "kestrel.cfg" ? program : saves) / file;
      const fs::path node = elsewhere / "node";
      fs::remove(link);
      if (!kind.make(node)) {
        std::cout << "skipped: " << kind.what << " cannot be made here\n";
        continue;
      }
      struct stat before {};
      ASSERT_EQ(lstat(node.c_str(), &before), 0);
      fs::create_symlink(node, link);

      EXPECT_EQ(Run(name, program.string(), SaveIntoSlot0(), 1010, 0, false), 0)
          << "see " << root_ << "/" << name;
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_EQ(fs::read_symlink(link), node);
      struct stat after {};
      ASSERT_EQ(lstat(node.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_rdev, before.st_rdev);
      for (const char* other : files) {
        EXPECT_EQ(LinesNaming(other, name), other == file ? 1 : 0) << other << " in:\n"
                                                                   << Errors(name);
      }
      for (const fs::path& folder : {saves, program, elsewhere}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
          EXPECT_FALSE(entry.path().string().ends_with(kFileReplaceSuffix)) << entry.path();
        }
      }
    }
  }
}

// A damaged system.dat is named once, with what is wrong and where the damaged file is kept; when
// no copy can be kept (a folder stands at its name), the file is left byte for byte as it was.
// The same for a kestrel.cfg that holds NUL bytes.
TEST_F(SaveFilesProcess, ADamagedFileIsNamedAndKeptOrLeftAsItIs) {
  ASSERT_FALSE(oldSave_.empty()) << "see " << root_ << "/seed";
  constexpr std::size_t kLists = 105476;
  const Bytes hugeCount = [&] {
    Bytes b = system_;
    for (int i = 0; i < 4; ++i) b[kLists + i] = 0xFF;
    return b;
  }();
  const Bytes settingsWithNuls = [] {
    Bytes b(kUserSettings.begin(), kUserSettings.end());
    b.insert(b.end(), 64, 0);
    return b;
  }();
  struct Case {
    const char* what;
    const char* file;  // under the program folder
    Bytes bytes;
  };
  const Case cases[] = {
      {"system.dat cut to nothing", "data/save/system.dat", {}},
      {"system.dat cut to 7 bytes", "data/save/system.dat",
       Bytes(system_.begin(), system_.begin() + 7)},
      {"system.dat cut to 100 bytes", "data/save/system.dat",
       Bytes(system_.begin(), system_.begin() + 100)},
      {"system.dat zeroed", "data/save/system.dat", Bytes(system_.size(), 0)},
      {"system.dat with a huge list count", "data/save/system.dat", hugeCount},
      {"kestrel.cfg with NUL bytes", "kestrel.cfg", settingsWithNuls},
  };
  int row = 0;
  for (const Case& c : cases) {
    for (const bool copyImpossible : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (copyImpossible ? ", no copy possible" : ""));
      const std::string name = "damaged-" + std::to_string(row++);
      const fs::path program = NewProgram(name);
      std::ofstream(program / "kestrel.cfg", std::ios::binary) << kUserSettings;
      const fs::path file = program / c.file;
      const fs::path copy = file.string() + ".bad";
      // A folder where the copy's temporary file must go: no copy can be made (a folder at the
      // copy's own name only makes it take the next free name).
      const fs::path copyTemporary = copy.string() + kFileReplaceSuffix;
      WriteFile(file, c.bytes);
      Age(file);
      if (copyImpossible) fs::create_directory(copyTemporary);

      EXPECT_EQ(Run(name, program.string(), "", 60, 0, false), 0) << "see " << root_ << "/" << name;
      const std::string errors = Errors(name);
      EXPECT_EQ(LinesNaming(file.filename().string(), name), 1) << errors;
      EXPECT_NE(errors.find(copy.string()), std::string::npos) << errors;
      if (file.filename() == "system.dat") {
        EXPECT_NE(errors.find("system.dat is damaged ("), std::string::npos) << "what is wrong";
      }
      if (copyImpossible) {
        EXPECT_TRUE(Holds(file, c.bytes)) << file;
        EXPECT_FALSE(Replaced(file)) << file;
        EXPECT_TRUE(fs::is_directory(copyTemporary));
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_NE(errors.find("no copy could be kept"), std::string::npos) << errors;
      } else {
        EXPECT_TRUE(Holds(copy, c.bytes)) << copy;
        EXPECT_TRUE(Replaced(file)) << file << " is written anew at the end";
      }
    }
  }
}

// A failed write names what is really wrong: a chain of links without end, a folder where a file
// must be, a file where a folder must be, a file-size limit.
TEST_F(SaveFilesProcess, AFailedWriteNamesItsRealCause) {
  ASSERT_FALSE(oldSave_.empty()) << "see " << root_ << "/seed";
  auto loop = [](const fs::path& at) {
    fs::remove_all(at);
    fs::create_symlink(at.filename().string() + "-back", at);
    fs::create_symlink(at.filename(), at.string() + "-back");
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path& program)> arrange;
    std::uint32_t fileSizeLimit;
    const char* file;   // the file whose line is checked
    const char* cause;  // in that line
  };
  const char* const kLoop = "(a chain of symbolic links that never ends)";
  const Case cases[] = {
      {"a save a link loop", [&](const fs::path& p) { loop(p / "data/save/save001.dat"); }, 0,
       "save001.dat", kLoop},
      {"system.dat a link loop", [&](const fs::path& p) { loop(p / "data/save/system.dat"); }, 0,
       "system.dat", kLoop},
      {"kestrel.cfg a link loop", [&](const fs::path& p) { loop(p / "kestrel.cfg"); }, 0,
       "kestrel.cfg", kLoop},
      {"the save folder a link loop", [&](const fs::path& p) { loop(p / "data/save"); }, 0,
       "save001.dat", kLoop},
      {"a save a link to a folder",
       [](const fs::path& p) {
         fs::remove(p / "data/save/save001.dat");
         fs::create_directory(p / "slot");
         fs::create_symlink(p / "slot", p / "data/save/save001.dat");
       },
       0, "save001.dat", "a folder stands where a file must be, and it is left as it is"},
      {"the save folder a plain file",
       [](const fs::path& p) {
         fs::remove_all(p / "data/save");
         WriteFile(p / "data/save", Bytes(100, 0x5A));
       },
       0, "save001.dat", "(a file stands where a folder must be)"},
      {"a file-size limit", nullptr, 40 * 1024, "save001.dat",
       "(the file is larger than the process's file-size limit allows)"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "cause-" + std::to_string(row++);
    const fs::path program = NewProgram(name);
    std::ofstream(program / "kestrel.cfg", std::ios::binary) << kUserSettings;
    WriteFile(program / "data/save/save001.dat", oldSave_);
    WriteFile(program / "data/save/system.dat", system_);
    if (c.arrange) c.arrange(program);
    EXPECT_EQ(Run(name, program.string(), SaveIntoSlot0(), 1010, c.fileSizeLimit, false), 0)
        << "see " << root_ << "/" << name;
    std::ifstream in(root_ + "/" + name + "/player.err");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.find(c.file) != std::string::npos) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1u) << Errors(name);
    EXPECT_NE(lines[0].find(c.cause), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("code "), std::string::npos) << lines[0];
  }
}

}  // namespace
