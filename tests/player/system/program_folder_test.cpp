// The program folder and the data folders of kestrel.cfg, as real player processes: a program
// folder the game cannot use ends the start in one line without reading or writing anywhere, the
// longest one it can use plays, and every configured data folder passed over is named with why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "process_runner.h"
#include "tests/command_output.h"
#include "tests/player/game/game_test_support.h"
#include "tests/player/system/small_data_set_suite.h"
#include "tests/sample_data_set.h"

namespace {

namespace fs = std::filesystem;

using command_output::Result;
using command_output::RunShell;
using small_data_set_suite::Quoted;

// Every entry below `folder`, one a line, so that a run that wrote anything there shows.
std::string Listing(const fs::path& folder) {
  std::string names;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return names;
  for (auto entry = fs::recursive_directory_iterator(folder, error);
       !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    names += entry->path().string().substr(folder.string().size()) + "\n";
  }
  return names;
}

// The lines of the player `program` in its output (a sanitizer's report may follow them).
std::vector<std::string> PlayerLines(const std::string& output, const std::string& program) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while ((at = output.find(program + ": ", at)) != std::string::npos) {
    const std::size_t end = output.find('\n', at);
    lines.push_back(output.substr(at, end - at));
    at = end;
  }
  return lines;
}

// `base` followed by folders of 200 'x' and one last folder, together exactly `bytes` long.
fs::path PathOfLength(const fs::path& base, std::size_t bytes) {
  std::string path = base.string();
  while (bytes - path.size() > 201) path += "/" + std::string(200, 'x');
  path += "/" + std::string(bytes - path.size() - 1, 'y');
  return path;
}

// A data set for both screens, made once and copied where a case needs one: the archives are
// written through the platform, which takes their paths byte by byte, so never into a folder
// whose name is not ASCII.
class ProgramFolders : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    small_data_set_suite::MakeSuiteFolder("kestrel-folders-", &root_, &dataSet_);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  // A fresh folder `folder` holding a copy of the data set.
  static void CopyDataSet(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(dataSet_, folder, fs::copy_options::recursive);
  }

  // Runs `program` headless in the current folder `current`, with `environment` (given to `env`).
  static Result Run(const fs::path& current, const std::string& environment,
                    const std::string& program, const std::string& frames = "60") {
    return RunShell("cd " + Quoted(current) + " && env " + environment +
                    " KESTREL_DEVICE=headless KESTREL_AUDIO=null KESTREL_FRAMES=" + frames +
                    " KESTREL_INSTANCE=" + Quoted(root_ / "instance") + " timeout 60 " + program);
  }

  static fs::path root_;
  static fs::path dataSet_;
};
fs::path ProgramFolders::root_;
fs::path ProgramFolders::dataSet_;

