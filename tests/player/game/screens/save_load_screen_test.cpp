// The save and load pages: a save into slot 17 through the page, the icon choice and the
// question, then its load through the load page; the enable flags of the popup menu's Save
// submenu; damaged save files in the save folder; keys and taps over the rows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>

#include "common/file_routines.h"
#include "common/format_string.h"
#include "player/game/save_slot_captions.h"
#include "player/graphics/message_text.h"
#include "player/sound/sound_mixer.h"
#include "player/system/popup_menu.h"
#include "screen_test_support.h"

namespace {

using screen_test::ScreenRun;
using screen_test::Sheet;
using screen_test::SourceOf;

constexpr std::uint32_t kNone = 100;

const char kTwoMessages[] = R"(calc 0 5 42 0
message_no 1
message "いち"
wait_text
calc 0 6 7 0
message_no 2
message "に"
wait_text
end
)";

// Points of the page's entries.
constexpr int kRightArrowX = 316, kRightArrowY = 457;
int RowY(int row) { return 97 + 85 * row + 36; }
constexpr int kRowX = 588;

std::string SavePath(const CGame& game, int slot) {
  char name[16];
  FormatString(name, "save%z3.dat", static_cast<std::uint32_t>(slot + 1));
  return std::string(game.saveFolder) + name;
}

class SaveLoad : public testing::Test {
 protected:
  void Start(const char* name) {
    run_ =
        std::make_unique<ScreenRun>(name, std::map<std::string, std::string>{{"t", kTwoMessages}});
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->StartScript("t"));
    WaitForText();
  }
  void WaitForText() {
    const std::uint32_t message = game().messageNo;
    ASSERT_GE(run_->FramesUntil([&] {
      return game().mode == MODE_SCRIPT && game().windowShown != 0 && game().framesOnOp > 30 &&
             game().messageNo != 0;
    }),
              0);
    (void)message;
  }
  void ToPage(std::uint32_t page) {
    while (game().saveLoad.page != page) run_->DoubleTap(kRightArrowX, kRightArrowY);
  }
  CGame& game() { return *run_->app; }
  std::unique_ptr<ScreenRun> run_;
};

