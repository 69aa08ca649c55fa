// kestrel.cfg end to end: start-up's reading with defaults and reductions, the exit's write-back
// through the INI cache, and the file that results, byte for byte.
#include "player/system/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "player/system/font_list.h"
#include "player/system/ini_file.h"
#include "player/system/main_app.h"
#include "shell_test_support.h"
#include "tests/platform/ce/private_fonts.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Follows the settings from the text of kestrel.cfg into the words of CMainApp and back to the
// file. The fixture gives each test its own folder, an emptied INI cache and a new application; a
// test lays down a file, reads it with Start, may change a word, and compares what Exit leaves on
// disk. The cache lies between application and file, so a test that writes a second file must call
// Restart before Start. Expected files are put together from per-section line lists, and two case
// tables cover the values reduced on reading and those bounded only when used.
const std::string kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The layout of a file written from scratch, section by section: missing sections are appended
// in the order of their first write, missing keys go right under their section line, so each
// section lists its keys in the reverse order of their writes. Values are the defaults.
Lines MusicSection() {
  // Read from the bottom up, this is the order of the writes: PCM goes in first, each later key is
  // put directly under the section line and pushes it down, and OGG_USE_LEVEL, written last, ends
  // on top.
  return {"[MUSIC_CONFIG]", "OGG_USE_LEVEL=0", "SAOUND_QUALITY=0",
          "MUSIC_VOL=100",  "MASTER_VOL=100",  "PCM=2"};
}
Lines VoiceSection() {
  return {"[VOICE_CONFIG]", "VOICE_CUT_MODE=0", "VOICE_VOL=100", "VOICE_PLAY=2"};
}
Lines SeSection() { return {"[SE_CONFIG]", "SE_VOL=100", "SE_PLAY=2"}; }
Lines MovieSection() { return {"[MOV_CONFIG]", "VGA_QUALITY=1", "MOV_VOL=100"}; }
// Without the section line; KEY_CEN_CTRL left out when the file already has it.
Lines SystemKeys(const std::string& fontName, bool withKeyCenCtrl) {
  Lines lines = {"MANA_FULL_CUT=0", "MANA_VOICE_CUT=0", "DISP_FREE_MODE=0", "KET_DOUBLE_CLICK=0",
                 "KET_CUR_MODE=0"};
  // A key the file already has is changed where it stands instead of being inserted, so the caller
  // then adds its line at the end of the section.
  if (withKeyCenCtrl) lines.push_back("KEY_CEN_CTRL=1");
  // The voice switches run from 16 down to 01 because they are written from 01 up.
  for (const char* line :
       {"SAVE_MASCOT_ICON=0",  "MASCOT_VOICE=0",      "EV_MODE_PAGE=0",      "EV_MODE_CHAR=0",
        "CG_MODE_PAGE=0",      "CG_MODE_CHAR=0",      "CHAR_VOICE_USE_16=1", "CHAR_VOICE_USE_15=1",
        "CHAR_VOICE_USE_14=1", "CHAR_VOICE_USE_13=1", "CHAR_VOICE_USE_12=1", "CHAR_VOICE_USE_11=1",
        "CHAR_VOICE_USE_10=1", "CHAR_VOICE_USE_09=1", "CHAR_VOICE_USE_08=1", "CHAR_VOICE_USE_07=1",
        "CHAR_VOICE_USE_06=1", "CHAR_VOICE_USE_05=1", "CHAR_VOICE_USE_04=1", "CHAR_VOICE_USE_03=1",
        "CHAR_VOICE_USE_02=1", "CHAR_VOICE_USE_01=1", "LINER_MODE=0",        "SACRA_MODE=1"}) {
    lines.push_back(line);
  }
  // At the bottom because the font name is the section's first write. It appears only when the
  // application has a font list to take the name from.
  lines.push_back("MESSAGE_FONT_NAME=" + fontName);
  return lines;
}
// TEXT_SMOOTHING is the smoothing level's own key; TRANS_MODE keeps its place under
// MESSAGE_SPEED.
Lines MessageSection() {
  return {"[MESSAGE_CONFIG]",   "MESSAGE_SADOW=0",     "WINDOW_TRANS=5",   "TEXT_CUT_MODE=0",
          "MESSAGE_AUTO_ONE=0", "MESSAGE_AUTO_BASE=0", "MESSAGE_AUTO=0",   "MESSAGE_SPEED=1",
          "TRANS_MODE=1",       "TEXT_SMOOTHING=0",    "VOICE_AUTOLOCK=0", "LOCK_SKIP=0",
          "READ_SKIP=0",        "EFFECT_USE=1",        "MES_LOG_START=0"};
}

