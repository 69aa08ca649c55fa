// The converter dialog's logic, driven through the dialog framework as a user (or the batch back
// end) would: defaults, the order of Start's checks, the job it starts, the progress line and the
// reaping of a finished job.
#include "converter/conv_kestrel_dlg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "converter/conv_temporary_files.h"
#include "converter/output_folder_lock.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/path_mapping.h"
#include "platform/win32/advapi32.h"
#include "platform/win32/dialog_batch.h"
#include "tools/sample_game.h"

namespace {

namespace fs = std::filesystem;
// Builds a dialog on a private configuration folder and an output folder that is also the current
// folder, presses its controls, and compares its fields, messages and last outcome with what is
// expected. The game folder reaches the dialog through the registry, so the tests that need one
// write it before they build the dialog. A started job moves on by itself, but its progress line
// and its end reach the dialog only when the timers are run, which RunUntilIdle does. The sample
// game is built once and shared, so a test must not change it. The progress bar of the batch back
// end is checked apart, on plain strings.
const std::string kLibraryFolder = std::string(KESTREL_BINARY_DIR) + "/converter";

// Dialog texts are Shift-JIS and the literals here are UTF-8, so Japanese text is converted before
// it is compared or matched.
std::string Utf8(const std::string& sjis) { return Utf8FromSjis(sjis); }

class ConvDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the chosen name over the six X's, so the template has to be a writable array
    // and not a string literal.
    char game[] = "/tmp/kestrel_dlg_game_XXXXXX";
    game_ = mkdtemp(game);
    ASSERT_TRUE(kestrel_tools::BuildSampleGame(game_));
  }
  static void TearDownTestSuite() { fs::remove_all(game_); }

  void SetUp() override {
    char config[] = "/tmp/kestrel_dlg_cfg_XXXXXX";
    config_ = mkdtemp(config);
    char output[] = "/tmp/kestrel_dlg_out_XXXXXX";
    output_ = mkdtemp(output);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    // Written again before each test, which also undoes the folder without a library that the test
    // of Start's checks leaves in this variable.
    setenv("KESTREL_PROGRAM_DIR", kLibraryFolder.c_str(), 1);
    previousFolder_ = fs::current_path();
    // The dialog takes its output folder from the current folder, so this has to come before a
    // dialog is built. The previous folder is saved first, for TearDown to go back to.
    fs::current_path(output_);
    SetDialogBackEnd(nullptr);
  }
  void TearDown() override {
    // Leaves the output folder before it is removed. Otherwise the process would stand in a
    // deleted folder and the next SetUp would fail when it asks for the current path.
    fs::current_path(previousFolder_);
    fs::remove_all(config_);
    fs::remove_all(output_);
    unsetenv("XDG_CONFIG_HOME");
  }

  // Needs the configuration folder SetUp has set, since the registry is kept below it. A failed
  // ASSERT in here ends this helper only; the calling test goes on and fails later for want of the
  // value.
  void SetGameFolderValue(const std::string& folder) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\ORRERY\\STARDISC", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the closing NUL, as REG_SZ data does: a folder of 4 characters is stored as
    // 5 bytes.
    ASSERT_EQ(
        RegSetValueExA(key, "DataDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>(folder.size() + 1)),
        ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Runs the dialog's timer until the job it started has been reaped.
  static void RunUntilIdle(CConvKestrelDlg& dialog, std::vector<std::string>* lines) {
    // The bound keeps a job that never ends from hanging the test: after 3000 passes the loop
    // gives up with JobRunning still true. The text is read after the timers have run, so the pass
    // that reaps the job still adds its closing line, and that line is the last one collected.
    // With no job running this returns at once.
    for (int i = 0; i < 3000 && dialog.JobRunning(); ++i) {
      Sleep(kProgressPeriodMs / 4);
      dialog.RunTimers(GetTickCount(), true);
      const std::string line = Utf8(dialog.GetDlgItemText(kIdProgress));
      if (lines != nullptr && !line.empty()) lines->push_back(line);
    }
  }

  static std::string game_;
  std::string config_;
  std::string output_;
  fs::path previousFolder_;
};
std::string ConvDialogTest::game_;

TEST_F(ConvDialogTest, StartsWithItsDefaults) {
  SetGameFolderValue(game_ + "\\");
  CConvKestrelDlg dialog;
  dialog.InitForTest();
  EXPECT_EQ(dialog.bgmBitIdx, 3);
  EXPECT_EQ(dialog.voiceBitIdx, 3);
  EXPECT_EQ(dialog.bgmRateIdx, 0);
  EXPECT_EQ(dialog.voiceRateIdx, 0);
  EXPECT_EQ(dialog.stereo, 1);
  EXPECT_EQ(dialog.screenIdx, 0);
  EXPECT_EQ(dialog.qualityIdx, 1);
  // What a combo box must show: the chosen index, the number of entries and the text at that
  // index. Both bit rate lists stand at 3 of 13, but the music one names a pair of rates and the
  // voice one a single rate, so swapped lists would be noticed.
  struct Shown {
    int id;
    int selection;
    int count;
    const char* text;
  };
  for (const Shown& s : {Shown{kIdBgmBit, 3, 13, "64/32kbit"}, Shown{kIdBgmRate, 0, 2, "22.05kHz"},
                         Shown{kIdVoiceBit, 3, 13, "32kbit"}, Shown{kIdVoiceRate, 0, 2, "22.05kHz"},
                         Shown{kIdScreen, 0, 2, "320*240"}, Shown{kIdQuality, 1, 4, "標準(90)"}}) {
    EXPECT_EQ(dialog.ComboGetCurSel(s.id), s.selection) << s.id;
    EXPECT_EQ(dialog.ComboGetCount(s.id), s.count) << s.id;
    EXPECT_EQ(Utf8(dialog.ComboGetText(s.id, s.selection)), s.text) << s.id;
  }
  for (int id : {kIdStereo, kIdPassImages, kIdPassBgmSe, kIdPassVoice, kIdEncoderMp3}) {
    EXPECT_EQ(dialog.IsDlgButtonChecked(id), BST_CHECKED) << id;
  }
  EXPECT_EQ(dialog.IsDlgButtonChecked(kIdEncoderOgg), BST_UNCHECKED);
  EXPECT_EQ(dialog.GetDlgItemText(kIdProgress), "");
  EXPECT_EQ(dialog.gogoFound, 1);
  // rfind with position 0 is a test for how the text starts; what follows the prefix depends on
  // the library found and is left open.
  EXPECT_EQ(Utf8(dialog.GetDlgItemText(kIdGogoVersion)).rfind("GOGO.DLL : ver.", 0), 0u);
  EXPECT_EQ(Utf8(dialog.GetDlgItemText(kIdOggVersion)).rfind("OGGENC.DLL : ", 0), 0u);
  // The folder is shown without its trailing backslash; the output folder is the current one.
  EXPECT_EQ(dialog.GetDlgItemText(kIdFolder), game_);
  EXPECT_EQ(std::string(dialog.gameFolder), game_ + "\\");
  // The dialog holds the folder in its Windows form, so it is mapped back to a host path before
  // the comparison.
  EXPECT_EQ(fs::path(HostPathFromWindowsUtf8(dialog.outputFolder)), fs::path(output_));
  EXPECT_EQ(dialog.TimerPeriod(), kProgressPeriodMs);
  // The system menu gains a separator and the version entry, whose command does nothing.
  ASSERT_EQ(dialog.SystemMenu().size(), 2u);
  EXPECT_EQ(dialog.SystemMenu()[1].first, kIdAboutCommand);
  EXPECT_EQ(Utf8(dialog.SystemMenu()[1].second), "convKestrel のﾊﾞｰｼﾞｮﾝ情報(&A)...");
  dialog.ChooseSystemCommand(kIdAboutCommand);
  EXPECT_TRUE(dialog.Messages().empty());
  EXPECT_FALSE(dialog.IsEnded());
}

TEST_F(ConvDialogTest, ChoicesFollowTheControls) {
  CConvKestrelDlg dialog;
  dialog.InitForTest();
  dialog.Click(kIdStereo);
  EXPECT_EQ(dialog.stereo, 0);
  dialog.Click(kIdStereo);
  EXPECT_EQ(dialog.stereo, 1);
  // Each value differs from its default, so a control that is not wired to its field fails. The
  // two bit rates go to opposite ends of their 13 entries, 12 and 0, which would also show one
  // handler writing the other's field.
  dialog.Select(kIdBgmBit, 12);
  dialog.Select(kIdVoiceBit, 0);
  dialog.Select(kIdBgmRate, 1);
  dialog.Select(kIdVoiceRate, 1);
  dialog.Select(kIdScreen, 1);
  dialog.Select(kIdQuality, 3);
  EXPECT_EQ(dialog.bgmBitIdx, 12);
  EXPECT_EQ(dialog.voiceBitIdx, 0);
  EXPECT_EQ(dialog.bgmRateIdx, 1);
  EXPECT_EQ(dialog.voiceRateIdx, 1);
  EXPECT_EQ(dialog.screenIdx, 1);
  EXPECT_EQ(dialog.qualityIdx, 3);
}

// Several cases break more than one thing at once, and the warning that appears tells which check
// came first. Without a folder and without a library nothing is said, so the folder is looked at
// first; with a wrong folder and no library the library warning wins, so the game is looked for
// last of the three.
TEST_F(ConvDialogTest, StartChecksTheFolderTheLibraryAndTheGameInThatOrder) {
  const std::string dllWarning = "ＤＬＬ異常";
  const std::string folderWarning = "フォルダ異常";
  char empty[] = "/tmp/kestrel_dlg_empty_XXXXXX";
  // Serves twice: as a program folder without the encoder library and as a game folder without the
  // game.
  const std::string emptyFolder = mkdtemp(empty);
  struct Case {
    const char* what;
    std::string folder;  // registry value; empty: none
    bool library;
    bool ogg;
    std::string warning;  // caption of the warning, empty: none
    bool starts;
    bool noOutput = false;  // the current folder was too long to hold when the dialog started
    std::string detail{};   // the warning's last line: what was looked for, and where
  };
  const std::string noLibrary = "looked for gogo.dll in " + emptyFolder;
  const Case cases[] = {
      {"no folder: nothing happens, not even without the library", "", false, false, "", false},
      {"no library: refused even for Ogg", game_, false, true, dllWarning, false, false, noLibrary},
      {"no library wins over a wrong folder", emptyFolder, false, false, dllWarning, false, false,
       noLibrary},
      {"folder without the game", emptyFolder, true, false, folderWarning, false, false,
       "looked for STARDISC.EXE in " + emptyFolder},
      {"a file for the folder", game_ + "/STARDISC.EXE", true, false, folderWarning, false, false,
       "game folder " + game_ +
           "/STARDISC.EXE is a file, not a folder; give the folder that holds STARDISC.EXE"},
      {"no output folder: refused, never written at the root", game_, true, false, folderWarning,
       false, true},
      {"the game's folder", game_, true, false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the value of the case before, or the case without a folder would still find one. It
    // has to come before the new value is written.
    fs::remove(fs::path(config_) / "kestrel" / "registry");
    if (!c.folder.empty()) SetGameFolderValue(c.folder);
    setenv("KESTREL_PROGRAM_DIR", c.library ? kLibraryFolder.c_str() : emptyFolder.c_str(), 1);
    CConvKestrelDlg dialog;
    dialog.InitForTest();
    if (c.ogg) dialog.Click(kIdEncoderOgg);
    // Cleared after InitForTest, which fills it from the current folder.
    if (c.noOutput) dialog.outputFolder[0] = '\0';
    dialog.Tick(kIdPassBgmSe, false);
    dialog.Tick(kIdPassVoice, false);
    dialog.Click(kIdStart);
    if (c.warning.empty()) {
      EXPECT_TRUE(dialog.Messages().empty());
    } else {
      ASSERT_EQ(dialog.Messages().size(), 1u);
      EXPECT_EQ(Utf8(dialog.Messages()[0].first), c.warning);
      // The system's own words, then what was looked for.
      if (!c.detail.empty()) {
        // The caption decides the first line and the detail follows the line break, so a missing
        // library reads as the GOGO.DLL sentence and then "looked for gogo.dll in" with the
        // folder. Cases without a detail have only their caption checked.
        EXPECT_EQ(Utf8(dialog.Messages()[0].second),
                  (c.warning == dllWarning ? "<< GOGO.DLL >>が見つかりませんでした。\n"
                                           : "『Starwell』のフォルダを指定して下さい。\n") +
                      c.detail);
      }
    }
    EXPECT_EQ(dialog.JobRunning(), c.starts);
    // Start is disabled exactly when a job was started; after a refusal it can be pressed again.
    EXPECT_EQ((dialog.GetItemStyle(kIdStart) & WS_DISABLED) != 0, c.starts);
    RunUntilIdle(dialog, nullptr);
  }
  fs::remove_all(emptyFolder);
}

TEST_F(ConvDialogTest, StartHandsTheSettingsToTheJob) {
  SetGameFolderValue(game_);
  struct Case {
    int screen, quality;
    bool ogg;
    bool images, bgmSe, voice;
    int wantScale, wantQualityType, wantEncoder;
  };
  // Screen 0 and 1 become a scale of 40 and 80 percent, the quality type is the list index plus
  // one (1 gives 2, 3 gives 4, 0 gives 1), and the encoder is 0 for MP3 and 1 for Ogg. Each case
  // ticks a different single pass, so flags handed over in the wrong order would show.
  for (const Case& c : {Case{0, 1, false, true, false, false, 40, 2, 0},
                        Case{1, 3, true, false, true, false, 80, 4, 1},
                        Case{1, 0, false, false, false, true, 80, 1, 0}}) {
    CConvKestrelDlg dialog;
    dialog.InitForTest();
    dialog.Select(kIdScreen, c.screen);
    dialog.Select(kIdQuality, c.quality);
    if (c.ogg) dialog.Click(kIdEncoderOgg);
    dialog.Tick(kIdPassImages, c.images);
    dialog.Tick(kIdPassBgmSe, c.bgmSe);
    dialog.Tick(kIdPassVoice, c.voice);
    dialog.Click(kIdStart);
    // An ASSERT, as the lines below read through the job pointer. No timer runs until
    // RunUntilIdle, so the job is not reaped while its settings are compared.
    ASSERT_TRUE(dialog.JobRunning());
    EXPECT_EQ(dialog.job->scalePercent(), c.wantScale);
    EXPECT_EQ(dialog.job->jpegQualityType, c.wantQualityType);
    EXPECT_EQ(dialog.job->encoder, c.wantEncoder);
    EXPECT_EQ(dialog.job->doImages, c.images ? 1 : 0);
    EXPECT_EQ(dialog.job->doBgmSe, c.bgmSe ? 1 : 0);
    EXPECT_EQ(dialog.job->doVoice, c.voice ? 1 : 0);
    // A second press while the job runs starts nothing.
    CConvFileMake* first = dialog.job;
    dialog.Click(kIdStart);
    EXPECT_EQ(dialog.job, first);
    RunUntilIdle(dialog, nullptr);
  }
}

TEST_F(ConvDialogTest, ProgressLineEveryTickAndTheFinishedJobIsReaped) {
  SetGameFolderValue(game_);
  CConvKestrelDlg dialog;
  dialog.InitForTest();
  dialog.Click(kIdStart);
  ASSERT_TRUE(dialog.JobRunning());
  std::vector<std::string> lines;
  RunUntilIdle(dialog, &lines);
  EXPECT_FALSE(dialog.JobRunning());
  ASSERT_FALSE(lines.empty());
  const std::regex form("変換データ数：([0-9]+) / ([0-9]+) \\((.*)\\)");
  // Leaves out the last line, which is the closing one and has another form. For "5 / 20
  // (bg01.crx)" the groups give 5 and 20, and the count may reach the total but not pass it.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, form)) << lines[i];
    EXPECT_LE(std::stoi(m[1]), std::stoi(m[2])) << lines[i];
  }
  // Reaped: the line keeps how the run ended and where the data set went, Start is enabled
  // again, and the job ran to its end.
  EXPECT_EQ(lines.back(), "変換終了：変換データ数：38 / 38、失敗 0　出力先：" +
                              fs::canonical(output_).string() + "/data");
  EXPECT_EQ(Utf8(dialog.GetDlgItemText(kIdProgress)), lines.back());
  EXPECT_EQ(dialog.GetItemStyle(kIdStart) & WS_DISABLED, 0u);
  EXPECT_TRUE(dialog.LastOutcome().finished);
  EXPECT_EQ(dialog.LastOutcome().failed, 0);
  // With all passes ticked the sample game gives 26 picture items, 7 of music and effects and 5
  // voices, 38 together.
  EXPECT_EQ(dialog.LastOutcome().processed, 38);
  EXPECT_TRUE(fs::exists(fs::path(output_) / "data" / "grpack.mlz"));
}

// A folder that holds the game's program but none of its data is no game: the progress line
// names the folder and what the game keeps there, and no archive is written.
TEST_F(ConvDialogTest, FolderWithOnlyTheProgramEndsNamingTheFolderInTheProgressLine) {
  char bare[] = "/tmp/kestrel_dlg_bare_XXXXXX";
  const std::string bareFolder = mkdtemp(bare);
  // Start asks only for a file of this name, so two bytes get past its check and the failure has
  // to come from the job itself.
  std::ofstream(bareFolder + "/STARDISC.EXE") << "MZ";
  SetGameFolderValue(bareFolder);
  CConvKestrelDlg dialog;
  dialog.InitForTest();
  dialog.Tick(kIdPassVoice, false);
  dialog.Click(kIdStart);
  ASSERT_TRUE(dialog.JobRunning());
  RunUntilIdle(dialog, nullptr);
  // With voices off two passes are left. Each finds nothing and counts as one failed item, hence 2
  // of 2 with 2 failed.
  EXPECT_EQ(Utf8(dialog.GetDlgItemText(kIdProgress)),
            "変換失敗：" + bareFolder +
                " に画像（AdvData\\GRP の *.crx）とBGM・効果音（AdvData\\MUSIC・SE の *.pcm）"
                "がありません。変換データ数：2 / 2、失敗 2");
  EXPECT_EQ(dialog.LastOutcome().failed, 2);
  EXPECT_TRUE(dialog.LastOutcome().noPictures);
  EXPECT_FALSE(fs::exists(fs::path(output_) / "data" / "grpack.mlz"));
  fs::remove_all(bareFolder);
}

TEST_F(ConvDialogTest, ClosingDuringAJobStopsItWithoutAFinishedLookingArchive) {
  SetGameFolderValue(game_);
  CConvKestrelDlg dialog;
  dialog.InitForTest();
  dialog.Tick(kIdPassBgmSe, false);
  dialog.Click(kIdStart);
  ASSERT_TRUE(dialog.JobRunning());
  // No timer runs between this call and the next check, so EndDialog itself has to stop the job,
  // let go of it and fill in the last outcome.
  dialog.EndDialog(IDCANCEL);  // the window closes at once
  EXPECT_FALSE(dialog.JobRunning());
  // Either the job ended before the close (a whole archive) or it was stopped (no archive).
  const fs::path archive = fs::path(output_) / "data" / "grpack.mlz";
  if (!dialog.LastOutcome().finished) {
    EXPECT_FALSE(fs::exists(archive));
  }
  // Holds for both endings: a finished archive no longer has its temporary name, and a stopped one
  // has been removed.
  EXPECT_FALSE(fs::exists(ConvTemporaryOf(output_ + "/data/grpack.mlz")));
}

// Start into a folder another conversion holds: refused at once with a warning naming the
// folder, no job and nothing written; once the other has let go, Start converts.
TEST_F(ConvDialogTest, StartIntoAFolderAnotherRunHoldsIsRefusedUntilItIsFree) {
  SetGameFolderValue(game_);
  fs::create_directory(fs::path(output_) / "data");
  COutputFolderLock other;
  // The other holder lives in this same process, so the lock must keep two objects apart and not
  // just two processes.
  ASSERT_EQ(other.Hold(output_ + "/data"), COutputFolderLock::Result::kHeld);
  CConvKestrelDlg dialog;
  dialog.InitForTest();
  dialog.Tick(kIdPassBgmSe, false);
  dialog.Tick(kIdPassVoice, false);
  dialog.Click(kIdStart);
  EXPECT_FALSE(dialog.JobRunning());
  ASSERT_EQ(dialog.Messages().size(), 1u);
  EXPECT_EQ(Utf8(dialog.Messages()[0].first), "フォルダ異常");
  EXPECT_EQ(Utf8(dialog.Messages()[0].second),
            "出力先のフォルダは別の変換が使用中です：" + fs::canonical(output_).string());
  EXPECT_TRUE(dialog.LastOutcome().outputInUse);
  EXPECT_FALSE(dialog.LastOutcome().ran);
  // Checked while the other lock is still held, so it also shows that holding a folder leaves no
  // file in it.
  EXPECT_TRUE(fs::is_empty(fs::path(output_) / "data"));

  other.Release();
  // The same dialog is used again: the refusal must have left Start enabled, and the new run must
  // clear the outputInUse mark of the last one.
  dialog.Click(kIdStart);
  ASSERT_TRUE(dialog.JobRunning());
  RunUntilIdle(dialog, nullptr);
  EXPECT_FALSE(dialog.LastOutcome().outputInUse);
  EXPECT_TRUE(dialog.LastOutcome().finished);
  EXPECT_TRUE(fs::exists(fs::path(output_) / "data" / "grpack.mlz"));
}

TEST(BatchStatus, ProgressBarFollowsTheCount) {
  struct Case {
    const char* status;
    const char* shown;
  };
  // The bar is 40 characters wide: 5 of 20 fills 5 * 40 / 20 = 10 of them, and the percentage is
  // padded to three places so that the line keeps its length. A total of 0 gives no share to draw,
  // so that text comes back unchanged, as does one without a count.
  for (const Case& c :
       {Case{"変換データ数：5 / 20 (bg01.crx)",
             "変換データ数：5 / 20 (bg01.crx) [##########------------------------------]  25%"},
        Case{"変換データ数：0 / 0 ()", "変換データ数：0 / 0 ()"},
        Case{"no count here", "no count here"},
        Case{"変換データ数：30 / 30 (v.pcm)",
             "変換データ数：30 / 30 (v.pcm) [########################################] 100%"}}) {
    EXPECT_EQ(BatchBackEnd::StatusWithBar(c.status, 40), c.shown);
  }
}

}  // namespace