TEST_F(SaveLoad, SaveIntoSlot17ThenLoadItBackThroughTheLoadPage) {
  Start("save-17");
  ASSERT_EQ(game().GetVariable(5), 42);
  game().EnterQuickOption();
  run_->DoubleTap(660, 118);  // save page
  ASSERT_EQ(game().mode, MODE_SAVE_LOAD);
  ASSERT_EQ(game().saveLoad.kind, 0u);
  EXPECT_EQ(game().saveAllowed, 0u);
  ToPage(3);  // rows 0-4 of page 3 are slots 13-17
  EXPECT_EQ(SourceOf(game(), 205), Sheet(16 * 4 + 1, 120, 16, 24));  // "4/10"
  EXPECT_EQ(game().sprites[204], nullptr);
  run_->DoubleTap(kRowX, RowY(4));
  ASSERT_EQ(game().mode, MODE_SAVE_ICON);
  EXPECT_NE(game().sprites[299], nullptr);
  // Icon 5: second row, second column of the panel.
  run_->DoubleTap(80 + 65 + 28, 192 + 64 + 28);
  ASSERT_EQ(game().mode, MODE_CONFIRM);
  EXPECT_EQ(game().confirm.questionCode, 120u);
  EXPECT_EQ(game().settings.SAVE_MASCOT_ICON, 5u);
  EXPECT_EQ(FileExists(SavePath(game(), 17).c_str()), 0);
  run_->DoubleTap(340, 330);  // yes
  EXPECT_EQ(game().mode, MODE_SAVE_LOAD);
  EXPECT_EQ(FileExists(SavePath(game(), 17).c_str()), 1);
  // The page was rebuilt with the new save: its icon, picture and texts.
  EXPECT_EQ(game().saveLoad.rowUsed[4], 1u);
  EXPECT_EQ(SourceOf(game(), 224), Sheet(56 * 5, 313, 56, 56));
  EXPECT_NE(game().images[229], nullptr);
  // Back to the game: the quick option, then the scenario with its window and its Save submenu.
  run_->PressFrame(kButtonA);
  run_->PressFrame(kButtonA);
  ASSERT_EQ(game().mode, MODE_SCRIPT);
  EXPECT_EQ(game().saveAllowed, 1u);
  EXPECT_EQ(game().windowShown, 1u);

  // Go on past the saved message, then load the save.
  run_->TapFrame(300, 300);
  ASSERT_GE(run_->FramesUntil([&] { return game().GetVariable(6) == 7; }), 0);
  game().EnterQuickOption();
  run_->DoubleTap(660, 148);  // load page
  ASSERT_EQ(game().saveLoad.kind, 1u);
  ToPage(3);
  EXPECT_EQ(game().saveLoad.rowUsed[4], 1u);
  EXPECT_EQ(game().saveLoad.rowUsed[3], 0u);
  run_->TapFrame(kRowX, RowY(4));
  // The highlighted save shows its picture and story date.
  EXPECT_NE(game().sprites[240], nullptr);
  EXPECT_NE(game().sprites[241], nullptr);
  run_->TapFrame(kRowX, RowY(4));
  ASSERT_EQ(game().mode, MODE_CONFIRM);
  EXPECT_EQ(game().confirm.questionCode, 125u);
  run_->DoubleTap(340, 330);
  ASSERT_EQ(game().mode, MODE_LOAD);
  ASSERT_GE(run_->FramesUntil([&] { return game().mode == MODE_SCRIPT; }), 0);
  EXPECT_STREQ(game().scriptName, "t");
  EXPECT_EQ(game().GetVariable(5), 42);
  EXPECT_EQ(game().GetVariable(6), 0);  // from before the save
  EXPECT_EQ(game().saveAllowed, 1u);
}

TEST_F(SaveLoad, LeavingSettingsOrTheLoadPageOnTheTitleKeepsSavingOff) {
  run_ = std::make_unique<ScreenRun>("data-loss");
  ASSERT_TRUE(run_->Started());
  ASSERT_TRUE(run_->ToTitleMenu());
  game().ResetToTitle();  // as after a game: the Save submenu is greyed
  ASSERT_TRUE(run_->ToTitleMenu());
  ASSERT_EQ(game().saveAllowed, 0u);
  run_->DoubleTap(400, 350);  // settings
  ASSERT_EQ(game().mode, MODE_SYSTEM_CONFIG);
  run_->PressFrame(kButtonA);
  EXPECT_EQ(game().mode, MODE_TITLE);
  EXPECT_EQ(game().saveAllowed, 0u);
  run_->DoubleTap(400, 250);  // load page
  ASSERT_EQ(game().mode, MODE_SAVE_LOAD);
  run_->DoubleTap(290, 548);  // back button
  EXPECT_EQ(game().mode, MODE_TITLE);
  EXPECT_EQ(game().subState, 13u);
  EXPECT_EQ(game().saveAllowed, 0u);
  // Nothing was written into the save folder.
  for (int slot = 0; slot < 48; ++slot) EXPECT_EQ(FileExists(SavePath(game(), slot).c_str()), 0);
}

