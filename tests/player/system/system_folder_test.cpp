// The program folder, the data-folder search and the data paths of the system part, including
// paths that do not fit their buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "player/system/app_window.h"
#include "player/system/system.h"
#include "shell_test_support.h"

namespace {

namespace fs = std::filesystem;
using shell_test::WindowsForm;

// Each test gets a real folder tree and a new CSystem whose program folder is game/bin inside it.
// A test writes kestrel.cfg and makes data folders as it needs, then resolves a single value, runs
// the whole search, or sets the data paths from a folder it names.
class SystemFolders : public testing::Test {
 protected:
  void SetUp() override {
    root_ = shell_test::MakeProgramFolder(
        testing::UnitTest::GetInstance()->current_test_info()->name());
    // Two levels below the root, so that a value with two steps up, such as ..\..\top\, still ends
    // inside the test's own tree.
    program_ = root_ / "game" / "bin";
    fs::create_directories(program_);
    // Set before the CSystem is made: programFolder is already filled from this variable when the
    // constructor returns.
    setenv("KESTREL_PROGRAM_DIR", program_.c_str(), 1);
    shell_test::FreshDevice();
    system_ = std::make_unique<CSystem>();
  }
  void TearDown() override {
    system_.reset();
    fs::remove_all(root_);
  }

  // A folder holding the probe archive.
  fs::path MakeDataFolder(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / "grpack_v.mlz") << "x";
    return folder;
  }
  void WriteConfig(const std::string& text) { std::ofstream(program_ / "kestrel.cfg") << text; }

  fs::path root_;
  fs::path program_;
  std::unique_ptr<CSystem> system_;
};

TEST_F(SystemFolders, ProgramFolderEndsWithBackslash) {
  EXPECT_EQ(std::string(system_->programFolder), WindowsForm(program_) + "\\");
  char out[kSystemPathSize];
  system_->GetExeFolder(out);
  EXPECT_STREQ(out, system_->programFolder);
}

struct ResolveCase {
  const char* name;
  const char* configured;
  const char* expectedRelative;  // from the test's root folder, Windows form
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class ResolveFolders : public SystemFolders, public testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveFolders, ResolvesAgainstTheProgramFolder) {
  const ResolveCase& c = GetParam();
  char out[kSystemPathSize];
  // The empty probe name switches the existence check off, so the folders in the table need not be
  // made.
  ASSERT_EQ(system_->ResolveFolder(out, c.configured, ""), 1u);
  EXPECT_EQ(std::string(out), WindowsForm(root_) + c.expectedRelative);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ResolveFolders,
    testing::Values(ResolveCase{"Empty", "", "\\game\\bin\\"},
                    ResolveCase{"Plain", "data2\\", "\\game\\bin\\data2\\"},
                    ResolveCase{"DotBackslash", ".\\data2\\", "\\game\\bin\\data2\\"},
                    ResolveCase{"OneUp", "..\\shared\\", "\\game\\shared\\"},
                    ResolveCase{"TwoUp", "..\\..\\top\\", "\\top\\"},
                    ResolveCase{"UpInTheMiddle", "a\\..\\b\\", "\\game\\bin\\b\\"},
                    // '/' separates folders on the device as '\' does.
                    ResolveCase{"DotSlash", "./data2/", "\\game\\bin\\data2/"},
                    ResolveCase{"OneUpBySlash", "../shared/", "\\game\\shared/"},
                    ResolveCase{"UpAfterTwoSlashedFolders", "a/b/../c/", "\\game\\bin\\a/c/"},
                    ResolveCase{"MixedSeparators", "a\\b/../..\\c\\", "\\game\\bin\\c\\"}),
    [](const testing::TestParamInfo<ResolveCase>& info) { return std::string(info.param.name); });

// Forty steps are more than the program folder has levels. The surplus ones are dropped at the
// root, whose leading backslash stays.
TEST_F(SystemFolders, StepsAboveTheRootKeepTheRoot) {
  char out[kSystemPathSize];
  std::string many;
  for (int i = 0; i < 40; ++i) many += "..\\";
  ASSERT_EQ(system_->ResolveFolder(out, (many + "x\\").c_str(), ""), 1u);
  EXPECT_STREQ(out, "\\x\\");
}

// A leading backslash, a drive letter with its colon or a leading slash makes a value absolute:
// the program folder is not put in front and the separators stay as they are.
TEST_F(SystemFolders, AbsoluteValuesAreTakenAsTheyAre) {
  char out[kSystemPathSize];
  ASSERT_EQ(system_->ResolveFolder(out, "\\somewhere\\data\\", ""), 1u);
  EXPECT_STREQ(out, "\\somewhere\\data\\");
  ASSERT_EQ(system_->ResolveFolder(out, "C:\\games\\", ""), 1u);
  EXPECT_STREQ(out, "C:\\games\\");
  ASSERT_EQ(system_->ResolveFolder(out, "/srv/games/data/", ""), 1u);
  EXPECT_STREQ(out, "/srv/games/data/");
}