TEST_F(ProgramFolders, AFolderTheGameCannotUseIsRefusedInOneLineAndNothingIsWritten) {
  const std::string player = shell_test::PlayerProgram("kestrelce5");
  struct Case {
    const char* what;
    std::function<fs::path()> folder;  // made (with a data set) or put in the way by the case
    bool ownFolder;                    // the program runs from a copy there, else it is named by
                                       // KESTREL_PROGRAM_DIR
    std::string says;                  // the line, before the folder's path
  };
  const std::string shiftJis =
      "kestrelce5: program folder cannot be written in Shift-JIS (the game's code page): ";
  const auto withDataSet = [](fs::path folder) {
    return [folder] {
      CopyDataSet(folder);
      return folder;
    };
  };
  const Case cases[] = {
      {"a name with u-umlaut", withDataSet(root_ / "home" / "m\xC3\xBCller" / "kestrel"), false,
       shiftJis},
      {"a name with e-acute", withDataSet(root_ / "caf\xC3\xA9"), false, shiftJis},
      // The executable's own folder is the program folder when no setting names another.
      {"the program's own folder named with u-umlaut", withDataSet(root_ / "gr\xC3\xBCn"), true,
       shiftJis},
      {"a path of 1,100 bytes", withDataSet(PathOfLength(root_, 1100)), false,
       "kestrelce5: program folder too long: 1100 bytes in Shift-JIS, the player holds at most "
       "1023: "},
      {"a path one byte over the limit", withDataSet(PathOfLength(root_, 1024)), false,
       "kestrelce5: program folder too long: 1024 bytes in Shift-JIS, the player holds at most "
       "1023: "},
      {"a path of 1,100 bytes as the program's own folder", withDataSet(PathOfLength(root_, 1100)),
       true,
       "kestrelce5: program folder too long: 1100 bytes in Shift-JIS, the player holds at most "
       "1023: "},
      {"a plain file",
       [] {
         std::ofstream(root_ / "plain") << "not a folder";
         return root_ / "plain";
       },
       false, "kestrelce5: program folder cannot be used (a file stands where a folder must be): "},
      {"a link that leads to itself",
       [] {
         fs::remove(root_ / "loop");
         fs::create_symlink(root_ / "loop", root_ / "loop");
         return root_ / "loop";
       },
       false,
       "kestrelce5: program folder cannot be used (a chain of symbolic links that never ends): "},
  };
  // A current folder holding a data set: a player that fell back to it would play it and write
  // its settings and saves there.
  const fs::path current = root_ / "current";
  CopyDataSet(current);
  const std::string before = Listing(current);
  for (const Case& c : cases) {
    const fs::path folder = c.folder();
    std::string environment = "KESTREL_PROGRAM_DIR=" + Quoted(folder);
    std::string program = player;
    if (c.ownFolder) {
      environment = "-u KESTREL_PROGRAM_DIR";
      program = (folder / "kestrelce5").string();
      fs::copy_file(player, program, fs::copy_options::overwrite_existing);
      program = Quoted(program);
    }
    const std::string folderBefore = Listing(folder);
    const Result r = Run(current, environment, program);
    EXPECT_EQ(r.status, 2) << c.what << "\n" << r.output;
    const std::vector<std::string> lines = PlayerLines(r.output, "kestrelce5");
    ASSERT_EQ(lines.size(), 1u) << c.what << "\n" << r.output;
    EXPECT_EQ(lines[0], c.says + folder.string()) << c.what;
    EXPECT_EQ(Listing(current), before) << c.what;
    EXPECT_EQ(Listing(folder), folderBefore) << c.what;
  }
  EXPECT_FALSE(fs::exists(current / "kestrel.cfg"));
  EXPECT_FALSE(fs::exists(current / "data" / "save"));
}

// The converter writes a data set into a folder of up to 1023 bytes; the player plays it there
// and keeps its settings and progress beside it. Japanese names and blanks are names the game
// can hold.
TEST_F(ProgramFolders, TheLongestFolderAndJapaneseNamesPlayAndKeepTheirFiles) {
  const fs::path current = root_ / "current-plays";
  fs::create_directories(current);
  const fs::path folders[] = {
      PathOfLength(root_, 1023),
      root_ / "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 folder",  // "ゲーム folder"
  };
  for (const fs::path& folder : folders) {
    CopyDataSet(folder);
    for (const char* program : {"kestrelce5", "kestrelce30"}) {
      fs::remove_all(folder / "data" / "save");
      fs::remove(folder / "kestrel.cfg");
      const Result r =
          Run(current, "KESTREL_PROGRAM_DIR=" + Quoted(folder), shell_test::PlayerProgram(program));
      EXPECT_EQ(r.status, 0) << program << " in " << folder << "\n" << r.output;
      EXPECT_TRUE(PlayerLines(r.output, program).empty()) << program << "\n" << r.output;
      EXPECT_TRUE(fs::is_regular_file(folder / "kestrel.cfg")) << program << " in " << folder;
      EXPECT_TRUE(fs::is_regular_file(folder / "data" / "save" / "system.dat"))
          << program << " in " << folder;
    }
  }
  EXPECT_TRUE(fs::is_empty(current)) << Listing(current);
}