// Every line gets the line end, the last one too, and an empty string becomes a blank line. The
// result can therefore be compared with a whole file, byte for byte.
std::string Joined(const std::vector<Lines>& parts, const char* lineEnd = "\r\n") {
  std::string text;
  for (const Lines& part : parts) {
    for (const std::string& line : part) text += line + lineEnd;
  }
  return text;
}

// Base of the file tests, also of the two parameterised ones. It starts without a config file and
// without a font list; a test that needs either calls WriteConfig or InstallFonts itself.
class SettingsFile : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = shell_test::MakeProgramFolder(
        std::string("settings-") + testing::UnitTest::GetInstance()->current_test_info()->name());
    shell_test::FreshDevice();
    // The cache belongs to the process, not to the application object, so lines read by an earlier
    // test would otherwise still be there.
    IniReset();
    app_ = std::make_unique<CMainApp>();
  }
  void TearDown() override {
    IniReset();
    // The application goes before the private fonts, because its font list was built from them.
    app_.reset();
    fonts_.reset();
    fs::remove_all(folder_);
  }

  // The installed fonts and the font list that start-up builds from them: Japanese families (the
  // IPA face under each name) and a Latin one, which is never listed.
  void InstallFonts(const std::vector<std::string>& japaneseFamilies) {
    // The two vectors run in parallel: files[i] is shown under families[i]. Two Japanese names
    // give three entries, the Gothic file twice and then the Latin one, so the list is expected to
    // count two.
    std::vector<std::string> files(japaneseFamilies.size(), kGothic);
    std::vector<std::string> families = japaneseFamilies;
    files.push_back(kSans);
    families.push_back("");
    fonts_ = std::make_unique<PrivateFonts>(files, families);
    // Kept through a raw pointer in the application. Restart hands the same list on to the next
    // application, so it is built once per test.
    app_->fontList = new CFontList();
    app_->fontList->Build();
  }
  std::string FontName(int index) const {
    char name[CFontList::kNameBytes];
    app_->fontList->GetName(index, name);
    return name;
  }

  void WriteConfig(const std::string& text) {
    // Binary mode keeps the line ends exactly as given. The temporary stream closes at the end of
    // the statement, so the file is complete before Start reads it, and any earlier content is
    // gone.
    std::ofstream(folder_ / "kestrel.cfg", std::ios::binary) << text;
  }
  std::string ReadConfig() const {
    std::ifstream in(folder_ / "kestrel.cfg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Start-up's reading of the file.
  SettingsFromFile Start() {
    // Zero-filled first, so no field holds a random value if the reading leaves it alone.
    SettingsFromFile values{};
    app_->ReadSettings(&values);
    return values;
  }
  // The exit: the block back into the cache, the cache into the file.
  std::string Exit() {
    // SaveSettings alone does not touch the disk; IniFlush does. Both report success as 1, and
    // because these are EXPECT checks the file is still read back after a failure.
    EXPECT_EQ(app_->SaveSettings(), 1u);
    EXPECT_EQ(IniFlush(), 1u);
    return ReadConfig();
  }
  // A fresh application reading what the last one wrote.
  void Restart() {
    // Dropping the cache makes the next Start read the file from disk instead of the lines still
    // in memory.
    IniReset();
    CFontList* list = app_->fontList;
    // The list is detached before the old application is destroyed, so that it outlives it and the
    // tests' font indexes keep their meaning.
    app_->fontList = nullptr;
    app_.reset();
    app_ = std::make_unique<CMainApp>();
    app_->fontList = list;
  }

  fs::path folder_;
  std::unique_ptr<PrivateFonts> fonts_;
  std::unique_ptr<CMainApp> app_;
};

TEST_F(SettingsFile, RunWithoutAFileWritesTheFreshLayout) {
  InstallFonts({"Kaku Sans"});
  ASSERT_EQ(app_->fontList->GetCount(), 1u);
  ASSERT_EQ(FontName(0), "Kaku Sans");
  const SettingsFromFile values = Start();
  // values carries what the file itself said, here the full device volume for a missing key and no
  // font name. The font chosen in its place shows up only in the settings block and in the written
  // file.
  EXPECT_EQ(values.deviceVolume, 65535);
  EXPECT_STREQ(values.messageFontName, "");
  Lines system = {"[SYSTEM_CONFIG]"};
  for (const std::string& line : SystemKeys("Kaku Sans", true)) system.push_back(line);
  EXPECT_EQ(Exit(), Joined({MusicSection(), VoiceSection(), SeSection(), MovieSection(), system,
                            MessageSection()}));
}

TEST_F(SettingsFile, RunWithoutAFileOrFontListReadsEveryDefault) {
  Start();
  const SystemSettings& s = app_->settings;
  // The words are copied into the table after Start, so it shows the state right after reading. A
  // failure names the entry counted from 0: entry 5 is MESSAGE_SPEED.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> wordAndDefault = {
      {s.KEY_CEN_CTRL, 1},
      {s.textSmoothing, 0},
      {s.READ_SKIP, 0},
      {s.LOCK_SKIP, 0},
      {s.MESSAGE_SADOW, 0},
      {s.MESSAGE_SPEED, 1},
      {s.TEXT_CUT_MODE, 0},
      {s.WINDOW_TRANS, 5},
      {s.transparencyOn, 1},
      {s.SACRA_MODE, 1},
      {s.EFFECT_USE, 1},
      {s.MES_LOG_START, 0},
      {s.VOICE_CUT_MODE, 0},
      {s.MEM_STREAM, 0},
      {s.KET_CUR_MODE, 0},
      {s.KET_DOUBLE_CLICK, 0},
      {s.PCM, 2},
      {s.VOICE_PLAY, 2},
      {s.SE_PLAY, 2},
      {s.MESSAGE_AUTO, 0},
      {s.MESSAGE_AUTO_BASE, 0},
      {s.MESSAGE_AUTO_ONE, 0},
      {s.VOICE_AUTOLOCK, 0},
      {s.MASTER_VOL, 100},
      {s.VOICE_VOL, 100},
      {s.MUSIC_VOL, 100},
      {s.SE_VOL, 100},
      {s.MOV_VOL, 100},
      {s.VGA_QUALITY, 1},
      {s.SAOUND_QUALITY, 0},
      {s.OGG_USE_LEVEL, 0},
      {s.DISP_FREE_MODE, 0},
      {s.MANA_VOICE_CUT, 0},
      {s.MANA_FULL_CUT, 0},
      {s.LINER_MODE, 0},
      {s.MASCOT_VOICE, 0},
      {s.SAVE_MASCOT_ICON, 0}};
  for (std::size_t i = 0; i < wordAndDefault.size(); ++i) {
    EXPECT_EQ(wordAndDefault[i].first, wordAndDefault[i].second) << "entry " << i;
  }
  for (std::uint32_t use : s.CHAR_VOICE_USE) EXPECT_EQ(use, 1u);
  // Without a font list the file keeps whatever font name it has: here none.
  EXPECT_EQ(Exit().find("MESSAGE_FONT_NAME"), std::string::npos);
}