// A folder written the host's way is found where it is, not below the program folder.
TEST_F(SystemFolders, SlashedAbsoluteDataFolderIsTaken) {
  const fs::path elsewhere = MakeDataFolder(root_ / "srv" / "games" / "data");
  WriteConfig("[GAME_INST_FOLDER]\r\nDATA01=" + elsewhere.string() + "/\r\n");
  ASSERT_EQ(system_->FindInstallFolder("kestrel.cfg", "grpack_v.mlz"), 1u);
  EXPECT_EQ(std::string(system_->graphicsArchivePath), elsewhere.string() + "/grpack_v.mlz");
  // The configured folder keeps its slash and the appended name brings its own backslash, so both
  // kinds meet in one path.
  EXPECT_EQ(std::string(system_->saveFolder), elsewhere.string() + "/save\\");
  EXPECT_TRUE(fs::is_directory(elsewhere / "save"));
  EXPECT_FALSE(fs::exists(program_ / "srv"));
}

TEST_F(SystemFolders, ProbeDecidesWhetherAFolderIsTaken) {
  MakeDataFolder(program_ / "data2");
  char out[kSystemPathSize];
  EXPECT_EQ(system_->ResolveFolder(out, "data2\\", "grpack_v.mlz"), 1u);
  EXPECT_EQ(system_->ResolveFolder(out, "data2\\", "grpack.mlz"), 0u);
  EXPECT_EQ(system_->ResolveFolder(out, "nothing\\", "grpack_v.mlz"), 0u);
}

TEST_F(SystemFolders, SecondDataKeyWinsWhenTheFirstIsEmpty) {
  MakeDataFolder(root_ / "game" / "second");
  WriteConfig("[GAME_INST_FOLDER]\r\nDATA01=\r\nDATA02=..\\second\\\r\n");
  EXPECT_EQ(system_->FindInstallFolder("kestrel.cfg", "grpack_v.mlz"), 1u);
  const std::string folder = WindowsForm(root_ / "game" / "second") + "\\";
  EXPECT_EQ(std::string(system_->graphicsArchivePath), folder + "grpack_v.mlz");
  EXPECT_EQ(std::string(system_->scriptArchivePath), folder + "grpack_v.mlz");
  EXPECT_EQ(std::string(system_->voiceArchivePath), folder + "voice.mlz");
  EXPECT_EQ(std::string(system_->bgmFolder), folder + "bgm\\");
  EXPECT_EQ(std::string(system_->seFolder), folder + "se\\");
  EXPECT_EQ(std::string(system_->movieFolder), folder);
  EXPECT_EQ(std::string(system_->saveFolder), folder + "save\\");
  EXPECT_TRUE(fs::is_directory(root_ / "game" / "second" / "save"));
}

TEST_F(SystemFolders, FolderWithoutTheArchiveIsPassedOverForTheDefault) {
  fs::create_directories(program_ / "empty");
  WriteConfig("[GAME_INST_FOLDER]\r\nDATA01=empty\\\r\n");
  EXPECT_EQ(system_->FindInstallFolder("kestrel.cfg", "grpack_v.mlz"), 0u);
  EXPECT_EQ(std::string(system_->voiceArchivePath), WindowsForm(program_) + "\\data\\voice.mlz");
}

// A card not inserted: the folder is there, its archive a link that leads nowhere. Nothing is
// taken from it and no save folder is made in it.
TEST_F(SystemFolders, FolderWhoseArchiveLeadsNowhereIsPassedOverForTheDefault) {
  fs::create_directories(program_ / "card");
  // Nothing is made under media, so the link exists while its target does not. Looking for the
  // mere directory entry would accept this folder.
  fs::create_symlink(root_ / "media" / "card" / "grpack_v.mlz", program_ / "card" / "grpack_v.mlz");
  MakeDataFolder(program_ / "data");
  WriteConfig("[GAME_INST_FOLDER]\r\nDATA01=card\\\r\n");
  // The default folder has its archive here, yet the answer is still 0, since the folder did not
  // come from the configuration.
  EXPECT_EQ(system_->FindInstallFolder("kestrel.cfg", "grpack_v.mlz"), 0u);
  EXPECT_EQ(std::string(system_->graphicsArchivePath),
            WindowsForm(program_) + "\\data\\grpack_v.mlz");
  EXPECT_FALSE(fs::exists(program_ / "card" / "save"));
  EXPECT_TRUE(fs::is_directory(program_ / "data" / "save"));
}

TEST_F(SystemFolders, NarrowScreenUsesTheSmallArchive) {
  // Set after the CSystem was made: the archive name follows the width that holds when
  // SetDataPaths is called.
  SetScreenWidth(320);
  ASSERT_EQ(system_->SetDataPaths("\\d\\"), 1u);
  EXPECT_STREQ(system_->graphicsArchivePath, "\\d\\grpack.mlz");
}