TEST_F(SaveLoad, DamagedSaveFilesShowAsEmptyOrWithoutPicture) {
  Start("damaged");
  ASSERT_EQ(game().SaveToSlot(3), 1u);  // a good save to copy and damage
  std::uint32_t size = 0;
  auto* good = static_cast<std::uint8_t*>(FileLoad(SavePath(game(), 3).c_str(), &size, 0));
  ASSERT_NE(good, nullptr);
  std::vector<std::uint8_t> bytes(good, good + size);
  LocalFree(good);
  auto write = [&](int slot, std::vector<std::uint8_t> file) {
    FileWritePart(SavePath(game(), slot).c_str(), file.data(), kFileOriginBegin, 0,
                  static_cast<std::uint32_t>(file.size()), 1);
  };
  write(0, {'Q', 'S', 'N', '0', 1, 2});  // short
  std::vector<std::uint8_t> foreign = bytes;
  std::memcpy(foreign.data(), "PK\x03\x04", 4);
  write(1, foreign);
  std::vector<std::uint8_t> badOffset = bytes;
  badOffset[4] = badOffset[5] = badOffset[6] = 0xF0;
  badOffset[7] = 0x7F;
  write(2, badOffset);
  std::vector<std::uint8_t> badIcon = bytes;
  badIcon[92] = 0x0F;  // 9999
  badIcon[93] = 0x27;
  write(3, badIcon);
  std::vector<std::uint8_t> hugeThumbnail = bytes;
  const std::size_t bmp = bytes[4] | bytes[5] << 8 | bytes[6] << 16;
  hugeThumbnail[bmp + 18] = hugeThumbnail[bmp + 22] = 0xFF;
  hugeThumbnail[bmp + 19] = hugeThumbnail[bmp + 23] = 0xFF;
  write(4, hugeThumbnail);

  game().EnterQuickOption();
  run_->DoubleTap(660, 148);  // load page
  ASSERT_EQ(game().mode, MODE_SAVE_LOAD);
  EXPECT_EQ(game().errorBits, 0u);
  for (int row = 2; row < 5; ++row) {
    EXPECT_EQ(game().saveLoad.rowUsed[row], 0u) << row;
    EXPECT_EQ(game().images[225 + row], nullptr) << row;
  }
  ToPage(1);                                  // slots 3-7
  EXPECT_EQ(game().saveLoad.rowUsed[0], 1u);  // the picture is good, the icon is not
  EXPECT_EQ(game().sprites[220], nullptr);
  EXPECT_EQ(game().saveLoad.rowUsed[1], 0u);
  // The keys pass over the rows that did not check out.
  run_->PressFrame(kButtonDown);
  EXPECT_EQ(game().saveLoad.cursor, 0u);
  run_->PressFrame(kButtonDown);
  EXPECT_EQ(game().saveLoad.cursor, 5u);
  // A tap on an unusable row highlights nothing.
  run_->TapFrame(kRowX, RowY(1));
  EXPECT_EQ(game().saveLoad.cursor, kNone);
  EXPECT_EQ(game().errorBits, 0u);
}

// A scene with a stage and music under its message.
const char kStagedScene[] = R"(bgm 0
event_picture "bg\\room"
character 0 hxe_mina
message_no 1
message "いち"
wait_text
end
)";

// The screen as a grid of pixels, to compare two moments. The message window's wait indicator
// (36 x 36 at 670, 540) turns with the clock, so its square is left out.
std::vector<std::uint32_t> Screen(const game_test::GameRun& run) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < 600; y += 12) {
    for (int x = 0; x < 800; x += 12) {
      const bool indicator = x >= 664 && x < 712 && y >= 534 && y < 582;
      pixels.push_back(indicator ? 0 : run.Pixel(x, y));
    }
  }
  return pixels;
}

// Makes the save of `slot` name a script the data set lacks: it can no longer be loaded.
void LoseTheScriptOf(const CGame& game, int slot) {
  FileWritePart(SavePath(game, slot).c_str(), "af_hxz_01", kFileOriginBegin, 106, 10, 0);
}

class LoadRefused : public SaveLoad {
 protected:
  void StartStaged(const char* name) {
    run_ =
        std::make_unique<ScreenRun>(name, std::map<std::string, std::string>{{"t", kStagedScene}});
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->StartScript("t"));
    WaitForText();
  }
  // The game on its message, everything drawn.
  void ExpectTheSceneAsBefore(const std::vector<std::uint32_t>& before) {
    ASSERT_GE(run_->FramesUntil(
                  [&] {
                    return game().mode == MODE_SCRIPT && game().windowShown != 0 &&
                           game().framesOnOp > 30;
                  },
                  600),
              0);
    run_->Frames(2);
    EXPECT_EQ(Screen(*run_), before);
    EXPECT_NE(game().SpriteAt(kSlotEvent), nullptr);
    EXPECT_NE(game().SpriteAt(kSlotCharacterBase), nullptr);
    EXPECT_EQ(game().bgmNo, 0);
    EXPECT_GE(game().mixer->GetPositionMs(kChannelBgm), 0);
    EXPECT_EQ(game().errorBits, 0u);
  }
};