// One line of config text and the word it must produce. The word is fetched by a function rather
// than a member pointer because some words, such as CG_MODE_CHAR, lie in CMainApp itself and not
// in its settings block.
struct ReductionCase {
  const char* name;
  const char* file;
  std::function<std::uint32_t(const CMainApp&)> word;
  std::uint32_t expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failure would print the raw bytes of the case.
void PrintTo(const ReductionCase& c, std::ostream* os) { *os << c.name; }

class SettingsReduction : public SettingsFile, public testing::WithParamInterface<ReductionCase> {};

TEST_P(SettingsReduction, StoresTheReducedValue) {
  const ReductionCase& c = GetParam();
  WriteConfig(c.file);
  Start();
  EXPECT_EQ(c.word(*app_), c.expected);
}

std::uint32_t MasterVolume(const CMainApp& app) { return app.settings.MASTER_VOL; }
std::uint32_t CgModeChar(const CMainApp& app) { return app.CG_MODE_CHAR; }
std::uint32_t CgModePage(const CMainApp& app) { return app.CG_MODE_PAGE; }

// Reduction on reading is not clamping. A volume out of range becomes the default, so 5, 150 and
// -20 all give 100, while 30 and 55 stay. A page too far goes back to 0 and not to the last page:
// in event group 5, page 5 is kept and page 6 gives 0. A mode above its top also gives 0, as
// VOICE_CUT_MODE=3 does, but a switch turns any of the tried non-zero values into 1.
// KEY_CEN_CTRL=9 passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsReduction,
    testing::Values(
        ReductionCase{"VolumeBelowTen", "[MUSIC_CONFIG]\r\nMASTER_VOL=5\r\n", MasterVolume, 100},
        ReductionCase{"VolumeAboveHundred", "[MUSIC_CONFIG]\r\nMASTER_VOL=150\r\n", MasterVolume,
                      100},
        ReductionCase{"VolumeNegative", "[MUSIC_CONFIG]\r\nMASTER_VOL=-20\r\n", MasterVolume, 100},
        ReductionCase{"VolumeBetweenStepsKept", "[MUSIC_CONFIG]\r\nMASTER_VOL=55\r\n", MasterVolume,
                      55},
        ReductionCase{"EmptyValueIsTheDefault", "[MUSIC_CONFIG]\r\nMASTER_VOL=\r\n", MasterVolume,
                      100},
        ReductionCase{"HexValue", "[MUSIC_CONFIG]\r\nMASTER_VOL=0x1e\r\n", MasterVolume, 30},
        ReductionCase{"MixedCaseAndBlanks", "[ Voice_Config ]\r\n voice_vol = 70\r\n",
                      [](const CMainApp& a) { return a.settings.VOICE_VOL; }, 70},
        ReductionCase{"PageSevenIsTooFar", "[SYSTEM_CONFIG]\r\nCG_MODE_CHAR=7\r\n", CgModeChar, 0},
        ReductionCase{"PageNegative", "[SYSTEM_CONFIG]\r\nCG_MODE_CHAR=-1\r\n", CgModeChar, 0},
        ReductionCase{"PageSixKept", "[SYSTEM_CONFIG]\r\nCG_MODE_CHAR=6\r\n", CgModeChar, 6},
        // Replay pages are kept within the pages of their group: 8 in group 2, 7 in group 0.
        ReductionCase{"EventPageSevenKept",
                      "[SYSTEM_CONFIG]\r\nEV_MODE_CHAR=2\r\nEV_MODE_PAGE=7\r\n",
                      [](const CMainApp& a) { return a.EV_MODE_PAGE; }, 7},
        // The gallery's page is bounded by the pages of its own group (three or two).
        ReductionCase{"CgPageTwoKeptInAThreePageGroup",
                      "[SYSTEM_CONFIG]\r\nCG_MODE_CHAR=3\r\nCG_MODE_PAGE=2\r\n", CgModePage, 2},
        ReductionCase{"CgPageTwoIsTooFarInATwoPageGroup",
                      "[SYSTEM_CONFIG]\r\nCG_MODE_CHAR=1\r\nCG_MODE_PAGE=2\r\n", CgModePage, 0},
        ReductionCase{"CgPageThreeIsTooFar", "[SYSTEM_CONFIG]\r\nCG_MODE_PAGE=3\r\n", CgModePage,
                      0},
        ReductionCase{"CgPageOfAGroupOutOfRange",
                      "[SYSTEM_CONFIG]\r\nCG_MODE_CHAR=9\r\nCG_MODE_PAGE=2\r\n", CgModePage, 2},
        ReductionCase{"EventPageSevenPastItsGroup", "[SYSTEM_CONFIG]\r\nEV_MODE_PAGE=7\r\n",
                      [](const CMainApp& a) { return a.EV_MODE_PAGE; }, 0},
        ReductionCase{"EventPageSixOfASixPageGroup",
                      "[SYSTEM_CONFIG]\r\nEV_MODE_CHAR=5\r\nEV_MODE_PAGE=6\r\n",
                      [](const CMainApp& a) { return a.EV_MODE_PAGE; }, 0},
        ReductionCase{"EventPageFiveOfASixPageGroupKept",
                      "[SYSTEM_CONFIG]\r\nEV_MODE_CHAR=5\r\nEV_MODE_PAGE=5\r\n",
                      [](const CMainApp& a) { return a.EV_MODE_PAGE; }, 5},
        ReductionCase{"OggLevelTwo", "[MUSIC_CONFIG]\r\nOGG_USE_LEVEL=2\r\n",
                      [](const CMainApp& a) { return a.settings.OGG_USE_LEVEL; }, 0},
        ReductionCase{"VoiceCutModeThree", "[VOICE_CONFIG]\r\nVOICE_CUT_MODE=3\r\n",
                      [](const CMainApp& a) { return a.settings.VOICE_CUT_MODE; }, 0},
        ReductionCase{"VoiceCutModeTwoKept", "[VOICE_CONFIG]\r\nVOICE_CUT_MODE=2\r\n",
                      [](const CMainApp& a) { return a.settings.VOICE_CUT_MODE; }, 2},
        ReductionCase{"LogStartTwo", "[MESSAGE_CONFIG]\r\nMES_LOG_START=2\r\n",
                      [](const CMainApp& a) { return a.settings.MES_LOG_START; }, 0},
        ReductionCase{"SwitchReducedToOne", "[MOV_CONFIG]\r\nVGA_QUALITY=5\r\n",
                      [](const CMainApp& a) { return a.settings.VGA_QUALITY; }, 1},
        ReductionCase{"MemStreamReducedToOne", "[MUSIC_CONFIG]\r\nMEM_STREAM=7\r\n",
                      [](const CMainApp& a) { return a.settings.MEM_STREAM; }, 1},
        ReductionCase{"LastCharacterVoice", "[SYSTEM_CONFIG]\r\nCHAR_VOICE_USE_16=0\r\n",
                      [](const CMainApp& a) { return a.settings.CHAR_VOICE_USE[15]; }, 0},
        ReductionCase{"SwitchWithoutReductionKept", "[MUSIC_CONFIG]\r\nPCM=2\r\n",
                      [](const CMainApp& a) { return a.settings.PCM; }, 2},
        ReductionCase{"StartActionOutOfRangeKept", "[SYSTEM_CONFIG]\r\nKEY_CEN_CTRL=9\r\n",
                      [](const CMainApp& a) { return a.settings.KEY_CEN_CTRL; }, 9},
        ReductionCase{"HighQualityAskedFor", "[MUSIC_CONFIG]\r\nSAOUND_QUALITY=3\r\n",
                      [](const CMainApp& a) { return a.settings.SAOUND_QUALITY; }, 1},
        ReductionCase{"TransparencySwitch", "[MESSAGE_CONFIG]\r\nTRANS_MODE=4\r\n",
                      [](const CMainApp& a) { return a.settings.transparencyOn; }, 1}),
    [](const testing::TestParamInfo<ReductionCase>& info) { return std::string(info.param.name); });

