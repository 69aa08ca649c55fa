// What the suites share that run a copy of kestrelce5 as a real process on program folders of
// their own (one a row) holding the converted sample game: the input that saves into slot 0, the
// rows' folder and the player's copy, a row's folders, the player's command line and what
// it said on standard error. Each suite keeps its own folder (the base is a template over it).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "process_shot.h"
#include "screen_test_support.h"
#include "tests/sample_data_set.h"

namespace player_rows {

// The user the rows run as when the tests run as root.
inline constexpr int kNobody = 65534;

using process_shot::DoubleTap;

// A new game up to its first scene, the quick option's save page, row 2 (slot 0), icon 0 and
// "yes" at 960; then back to the game, which the frame limit closes. `pageShot`: a shot of the
// save page at 915, before the save.
inline std::string SaveIntoSlot0(bool backToTheGame = true, bool pageShot = false) {
  std::string input = DoubleTap(500, 400, 200);
  input += DoubleTap(520, 400, 178);
  input += DoubleTap(540, 160, 510);
  input += DoubleTap(880, 771, 440);  // the quick option
  input += DoubleTap(900, 660, 118);  // the save page
  if (pageShot) input += "915 shot\n";
  input += DoubleTap(920, 588, 303);  // row 2: slot 0
  input += DoubleTap(940, 108, 220);  // icon 0
  input += DoubleTap(960, 340, 330);  // yes
  if (backToTheGame) {
    input += DoubleTap(980, 290, 548);
    input += DoubleTap(990, 660, 238);
  }
  return input;
}

// The folders of a row.
struct Row {
  std::filesystem::path program;
  std::filesystem::path saves;
  std::filesystem::path elsewhere;  // another folder (another disk, for the user who links there)
};

template <typename Suite>
class PlayerRowsTest : public testing::Test {
 protected:
  static void TearDownTestSuite() {
    if (getenv("KESTREL_KEEP_SCREENS") == nullptr) std::filesystem::remove_all(root_);
  }

  // The rows' folder `folder`, the sample game converted for a 640x480 screen, and the player run
  // from a copy beside the rows: the build's folder may be closed to the user the rows run as (a
  // home folder of mode 0700). A failure is a fatal one of the suite's set-up.
  static void PrepareRows(const std::string& folder) {
    namespace fs = std::filesystem;
    root_ = game_test::TempFolder(folder).string();
    fs::permissions(root_, fs::perms::all);
    const sample_data_set::Kept kept = sample_data_set::Converted({"--screen 640 --encoder mp3"});
    ASSERT_EQ(kept.error, "");
    data_ = kept.out.string();
    fs::create_directories(root_ + "/bin");
    player_ = root_ + "/bin/kestrelce5";
    fs::copy_file(std::string(KESTREL_BINARY_DIR) + "/player/kestrelce5", player_,
                  fs::copy_options::overwrite_existing);
    OpenFolders(root_ + "/bin");
  }

  // A program folder of its own: the data set's files linked (the player only reads them, and
  // replaces what it writes by a rename), its folders open to the user the rows run as.
  static std::string NewProgram(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path program = fs::path(root_) / name / "program";
    fs::remove_all(program.parent_path());
    fs::create_directories(program.parent_path());
    std::error_code linked;
    fs::copy(data_, program, fs::copy_options::recursive | fs::copy_options::create_hard_links,
             linked);
    if (linked) {
      fs::remove_all(program);
      fs::copy(data_, program, fs::copy_options::recursive);
    }
    // What the player writes is the row's own, never a link into the kept data set.
    fs::remove(program / "kestrel.cfg");
    fs::remove_all(program / "data" / "save");
    fs::create_directories(program / "data" / "save");
    OpenFolders(program.parent_path());
    return program.string();
  }
  // A row's program folder, its save folder and another folder beside them, open to the user the
  // rows run as.
  static Row NewRow(const std::string& name) {
    Row row;
    row.program = NewProgram(name);
    row.saves = row.program / "data" / "save";
    row.elsewhere = row.program.parent_path() / "elsewhere";
    std::filesystem::create_directories(row.elsewhere);
    std::filesystem::permissions(row.elsewhere, std::filesystem::perms::all);
    return row;
  }
  static void OpenFolders(const std::filesystem::path& top) {
    namespace fs = std::filesystem;
    fs::permissions(top, fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      std::error_code error;  // a link loop of a row is neither
      if (entry.is_directory(error) && !entry.is_symlink(error)) {
        fs::permissions(entry.path(), fs::perms::all);
      }
    }
  }

  // As root, the rows that need it run as nobody; as anyone else, as themselves (a mode refuses
  // them too).
  static bool AsRoot() { return geteuid() == 0; }
  static std::string DropRoot() {
    return "setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) +
           " --clear-groups ";
  }
  // Whether the player can be run as nobody here (setpriv is there, the copy can be run).
  static bool CanDropRoot() {
    return process_shot::Shell(DropRoot() + player_ + " --help >/dev/null 2>&1") == 0;
  }

  // Runs the player on `program` for `frames` frames, with the row's folder `root_/name` (its
  // input.txt and shots folder made by the caller) as its home and instance; `prefix` goes before
  // the command (a limit, another user). Standard error goes to player.err. The exit code.
  static int RunPlayer(const std::string& name, const std::string& program, int frames,
                       const std::string& prefix) {
    const std::string run = root_ + "/" + name;
    return process_shot::Shell(
        "HOME=" + run + " XDG_CACHE_HOME=" + root_ +
        "/cache KESTREL_DEVICE=headless KESTREL_PROGRAM_DIR=" + program + " KESTREL_INSTANCE=" +
        run + " KESTREL_AUDIO=null KESTREL_SHOTS=" + run + "/shots KESTREL_INPUT=" + run +
        "/input.txt KESTREL_FRAMES=" + std::to_string(frames) + " " + prefix + "timeout 300 " +
        player_ + " >" + run + "/player.log 2>" + run + "/player.err");
  }
  // What the player said on standard error in the row `run`.
  static std::string Errors(const std::string& run) {
    std::ifstream in(root_ + "/" + run + "/player.err");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  inline static std::string root_;
  inline static std::string data_;
  inline static std::string player_;
};

}  // namespace player_rows