TEST_F(LoadRefused, AtTheQuestionThePageAndTheGameStayAsTheyWere) {
  StartStaged("load-refused");
  ASSERT_EQ(game().SaveToSlot(0), 1u);
  ASSERT_EQ(game().SaveToSlot(1), 1u);
  const std::vector<std::uint32_t> before = Screen(*run_);
  game().EnterQuickOption();
  run_->DoubleTap(660, 148);  // load page
  ASSERT_EQ(game().saveLoad.rowUsed[2], 1u);
  ASSERT_EQ(game().saveLoad.rowUsed[3], 1u);
  run_->TapFrame(kRowX, RowY(2));  // highlighted, with its picture beside
  const std::vector<std::uint32_t> page = Screen(*run_);
  run_->TapFrame(kRowX, RowY(2));
  ASSERT_EQ(game().mode, MODE_CONFIRM);
  // The save loses its script between the page and the answer.
  LoseTheScriptOf(game(), 0);
  run_->DoubleTap(340, 330);  // yes
  EXPECT_EQ(game().mode, MODE_SAVE_LOAD) << "refused at the question, nothing torn down";
  EXPECT_NE(game().messageText, nullptr);
  EXPECT_NE(game().SpriteAt(kSlotEvent), nullptr);
  run_->Frames(2);
  // The rows keep their pictures, titles and dates: the page looks as before the question.
  EXPECT_EQ(Screen(*run_), page);
  EXPECT_NE(game().images[225 + 3], nullptr);
  run_->DoubleTap(290, 548);  // back to the quick option
  ASSERT_EQ(game().mode, MODE_QUICK_OPTION);
  run_->DoubleTap(660, 238);  // and back to the game
  ExpectTheSceneAsBefore(before);
}

TEST_F(LoadRefused, AfterTheTeardownTheGameComesBackWhole) {
  StartStaged("load-fails-late");
  ASSERT_EQ(game().SaveToSlot(0), 1u);
  const std::vector<std::uint32_t> before = Screen(*run_);
  game().EnterQuickOption();
  run_->DoubleTap(660, 148);
  run_->DoubleTap(kRowX, RowY(2));
  run_->DoubleTap(340, 330);  // yes: the game is torn down for the transition
  ASSERT_EQ(game().mode, MODE_LOAD);
  LoseTheScriptOf(game(), 0);
  ASSERT_GE(run_->FramesUntil([&] { return game().mode != MODE_LOAD; }, 300), 0);
  ExpectTheSceneAsBefore(before);
  EXPECT_EQ(game().saveAllowed, 1u);
}

TEST_F(LoadRefused, AfterTheTeardownFromTheTitleTheTitleComesBackWhole) {
  StartStaged("load-fails-title");
  ASSERT_EQ(game().SaveToSlot(0), 1u);
  game().ResetToTitle();
  ASSERT_TRUE(run_->ToTitleMenu());
  run_->Frames(5);
  const std::vector<std::uint32_t> title = Screen(*run_);
  run_->DoubleTap(400, 250);  // the title's load button
  ASSERT_EQ(game().mode, MODE_SAVE_LOAD);
  run_->DoubleTap(kRowX, RowY(2));
  run_->DoubleTap(340, 330);
  ASSERT_EQ(game().mode, MODE_LOAD);
  LoseTheScriptOf(game(), 0);
  ASSERT_TRUE(run_->ToTitleMenu());
  run_->Frames(5);
  EXPECT_EQ(game().bgmNo, 25);
  EXPECT_GE(game().mixer->GetPositionMs(kChannelBgm), 0);
  EXPECT_NE(game().messageText, nullptr) << "the title's text drawer is back";
  EXPECT_EQ(Screen(*run_), title);
  EXPECT_EQ(game().errorBits, 0u);
  // Its buttons still lead somewhere: the load page again, now without the save.
  run_->DoubleTap(400, 250);
  ASSERT_EQ(game().mode, MODE_SAVE_LOAD);
  EXPECT_EQ(game().saveLoad.rowUsed[2], 0u);
}