// The paths that do not fit are refused, never cut and never written past.
TEST_F(SystemFolders, DataPathsThatDoNotFitAreRefused) {
  ASSERT_EQ(system_->SetDataPaths("\\d\\"), 1u);
  // "grpack_v.mlz" is the longest name appended: a folder of kSystemPathSize - 13 bytes plus its
  // 12 bytes and the terminator fill the field exactly; one byte more does not fit.
  const std::string fits = "\\" + std::string(kSystemPathSize - 15, 'f');
  EXPECT_EQ(system_->SetDataPaths((fits + "\\").c_str()), 1u);
  // Two backslashes and kSystemPathSize - 14 letters make kSystemPathSize - 12 bytes; the 12-byte
  // name and the terminator bring that to one more than the field holds.
  const std::string tooLong = "\\" + std::string(kSystemPathSize - 14, 'g') + "\\";
  EXPECT_EQ(system_->SetDataPaths(tooLong.c_str()), 0u);
  // The refused call has left the path of the last accepted one in place.
  EXPECT_EQ(std::string(system_->graphicsArchivePath), fits + "\\grpack_v.mlz");
}

TEST_F(SystemFolders, ProbePathThatDoesNotFitItsBufferIsRefused) {
  // A real folder whose path plus the probe name is longer than the existence test's buffer.
  fs::path deep = root_;
  while (WindowsForm(deep).size() < kProbePathSize) deep /= std::string(60, 'd');
  // The archive is really there, so the refusal below cannot come from a missing file. The
  // folder's path alone already reaches kProbePathSize before the name is added.
  MakeDataFolder(deep);
  char out[kSystemPathSize];
  const std::string configured = WindowsForm(deep) + "\\";
  // The folder does fit the output field, which leaves the probe buffer as the limit that is
  // exceeded.
  ASSERT_LT(configured.size(), kSystemPathSize);
  EXPECT_EQ(system_->ResolveFolder(out, configured.c_str(), "grpack_v.mlz"), 0u);
  // Without a probe the same folder resolves.
  EXPECT_EQ(system_->ResolveFolder(out, configured.c_str(), ""), 1u);
  EXPECT_EQ(std::string(out), configured);
}

TEST_F(SystemFolders, RelativeValueGrowingPastTheFieldIsRefused) {
  char out[kSystemPathSize];
  std::memset(out, 'z', sizeof out);
  const std::string longValue(kSystemPathSize, 'r');
  EXPECT_EQ(system_->ResolveFolder(out, longValue.c_str(), ""), 0u);
}

// Runs without the fixture, which would construct its CSystem with a short folder. The long folder
// is not made on disk: its 1101 characters are refused for their length, and programFolder is
// empty instead of a shortened path that names some other folder.
TEST(SystemProgramFolder, TooLongProgramPathIsRefusedNotCut) {
  const std::string folder = "/" + std::string(1100, 'p');
  setenv("KESTREL_PROGRAM_DIR", folder.c_str(), 1);
  shell_test::FreshDevice();
  CSystem system;
  EXPECT_STREQ(system.programFolder, "");
  unsetenv("KESTREL_PROGRAM_DIR");
}

TEST(AppWindowTitle, LongTitleIsRefusedAndShortOneReachesTheWindow) {
  shell_test::FreshDevice();
  CAppWindow window;
  // kAppTitleSize counts the terminator, so this is the longest title that fits.
  const std::string longest(kAppTitleSize - 1, 't');
  EXPECT_TRUE(window.SetTitle(longest.c_str()));
  EXPECT_EQ(std::string(window.GetTitle()), longest);
  const std::string tooLong(kAppTitleSize, 'u');
  EXPECT_FALSE(window.SetTitle(tooLong.c_str()));
  EXPECT_EQ(std::string(window.GetTitle()), longest);
  // A title set before the window exists is the one the window is created with.
  ASSERT_TRUE(window.SetTitle("Early"));
  ASSERT_NE(window.Register(nullptr, 0, 3, "TITLECLASS"), 0);
  HWND handle = window.Create(nullptr, 0, 0, 100, 100, WS_VISIBLE, "TITLECLASS", SW_SHOW, 0);
  ASSERT_NE(handle, nullptr);
  WCHAR text[16];
  GetWindowTextW(handle, text, 16);
  EXPECT_EQ(std::u16string(text), u"Early");
  // Once the window exists, SetTitle also changes the window's own text, which is read back here
  // from the window itself.
  ASSERT_TRUE(window.SetTitle("Later"));
  GetWindowTextW(handle, text, 16);
  EXPECT_EQ(std::u16string(text), u"Later");
  DestroyWindow(handle);
}

}  // namespace