// A negative word must not come back positive, and a value outside its range is kept as it is;
// only the bounded reads bring it into range.
TEST_F(SettingsFile, NegativeAndOutOfRangeValuesRoundTrip) {
  // Reading reduces OGG_USE_LEVEL=2 and VOICE_CUT_MODE=3 to 0, yet the negative values here come
  // through as they are, so only the upper side of those two is checked on reading.
  const Lines kept = {"MESSAGE_SPEED=-1",    "WINDOW_TRANS=99",
                      "TEXT_SMOOTHING=7",    "OGG_USE_LEVEL=-1",
                      "VOICE_CUT_MODE=-4",   "KEY_CEN_CTRL=-2147483648",
                      "MASCOT_VOICE=-3",     "SAVE_MASCOT_ICON=15",
                      "MASTER_VOL=55",       "PCM=2",
                      "MESSAGE_AUTO_BASE=12"};
  WriteConfig(
      "[MESSAGE_CONFIG]\r\nMESSAGE_SPEED=-1\r\nWINDOW_TRANS=99\r\nTEXT_SMOOTHING=7\r\n"
      "MESSAGE_AUTO_BASE=12\r\n"
      "[MUSIC_CONFIG]\r\nOGG_USE_LEVEL=-1\r\nMASTER_VOL=55\r\nPCM=2\r\n"
      "[VOICE_CONFIG]\r\nVOICE_CUT_MODE=-4\r\n"
      "[SYSTEM_CONFIG]\r\nKEY_CEN_CTRL=-2147483648\r\nMASCOT_VOICE=-3\r\nSAVE_MASCOT_ICON=15\r\n");
  // The second pass reads what the first one wrote, which shows that a value does not drift from
  // run to run.
  for (int run = 0; run < 2; ++run) {
    Start();
    const SystemSettings& s = app_->settings;
    // The words are unsigned, so -1 is held as 4294967295. The cast shows that the bits are right,
    // and the file check below that they are written as a signed number again.
    EXPECT_EQ(static_cast<std::int32_t>(s.MESSAGE_SPEED), -1);
    EXPECT_EQ(static_cast<std::int32_t>(s.KEY_CEN_CTRL), INT32_MIN);
    // The bounded reads treat the word as signed: -1 gives 0, where an unsigned comparison would
    // give the top speed. The others go to the nearest end of their range, 99 to 10, 7 to 3, -3 to
    // 0 and 15 to 14.
    EXPECT_EQ(MessageSpeedLevel(s), 0u);
    EXPECT_EQ(WindowOpacityTenths(s), 10u);
    EXPECT_EQ(TextSmoothingLevel(s), 3u);
    EXPECT_EQ(MascotVoiceIndex(s), 0u);
    EXPECT_EQ(SaveMascotIconIndex(s), 14u);
    const std::string file = Exit();
    for (const std::string& line : kept) {
      // The line ends on both sides make this a match of a whole line, so MASTER_VOL=55 could not
      // be found inside a longer value. Its place in the file does not matter here.
      EXPECT_NE(file.find("\r\n" + line + "\r\n"), std::string::npos)
          << "run " << run << ": " << line;
    }
    Restart();
  }
}