TEST_F(SaveLoad, SavePageKeysSkipTheLoadOnlyRowsAndArrowsWrapThePages) {
  Start("save-keys");
  game().EnterQuickOption();
  run_->DoubleTap(660, 118);
  run_->PressFrame(kButtonDown);  // rows 0 and 1 of page 0 cannot be written
  EXPECT_EQ(game().saveLoad.cursor, 2u);
  EXPECT_EQ(SourceOf(game(), 257), Sheet(288, 72 * 2 + 1, 288, 72));
  run_->PressFrame(kButtonUp);  // from the lowest row: back
  EXPECT_EQ(game().saveLoad.cursor, 7u);
  EXPECT_EQ(SourceOf(game(), 206), Sheet(0, 33, 112, 32));
  run_->PressFrame(kButtonDown);
  EXPECT_EQ(game().saveLoad.cursor, 2u);
  run_->TapFrame(kRowX, RowY(0));  // the quick-save row ignores taps on the save page
  EXPECT_EQ(game().saveLoad.cursor, kNone);
  run_->DoubleTap(208, 457);  // left arrow from page 0: page 9
  EXPECT_EQ(game().saveLoad.page, 9u);
  EXPECT_EQ(SourceOf(game(), 204), Sheet(17, 120, 16, 24));  // "10/10"
  EXPECT_EQ(SourceOf(game(), 205), Sheet(1, 120, 16, 24));
  run_->DoubleTap(kRightArrowX, kRightArrowY);
  EXPECT_EQ(game().saveLoad.page, 0u);
  // The icon choice: A returns with the row still highlighted; a tap outside cancels.
  run_->DoubleTap(kRowX, RowY(3));
  ASSERT_EQ(game().mode, MODE_SAVE_ICON);
  run_->PressFrame(kButtonA);
  EXPECT_EQ(game().mode, MODE_SAVE_LOAD);
  EXPECT_EQ(game().saveLoad.cursor, 3u);
  EXPECT_EQ(game().sprites[299], nullptr);
  run_->TapFrame(kRowX, RowY(3));
  ASSERT_EQ(game().mode, MODE_SAVE_ICON);
  run_->DoubleTap(600, 300);
  EXPECT_EQ(game().mode, MODE_SAVE_LOAD);
}

TEST_F(SaveLoad, LoadPageWithoutSavesCyclesThroughArrowsAndBack) {
  Start("load-empty");
  game().EnterQuickOption();
  run_->DoubleTap(660, 148);
  std::vector<std::uint32_t> seen;
  for (int i = 0; i < 4; ++i) {
    run_->PressFrame(kButtonDown);
    seen.push_back(game().saveLoad.cursor);
  }
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{5, 6, 7, 5}));
  run_->PressFrame(kButtonUp);
  EXPECT_EQ(game().saveLoad.cursor, 7u);
}

// The bytes of a slot's file (empty when there is none).
std::vector<std::uint8_t> SaveBytes(const CGame& game, int slot) {
  std::uint32_t size = 0;
  auto* file = static_cast<std::uint8_t*>(FileLoad(SavePath(game, slot).c_str(), &size, 0));
  if (file == nullptr) return {};
  std::vector<std::uint8_t> bytes(file, file + size);
  LocalFree(file);
  return bytes;
}

// Files larger than `bytes` cannot be written while it lives (the write fails as on a full
// disk); the limit and the signal are put back after.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