// A save made from the menu in the longest program folder goes into its save folder, the deepest
// paths the player writes.
TEST_F(ProgramFolders, ASaveFromTheMenuInTheLongestFolderIsKeptThere) {
  const sample_data_set::Kept kept = sample_data_set::Converted({"--screen 640 --encoder mp3"});
  ASSERT_EQ(kept.error, "");
  const fs::path folder = PathOfLength(root_ / "saves", 1023);
  ASSERT_EQ(sample_data_set::CopyFolder(kept.out, folder), "");
  // The fastest text, and START opens the menu.
  std::ofstream(folder / "kestrel.cfg", std::ios::binary)
      << "[SYSTEM_CONFIG]\r\nSACRA_MODE=0\r\nKEY_CEN_CTRL=1\r\n[MESSAGE_CONFIG]\r\nMESSAGE_SPEED="
         "0\r\n";
  // A new game from the title to the story's first message; the menu's save into slot 2, then
  // its quit.
  const fs::path input = root_ / "saves" / "input.txt";
  std::ofstream(input) << "500 tap 320 160\n504 tap 320 160\n518 tap 320 142\n522 tap 320 142\n"
                          "538 tap 128 408\n542 tap 128 408\n"
                          "906 press start\n908 press down\n910 press down\n912 press right\n"
                          "914 press down\n916 press down\n918 press down\n920 press c\n"
                          "944 press start\n946 press up\n948 press c\n";
  const fs::path current = root_ / "current-saves";
  CopyDataSet(current);
  const std::string before = Listing(current);
  const Result r =
      Run(current, "KESTREL_PROGRAM_DIR=" + Quoted(folder) + " KESTREL_INPUT=" + Quoted(input),
          shell_test::PlayerProgram("kestrelce5"), "2000");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(PlayerLines(r.output, "kestrelce5").empty()) << r.output;
  const game_test::Bytes save = game_test::ReadBytes(folder / "data" / "save" / "save003.dat");
  ASSERT_GT(save.size(), 100u);
  EXPECT_EQ(std::string(save.begin(), save.begin() + 4), "QSN0");
  EXPECT_TRUE(fs::is_regular_file(folder / "data" / "save" / "system.dat"));
  EXPECT_EQ(Listing(current), before);
}