// Pairs a settings word with the function that reads it within bounds. The stored value is signed
// so that the table can give negative numbers directly.
struct BoundCase {
  const char* name;
  std::uint32_t SystemSettings::*word;
  std::uint32_t (*bounded)(const SystemSettings&);
  std::int32_t stored;
  std::uint32_t expected;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class SettingBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(SettingBounds, BringsTheWordIntoItsRange) {
  const BoundCase& c = GetParam();
  // No file or application is needed, since the bounded reads depend on the block alone. All words
  // but the one under test are zero.
  SystemSettings settings{};
  settings.*c.word = static_cast<std::uint32_t>(c.stored);
  EXPECT_EQ(c.bounded(settings), c.expected);
}

// These reads clamp to the nearest end instead of falling back to a default. The ranges are 0 to 9
// for speed, 0 to 10 for opacity, 0 to 14 for both mascot indexes and 0 to 3 for smoothing, so 1
// << 30 as a speed gives 9 and -5 as an opacity gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingBounds,
    testing::Values(
        BoundCase{"SpeedInRange", &SystemSettings::MESSAGE_SPEED, MessageSpeedLevel, 4, 4},
        BoundCase{"SpeedNegative", &SystemSettings::MESSAGE_SPEED, MessageSpeedLevel, -1, 0},
        BoundCase{"SpeedHuge", &SystemSettings::MESSAGE_SPEED, MessageSpeedLevel, 1 << 30, 9},
        BoundCase{"OpacityOpaque", &SystemSettings::WINDOW_TRANS, WindowOpacityTenths, 10, 10},
        BoundCase{"OpacityAbove", &SystemSettings::WINDOW_TRANS, WindowOpacityTenths, 11, 10},
        BoundCase{"OpacityNegative", &SystemSettings::WINDOW_TRANS, WindowOpacityTenths, -5, 0},
        BoundCase{"MascotLast", &SystemSettings::MASCOT_VOICE, MascotVoiceIndex, 14, 14},
        BoundCase{"MascotBeyond", &SystemSettings::MASCOT_VOICE, MascotVoiceIndex, 15, 14},
        BoundCase{"IconNegative", &SystemSettings::SAVE_MASCOT_ICON, SaveMascotIconIndex, -1, 0},
        BoundCase{"IconBeyond", &SystemSettings::SAVE_MASCOT_ICON, SaveMascotIconIndex, 99, 14},
        BoundCase{"SmoothingNegative", &SystemSettings::textSmoothing, TextSmoothingLevel, -1, 0},
        BoundCase{"SmoothingSeven", &SystemSettings::textSmoothing, TextSmoothingLevel, 7, 3},
        BoundCase{"SmoothingStrong", &SystemSettings::textSmoothing, TextSmoothingLevel, 3, 3}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// A section holding only KEY_CEN_CTRL gets the other keys right under its section line, above
// KEY_CEN_CTRL, which keeps its place; sections and lines the player does not know come back
// unchanged and in place.
TEST_F(SettingsFile, KeepsForeignLinesAndInsertsAboveAnExistingKey) {
  InstallFonts({"Kaku Sans"});
  // The blanks and quotes around a foreign value must come back too, as must the blank line and
  // the line without an equals sign in the tail; rebuilding lines from key and value would lose
  // them.
  const Lines head = {"; written by hand", "[KEY_CONFIG]", "KEY_UP=26", "KEY_A = \"B\""};
  const Lines tail = {"[GAME_INST_FOLDER]",
                      "DATA01=..\\data\\",
                      "",
                      "[UNKNOWN]",
                      "foo = bar",
                      "no equals sign",
                      "[FONT_LIST_CONFIG]",
                      "PUT_LIST_00=Kaku Sans"};
  WriteConfig(Joined({head, {"[SYSTEM_CONFIG]", "KEY_CEN_CTRL=3"}, tail}));
  Start();
  EXPECT_EQ(app_->settings.KEY_CEN_CTRL, 3u);
  // A value different from the one read shows that the old line is overwritten and not merely left
  // alone or doubled.
  app_->settings.KEY_CEN_CTRL = 2;
  Lines system = {"[SYSTEM_CONFIG]"};
  for (const std::string& line : SystemKeys("Kaku Sans", false)) system.push_back(line);
  system.push_back("KEY_CEN_CTRL=2");
  // SYSTEM_CONFIG stays between the foreign parts because it was there already. The five missing
  // sections follow the tail in the order of their first write.
  EXPECT_EQ(Exit(), Joined({head, system, tail, MusicSection(), VoiceSection(), SeSection(),
                            MovieSection(), MessageSection()}));
}

TEST_F(SettingsFile, MemStreamAndDeviceVolumeAreNeverWritten) {
  WriteConfig("[MUSIC_CONFIG]\r\nMEM_STREAM=5\r\nDEVICE_VOL=40000\r\n");
  const SettingsFromFile values = Start();
  EXPECT_EQ(values.deviceVolume, 40000);
  EXPECT_EQ(app_->settings.MEM_STREAM, 1u);
  // Three different values tell the cases apart: the file says 5, reading made it 1, and the word
  // is now 0. Finding 5 afterwards proves that none of the later ones was written.
  app_->settings.MEM_STREAM = 0;
  const std::string file = Exit();
  EXPECT_EQ(file.rfind("[MUSIC_CONFIG]\r\nOGG_USE_LEVEL=0\r\n", 0), 0u);
  EXPECT_NE(file.find("\r\nPCM=2\r\nMEM_STREAM=5\r\nDEVICE_VOL=40000\r\n"), std::string::npos);
}

TEST_F(SettingsFile, UninstalledFontComesBackAsTheFirstListedOne) {
  // Both names use the same Gothic face, and the Latin font is installed as well, so a count of
  // two also shows that it was left out. The order of the list is not assumed, hence FontName(0)
  // instead of a literal name below.
  InstallFonts({"Kaku Sans", "Kaku Sans Mono"});
  ASSERT_EQ(app_->fontList->GetCount(), 2u);
  // Not installed, or installed without Japanese (and so not listed): the first listed is used.
  for (const char* gone : {"Gone Font", "DejaVu Sans"}) {
    WriteConfig(std::string("[SYSTEM_CONFIG]\r\nMESSAGE_FONT_NAME=") + gone + "\r\n");
    Restart();
    const SettingsFromFile values = Start();
    // The name from the file is reported as it stood, while the index already points to the
    // replacement. It is the index that decides what Exit writes.
    EXPECT_STREQ(values.messageFontName, gone);
    EXPECT_EQ(app_->settings.messageFontIndex, 0u) << gone;
    EXPECT_NE(Exit().find("\r\nMESSAGE_FONT_NAME=" + FontName(0) + "\r\n"), std::string::npos)
        << gone;
  }

  // A listed name in other case selects that font, written back as the list spells it.
  std::string other = FontName(1);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which plain char can give for bytes above 127.
  for (char& c : other) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  WriteConfig("[SYSTEM_CONFIG]\r\nMESSAGE_FONT_NAME=" + other + "\r\n");
  Restart();
  Start();
  EXPECT_EQ(app_->settings.messageFontIndex, 1u);
  EXPECT_NE(Exit().find("\r\nMESSAGE_FONT_NAME=" + FontName(1) + "\r\n"), std::string::npos);
}

// A 127-byte face name makes a 145-byte line: it is read whole and, with no list to choose
// from, written back as it was. One byte more is too long to read, and the line still survives.
TEST_F(SettingsFile, LongFontNameLinesSurvive) {
  // The key and its equals sign take 18 bytes, so the lines are 145 and 146 bytes long, one on
  // each side of the limit.
  for (std::size_t nameLength : {std::size_t{127}, std::size_t{128}}) {
    const std::string line = "MESSAGE_FONT_NAME=" + std::string(nameLength, 'N');
    WriteConfig("[SYSTEM_CONFIG]\r\n" + line + "\r\n");
    Restart();
    const SettingsFromFile values = Start();
    // substr(18) cuts off the key and the equals sign. The longer name is dropped as a whole, not
    // shortened to 127 bytes.
    EXPECT_EQ(std::string(values.messageFontName), nameLength == 127 ? line.substr(18) : "");
    EXPECT_NE(Exit().find("\r\n" + line + "\r\n"), std::string::npos) << line.size();
  }
}

struct LineEndCase {
  const char* name;
  std::vector<const char*> ends;  // used in turn
};

void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }

class SettingsLineEnds : public SettingsFile, public testing::WithParamInterface<LineEndCase> {};

TEST_P(SettingsLineEnds, ReadsEveryLineAndWritesCrLf) {
  // The place of the blank line matters in the mixed case. It follows a CR LF and ends in LF;
  // after a lone CR, that LF would join it into a single line end and the blank line would vanish.
  const Lines lines = {
      "; my settings",    "[MUSIC_CONFIG]",   "PCM=0",          "MASTER_VOL=50", "",
      "[MESSAGE_CONFIG]", "TEXT_SMOOTHING=2", "MESSAGE_SPEED=7"};
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i] + GetParam().ends[i % GetParam().ends.size()];
  }
  WriteConfig(text);
  Start();
  EXPECT_EQ(app_->settings.PCM, 0u);
  EXPECT_EQ(app_->settings.MASTER_VOL, 50u);
  EXPECT_EQ(app_->settings.textSmoothing, 2u);
  EXPECT_EQ(app_->settings.MESSAGE_SPEED, 7u);
  const std::string file = Exit();
  EXPECT_EQ(file.rfind("; my settings\r\n[MUSIC_CONFIG]\r\n", 0), 0u);
  // The blank line stays with the section above it, since new keys go in under the section line
  // and not at the section's end.
  EXPECT_NE(file.find("\r\nPCM=0\r\nMASTER_VOL=50\r\n\r\n[MESSAGE_CONFIG]\r\n"), std::string::npos);
  // The lines the file had keep their places, below the keys added under their section and
  // above the sections added after them.
  EXPECT_NE(file.find("\r\nTEXT_SMOOTHING=2\r\nMESSAGE_SPEED=7\r\n[VOICE_CONFIG]\r\n"),
            std::string::npos);
  // Every line end written is CR LF.
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\r') {
      // If CR were the last character, file[i + 1] would be the string's terminating null, which
      // may be read, so the check fails without leaving the string.
      EXPECT_EQ(file[i + 1], '\n') << i;
    }
    if (file[i] == '\n') {
      EXPECT_EQ(file[i - 1], '\r') << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, SettingsLineEnds,
                         testing::Values(LineEndCase{"LfOnly", {"\n"}},
                                         LineEndCase{"CrOnly", {"\r"}},
                                         LineEndCase{"Mixed", {"\r\n", "\n", "\r"}}),
                         [](const testing::TestParamInfo<LineEndCase>& info) {
                           // GoogleTest builds the test name from this, so case names must be
                           // unique and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Files written before the smoothing level had its own key hold the transparency switch under
// TRANS_MODE, and the level came back from it; they read as they always did.
TEST_F(SettingsFile, SmoothingHasItsOwnKeyAndOlderFilesStayReadable) {
  struct Case {
    const char* file;
    std::uint32_t smoothing;
    std::uint32_t transparency;
  };
  // The level falls back to TRANS_MODE only when its own key is absent: TRANS_MODE=1 alone gives
  // level 1, but with TEXT_SMOOTHING=0 beside it the level is 0. The order of the two lines makes
  // no difference.
  for (const Case& c : {Case{"TRANS_MODE=0", 0, 0}, Case{"TRANS_MODE=1", 1, 1},
                        Case{"TEXT_SMOOTHING=3\r\nTRANS_MODE=0", 3, 0},
                        Case{"TRANS_MODE=1\r\nTEXT_SMOOTHING=0", 0, 1}}) {
    WriteConfig(std::string("[MESSAGE_CONFIG]\r\n") + c.file + "\r\n");
    Restart();
    Start();
    EXPECT_EQ(app_->settings.textSmoothing, c.smoothing) << c.file;
    EXPECT_EQ(app_->settings.transparencyOn, c.transparency) << c.file;
    const std::string file = Exit();
    // After one run the file has both keys, so a file with TRANS_MODE=1 alone now also says
    // TEXT_SMOOTHING=1 and no longer depends on the fallback.
    EXPECT_NE(file.find("\r\nTEXT_SMOOTHING=" + std::to_string(c.smoothing) + "\r\n"),
              std::string::npos);
    EXPECT_NE(file.find("\r\nTRANS_MODE=" + std::to_string(c.transparency) + "\r\n"),
              std::string::npos);
  }
}

TEST_F(SettingsFile, ReadOnlyFileIsStillReplaced) {
  WriteConfig("[MUSIC_CONFIG]\r\nPCM=1\r\n");
  // Mode 0444 takes away the owner's write permission, so an ordinary user could not open this
  // file for writing; saving must not depend on that.
  chmod((folder_ / "kestrel.cfg").c_str(), 0444);
  Start();
  app_->settings.PCM = 0;
  // PCM was in the file, so it keeps its line with the new value, and the added keys stand above
  // it.
  EXPECT_NE(Exit().find("[MUSIC_CONFIG]\r\nOGG_USE_LEVEL=0\r\nSAOUND_QUALITY=0\r\nMUSIC_VOL=100\r\n"
                        "MASTER_VOL=100\r\nPCM=0\r\n"),
            std::string::npos);
}

}  // namespace