// White points (every 2 units) in a rectangle of the 800x600 space.
int WhiteIn(const game_test::GameRun& run, int x, int y, int w, int h) {
  int white = 0;
  for (int yy = y; yy < y + h; yy += 2) {
    for (int xx = x; xx < x + w; xx += 2) {
      const std::uint32_t p = run.Pixel(xx, yy);
      white += ((p >> 16) & 0xFF) > 0xD0 && ((p >> 8) & 0xFF) > 0xD0 && (p & 0xFF) > 0xD0 ? 1 : 0;
    }
  }
  return white;
}

constexpr std::uint32_t kSaveFailedNote = 1120;

TEST_F(SaveLoad, AFailedSaveSaysSoAndTheSlotKeepsItsOldSaveUntilASaveWorks) {
  Start("save-fails");
  ASSERT_EQ(game().SaveToSlot(0), 1u);
  const std::vector<std::uint8_t> old = SaveBytes(game(), 0);
  const std::string oldCaption = game().slotCaptions.save[0].text;
  game().EnterQuickOption();
  run_->DoubleTap(660, 118);  // save page
  ASSERT_EQ(game().saveLoad.rowUsed[2], 1u);
  run_->Frames(2);
  const std::vector<std::uint32_t> page = Screen(*run_);

  auto saveIntoRow2 = [&] {
    run_->DoubleTap(kRowX, RowY(2));
    ASSERT_EQ(game().mode, MODE_SAVE_ICON);
    run_->DoubleTap(80 + 28, 192 + 28);  // icon 0
    ASSERT_EQ(game().mode, MODE_CONFIRM);
    ASSERT_EQ(game().confirm.questionCode, 120u);
    run_->DoubleTap(340, 330);  // yes
  };
  {
    const FileSizeLimit full(40 * 1024);  // smaller than a save
    saveIntoRow2();
  }
  // The note in the question's frame, without its buttons, and the old save untouched.
  ASSERT_EQ(game().mode, MODE_CONFIRM);
  EXPECT_EQ(game().confirm.questionCode, kSaveFailedNote);
  EXPECT_NE(game().sprites[319], nullptr);
  EXPECT_NE(game().sprites[312], nullptr);
  EXPECT_EQ(game().sprites[310], nullptr);
  EXPECT_EQ(game().sprites[311], nullptr);
  run_->Frames(2);
  EXPECT_GT(WhiteIn(*run_, 280, 286, 240, 28), 40) << "the note's text";
  EXPECT_EQ(game().lastSaveFailure, SaveReadFailure::kWriteFailed);
  EXPECT_EQ(SaveBytes(game(), 0), old);
  EXPECT_EQ(game().slotCaptions.save[0].text, oldCaption);

  // A tap closes it: the page as it was, the row with its old save.
  run_->TapFrame(600, 100);
  ASSERT_EQ(game().mode, MODE_SAVE_LOAD);
  EXPECT_EQ(game().saveLoad.rowUsed[2], 1u);
  run_->Frames(2);
  EXPECT_EQ(Screen(*run_), page);

  // With room again the same save is written, without a note.
  game().variables[5] = 99;
  game().BuildSaveSnapshot();
  saveIntoRow2();
  EXPECT_EQ(game().mode, MODE_SAVE_LOAD);
  EXPECT_EQ(game().lastSaveFailure, SaveReadFailure::kNone);
  EXPECT_NE(SaveBytes(game(), 0), old);
  auto* saved = new CSaveSnapshot();
  EXPECT_EQ(game().CheckSaveForLoad(0, saved), SaveReadFailure::kNone);
  EXPECT_EQ(saved->variables[5], 99);
  delete saved;
}