// Each data folder of kestrel.cfg that was passed over is quoted (so that blanks at its end
// show) with its key and why; the line still names the default folder first and the data set
// the player needs.
TEST_F(ProgramFolders, EachConfiguredDataFolderPassedOverIsQuotedWithWhy) {
  const fs::path program = root_ / "configured" / "bin";
  const fs::path elsewhere = root_ / "elsewhere" / "data";
  const fs::path small = root_ / "small" / "data";
  fs::create_directories(program);
  CopyDataSet(elsewhere.parent_path());
  fs::remove(elsewhere / "grpack.mlz");
  CopyDataSet(small.parent_path());
  fs::remove(small / "grpack_v.mlz");
  fs::create_directories(root_ / "empty");
  std::ofstream(root_ / "a-file") << "not a folder";
  fs::remove(root_ / "circle");
  fs::create_symlink(root_ / "circle", root_ / "circle");
  const std::string tooLong = "/" + std::string(198, 'v') + "/";
  struct Case {
    std::string value;   // DATA01
    std::string quoted;  // what the line says of it
  };
  const std::string e = elsewhere.string();
  const Case cases[] = {
      // The value is a prefix as it stands: the archive's name would go right after "data".
      {e, "\"" + e + "\" (kestrel.cfg DATA01: no separator at its end)"},
      {e + "/  ", "\"" + e + "/  \" (kestrel.cfg DATA01: blanks at its end)"},
      {tooLong,
       "\"" + tooLong + "\" (kestrel.cfg DATA01: longer than the 127 bytes the game keeps)"},
      {small.string() + "/",
       "\"" + small.string() +
           "/\" (kestrel.cfg DATA01: the grpack.mlz there is the 320*240 data set (kestrelce30; "
           "convKestrel --screen 320))"},
      {(root_ / "nowhere").string() + "/",
       "\"" + (root_ / "nowhere").string() + "/\" (kestrel.cfg DATA01: folder missing)"},
      // Relative to the program folder, quoted as resolved.
      {"..\\..\\nowhere\\",
       "\"" + (root_ / "nowhere").string() + "/\" (kestrel.cfg DATA01: folder missing)"},
      {(root_ / "a-file").string() + "/",
       "\"" + (root_ / "a-file").string() +
           "/\" (kestrel.cfg DATA01: a file stands where a folder must be)"},
      {(root_ / "circle").string() + "/",
       "\"" + (root_ / "circle").string() +
           "/\" (kestrel.cfg DATA01: a chain of symbolic links that never ends)"},
      {(root_ / "empty").string() + "/",
       "\"" + (root_ / "empty").string() + "/\" (kestrel.cfg DATA01: no grpack_v.mlz in it)"},
  };
  const std::string looked =
      "kestrelce5: no data set: looked for grpack_v.mlz in " + program.string() + "/data/, ";
  for (const Case& c : cases) {
    std::ofstream(program / "kestrel.cfg") << "[GAME_INST_FOLDER]\r\nDATA01=" << c.value << "\r\n";
    const Result r = Run(program, "KESTREL_PROGRAM_DIR=" + Quoted(program),
                         shell_test::PlayerProgram("kestrelce5"));
    EXPECT_EQ(r.status, 1) << c.value << "\n" << r.output;
    const std::vector<std::string> lines = PlayerLines(r.output, "kestrelce5");
    ASSERT_FALSE(lines.empty()) << c.value << "\n" << r.output;
    EXPECT_EQ(lines[0], looked + c.quoted +
                            "; this player needs the 640*480 data set (kestrelce5, kestrelce42; "
                            "convKestrel --screen 640)")
        << c.value;
  }
  // Several at once, in the order they were tried.
  std::ofstream(program / "kestrel.cfg")
      << "[GAME_INST_FOLDER]\r\nDATA01=" << e << "\r\nDATA03=" << tooLong << "\r\n";
  const Result r = Run(program, "KESTREL_PROGRAM_DIR=" + Quoted(program),
                       shell_test::PlayerProgram("kestrelce5"));
  const std::vector<std::string> lines = PlayerLines(r.output, "kestrelce5");
  ASSERT_FALSE(lines.empty()) << r.output;
  EXPECT_EQ(
      lines[0].rfind(looked + "\"" + e + "\" (kestrel.cfg DATA01: no separator at its end), \"" +
                         tooLong + "\" (kestrel.cfg DATA03: longer than the 127 bytes",
                     0),
      0u)
      << r.output;
}

// A relative data folder below a long program folder, whose path with the archive's name is
// longer than the game's existence test holds, is named as too long, not as missing.
TEST_F(ProgramFolders, AConfiguredFolderTooLongToLookUpIsNamedSo) {
  const fs::path program = PathOfLength(root_ / "deep", 600);
  fs::create_directories(program / "data");
  std::ofstream(program / "kestrel.cfg") << "[GAME_INST_FOLDER]\r\nDATA01=data\\\r\n";
  const Result r = Run(program, "KESTREL_PROGRAM_DIR=" + Quoted(program),
                       shell_test::PlayerProgram("kestrelce5"));
  EXPECT_EQ(r.status, 1) << r.output;
  const std::vector<std::string> lines = PlayerLines(r.output, "kestrelce5");
  ASSERT_FALSE(lines.empty()) << r.output;
  EXPECT_NE(lines[0].find(", \"" + program.string() +
                          "/data/\" (kestrel.cfg DATA01: too long: with grpack_v.mlz over the 511 "
                          "bytes the game can look up); "),
            std::string::npos)
      << r.output;
}

}  // namespace