TEST_F(SaveLoad, AFailedSaveFromTheMenuOrTheQuickSaveSaysSoOverTheGame) {
  Start("menu-save-fails");
  struct Case {
    const char* what;
    std::function<void()> save;
  };
  const Case cases[] = {
      {"popup menu", [&] { run_->app->OnCommand(kFirstSaveCommand + 4, 0, 0); }},
      {"quick save",
       [&] {
         if (game().QuickSave() == 0) game().ShowSaveFailure();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(game().mode, MODE_SCRIPT);
    {
      const FileSizeLimit full(40 * 1024);
      c.save();
    }
    ASSERT_EQ(game().mode, MODE_CONFIRM);
    EXPECT_EQ(game().confirm.questionCode, kSaveFailedNote);
    run_->Frames(2);
    EXPECT_GT(WhiteIn(*run_, 280, 286, 240, 28), 40);
    run_->PressFrame(kButtonC);
    EXPECT_EQ(game().mode, MODE_SCRIPT);
    EXPECT_EQ(game().windowShown, 1u);
  }
  EXPECT_EQ(SaveBytes(game(), 4), std::vector<std::uint8_t>{});
  EXPECT_STRNE(game().slotCaptions.save[4].text, kDamagedSlotCaption);
}

TEST_F(SaveLoad, ADamagedSaveHasItsOwnCaptionAndIsSavedOverOnlyAfterYes) {
  Start("damaged-caption");
  ASSERT_EQ(game().SaveToSlot(1), 1u);
  // Slot 1's save names a script the data set lacks (a later conversion may bring it back).
  LoseTheScriptOf(game(), 1);
  game().RefreshSlotCaptions();
  const std::vector<std::uint8_t> damaged = SaveBytes(game(), 1);
  // The popup menu's list: its own caption, the load item greyed, the save item not.
  EXPECT_STREQ(game().slotCaptions.save[1].text, kDamagedSlotCaption);
  EXPECT_STRNE(game().slotCaptions.save[2].text, kDamagedSlotCaption);
  EXPECT_EQ(game().slotCaptions.save[1].loadEnabled, 0u);
  EXPECT_EQ(game().slotCaptions.save[1].saveEnabled, 1u);
  for (const std::uint32_t id : {kFirstLoadCommand + 1, kFirstSaveCommand + 1}) {
    ASSERT_NE(game().popupMenu->Item(id), nullptr) << id;
    EXPECT_STREQ(game().popupMenu->Item(id)->text, kDamagedSlotCaption) << id;
  }

  // The save page: the damaged row (3) says so where a title would be; the free row (4) is blank.
  game().EnterQuickOption();
  run_->DoubleTap(660, 118);
  run_->Frames(2);
  const int row3 = 97 + 85 * 3, row4 = 97 + 85 * 4;
  EXPECT_GT(WhiteIn(*run_, 518, row3 + 6, 180, 18), 10);
  EXPECT_EQ(WhiteIn(*run_, 518, row4 + 6, 180, 18), 0);
  EXPECT_EQ(game().saveLoad.rowUsed[3], 0u) << "no picture, nothing to show beside it";

  auto askToSaveIntoRow3 = [&] {
    run_->DoubleTap(kRowX, RowY(3));
    ASSERT_EQ(game().mode, MODE_SAVE_ICON);
    run_->DoubleTap(80 + 28, 192 + 28);
    ASSERT_EQ(game().mode, MODE_CONFIRM);
    ASSERT_EQ(game().confirm.questionCode, 120u);
  };
  askToSaveIntoRow3();
  run_->DoubleTap(444, 330);  // no
  EXPECT_EQ(game().mode, MODE_SAVE_LOAD);
  EXPECT_EQ(SaveBytes(game(), 1), damaged);
  askToSaveIntoRow3();
  run_->DoubleTap(340, 330);  // yes
  EXPECT_EQ(game().mode, MODE_SAVE_LOAD);
  auto* saved = new CSaveSnapshot();
  EXPECT_EQ(game().CheckSaveForLoad(1, saved), SaveReadFailure::kNone);
  delete saved;
  EXPECT_EQ(game().saveLoad.rowUsed[3], 1u);
  EXPECT_EQ(game().slotCaptions.save[1].checked, 1u);
  EXPECT_EQ(game().slotCaptions.save[1].damaged, 0u);

  // The load page shows the damage too, and offers nothing there.
  LoseTheScriptOf(game(), 1);
  run_->DoubleTap(290, 548);  // back to the quick option
  run_->DoubleTap(660, 148);  // its load page
  ASSERT_EQ(game().saveLoad.kind, 1u);
  run_->Frames(2);
  EXPECT_GT(WhiteIn(*run_, 518, row3 + 6, 180, 18), 10);
  EXPECT_EQ(game().saveLoad.rowUsed[3], 0u);
  run_->TapFrame(kRowX, RowY(3));
  EXPECT_EQ(game().saveLoad.cursor, kNone);
}

// What page 0 of the load page shows in a numbered row (slot 0, row 2) and in the quick-save row
// (row 0) for a free slot, a save whose header was zeroed and a good save, read as at start-up.
TEST_F(SaveLoad, RowsSayWhenTheirSaveIsDamagedNumberedOrQuick) {
  Start("row-captions");
  enum class File { kNone, kZeroedHeader, kGood };
  struct Case {
    const char* what;
    int row;
    std::vector<std::pair<int, File>> files;
    bool loadable;  // the row can be chosen, its date shown
    bool damaged;   // the row says its save is damaged
  };
  constexpr int kQuick = kFirstQuickSlot;
  const Case cases[] = {
      {"numbered, free", 2, {}, false, false},
      {"numbered, zeroed header", 2, {{0, File::kZeroedHeader}}, false, true},
      {"numbered, good", 2, {{0, File::kGood}}, true, false},
      {"quick, none", 0, {}, false, false},
      {"quick, zeroed header", 0, {{kQuick, File::kZeroedHeader}}, false, true},
      {"quick, every one zeroed",
       0,
       {{kQuick, File::kZeroedHeader},
        {kQuick + 1, File::kZeroedHeader},
        {kQuick + 2, File::kZeroedHeader}},
       false,
       true},
      {"quick, good", 0, {{kQuick + 1, File::kGood}}, true, false},
      // A quick save that checks out is still there to be loaded: the row offers it.
      {"quick, one zeroed beside a good one",
       0,
       {{kQuick, File::kGood}, {kQuick + 2, File::kZeroedHeader}},
       true,
       false},
  };
  const std::vector<std::uint8_t> zeros(96, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int slot : {0, kQuick, kQuick + 1, kQuick + 2}) {
      std::remove(SavePath(game(), slot).c_str());
    }
    for (const auto& [slot, file] : c.files) {
      ASSERT_EQ(game().SaveToSlot(slot), 1u) << slot;
      if (file == File::kZeroedHeader) {
        ASSERT_EQ(FileWritePart(SavePath(game(), slot).c_str(), zeros.data(), kFileOriginBegin, 0,
                                static_cast<std::uint32_t>(zeros.size()), 0),
                  zeros.size());
      }
    }
    game().RefreshSlotCaptions();
    game().EnterQuickOption();
    run_->DoubleTap(660, 148);  // the load page
    ASSERT_EQ(game().mode, MODE_SAVE_LOAD);
    run_->Frames(2);
    const int top = 97 + 85 * c.row;
    EXPECT_EQ(game().saveLoad.rowUsed[c.row], c.loadable ? 1u : 0u);
    // The date's left part: the ribbon of row 0 and 1 lies right of it.
    EXPECT_EQ(WhiteIn(*run_, 518, top + 50, 130, 16) > 10, c.loadable) << "the save's date";
    // The title line: the damaged caption, or the scene's title (none for this test's script).
    EXPECT_EQ(WhiteIn(*run_, 518, top + 6, 180, 18) > 10, c.damaged) << "the damaged caption";
    run_->PressFrame(kButtonA);
    run_->PressFrame(kButtonA);
    ASSERT_EQ(game().mode, MODE_SCRIPT);
  }
}

}  // namespace
