// Saving and loading on the frame-stepping harness: a save made at a message or a shown choice
// restores the whole game in a fresh player; the quick slots are taken in turn; the newest slot
// is found by the packed date; a refused load leaves the running game as it was; a full disk
// leaves the old files and reports failure.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include "common/file_replace.h"
#include "game_test_support.h"
#include "platform/kernel/kernel_time.h"
#include "player/game/read_lists.h"
#include "player/game/save_snapshot.h"
#include "player/game/save_thumbnail.h"
#include "player/graphics/message_text.h"
#include "player/sound/sound_mixer.h"

namespace {

using game_test::Bytes;
using game_test::GameRun;
namespace fs = std::filesystem;

// A scene with everything a save holds: BGM 0 (looped), a looping effect, an event picture, a
// character, petals, a variable, a spoken message under a name, then a choice.
const char kScene[] = R"(date 0x0405
bgm 0
se 1 1
event_picture "bg\\room"
character_pos 40 60 0
character 0 hxe_mina
weather 1 4
calc 0 5 1234 0
message_no 1
speaker "ミナ"
voice "VOICE\\hxe\\v0001"
message "いち"
wait_text
choice_begin
choice_label a
choice_text "はい"
choice_label b
choice_text "いいえ"
choice_run
label a
calc 0 1 1 0
end
label b
calc 0 1 2 0
end
)";

// Turns the game's backslash path into one the host's file functions accept. Only the separators
// change.
fs::path HostPath(const char* windowsPath) {
  std::string text = windowsPath;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

// Fixes the game's local time on 2010-03-01 at the given time of day, so the dates written into
// saves are known. It stays set until TearDown passes null.
void SetClock(int hour, int minute, int second) {
  SYSTEMTIME time{};
  time.wYear = 2010;
  time.wMonth = 3;
  time.wDay = 1;
  time.wHour = static_cast<WORD>(hour);
  time.wMinute = static_cast<WORD>(minute);
  time.wSecond = static_cast<WORD>(second);
  HostSetLocalTime(&time);
}

// Drives one player at a time through kScene. Start has to come before the other helpers, since
// they all reach into run_. A second Start replaces the player, and references taken from game()
// before it are then dangling.
class Saves : public testing::Test {
 protected:
  void TearDown() override { HostSetLocalTime(nullptr); }

  void Start() {
    // The old player has to be gone before the new one is built. The assignment alone would
    // construct the second while the first is still alive, both under the name "saves".
    run_.reset();
    run_ = std::make_unique<GameRun>("saves", std::map<std::string, std::string>{{"t", kScene}});
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->StartScript("t"));
  }
  CGame& game() { return *run_->app; }
  fs::path SaveFolder() { return HostPath(game().saveFolder); }
  // The instruction byte the script stands on. The tests compare it with 76 for a message, 7 for
  // the wait after it and 9 for a choice.
  std::uint8_t OpAtPc() { return game().bytecode[game().pc]; }
  // Runs until the message is out and the script waits for the reader.
  void ToMessage() {
    // A negative result means the condition wasn't met within 400 frames. Asking for framesOnOp
    // above 0 makes sure the wait has really begun and the script hasn't merely arrived at it.
    ASSERT_GE(run_->FramesUntil([&] { return OpAtPc() == 7 && game().framesOnOp > 0; }, 400), 0);
  }
  // Runs on to the shown choice.
  void ToChoice() {
    // The script has to be at the wait first, because the tap is what answers it. Sent earlier, it
    // would meet the message still being typed.
    ToMessage();
    run_->Tap(300, 500);
    // A choice that has been current for more than two frames has had time to put up its sprites.
    ASSERT_GE(run_->FramesUntil([&] { return OpAtPc() == 9 && game().framesOnOp > 2; }, 400), 0);
  }
  // Starts a fresh player whose save folder holds `file` as the slot's file.
  void FreshPlayerWith(const Bytes& file, const char* name) {
    // Start comes first because SaveFolder() asks the new player. The bytes are passed in memory,
    // so the caller must have read them before the old player goes away.
    Start();
    game_test::WriteFile(SaveFolder() / name, file);
  }
  std::unique_ptr<GameRun> run_;
};

TEST_F(Saves, MessageSaveRestoresTheWholeGameInAFreshPlayer) {
  Start();
  ToMessage();
  const std::uint32_t savedPc = game().snapshot.pc;  // the message, not the wait after it
  ASSERT_EQ(game().SaveToSlot(3), 1u);
  const Bytes file = game_test::ReadBytes(SaveFolder() / "save004.dat");
  // Stops here if nothing follows the snapshot, since the thumbnail check below starts at that
  // offset.
  ASSERT_GT(file.size(), kSnapshotSize);
  // The thumbnail is the 640x480 screen's 128x96 BMP.
  SaveThumbnailView view;
  ASSERT_EQ(CheckSaveThumbnail(file.data(), static_cast<std::uint32_t>(file.size()), kSnapshotSize,
                               &view),
            ThumbnailFailure::kNone);
  EXPECT_EQ(view.width, 128u);
  EXPECT_EQ(view.height, 96u);
  // With a snapshot of 26968 bytes, a 54-byte BMP header and 24576 bytes of 16-bit pixels, the
  // file has 51598 bytes.
  EXPECT_EQ(file.size(), kSnapshotSize + 54 + 128 * 96 * 2);

  FreshPlayerWith(file, "save004.dat");
  // The fresh player hasn't been run to the message, so the values checked below come from the
  // load and not from the scene having played up to there.
  ASSERT_EQ(game().LoadFromSlot(3), 1u);
  EXPECT_EQ(game().mode, MODE_SCRIPT);
  EXPECT_STREQ(game().scriptName, "t");
  EXPECT_EQ(game().pc, savedPc);
  EXPECT_EQ(OpAtPc(), 76) << "the message is typed again";
  // Set by the scene's calc line before the message. The restored position is behind that line, so
  // the value can only come from the save.
  EXPECT_EQ(game().GetVariable(5), 1234);
  EXPECT_EQ(game().dateCode, 0x0405);
  EXPECT_EQ(game().messageNo, 1u);
  EXPECT_EQ(game().bgmNo, 0);
  EXPECT_EQ(game().bgmLoop, 1u);
  EXPECT_EQ(game().seNo, 1);
  EXPECT_EQ(game().seLoop, 1u);
  EXPECT_STREQ(game().voiceName, "VOICE\\hxe\\v0001");
  EXPECT_EQ(game().weatherType, 1u);
  EXPECT_EQ(game().windowShown, 1u);
  EXPECT_STREQ(game().nameLine, "\x83\x7E\x83\x69");
  EXPECT_STREQ(game().eventPicture.name, "bg\\room");
  EXPECT_NE(game().SpriteAt(kSlotEvent), nullptr);
  EXPECT_EQ(game().characters[0].used, 1u);
  EXPECT_NE(game().SpriteAt(kSlotCharacterBase), nullptr);
  EXPECT_EQ(game().errorBits, 0u);
  // Gives the restored sounds and petals a few frames to start. The checks below take a position
  // of 0 or more as a sign that the channel has a sound.
  run_->Frames(10);
  EXPECT_GE(game().mixer->GetPositionMs(kChannelBgm), 0);
  EXPECT_GE(game().mixer->GetPositionMs(kChannelSe), 0);
  EXPECT_GE(game().mixer->GetPositionMs(kChannelVoice), 0);
  EXPECT_EQ(game().weatherDensity, 4);
  EXPECT_EQ(game().weather.limit, 32u) << "the petals were started again";
  // The restored script stands on the message, not on the wait, so it has to type the text once
  // more before it gets there.
  ToMessage();
  EXPECT_STREQ(game().choice.lastMessage, "\x82\xA2\x82\xBF");  // いち, typed again
}

TEST_F(Saves, ChoiceSaveShowsTheChoiceAndItsQuestionAgain) {
  Start();
  ToChoice();
  ASSERT_EQ(game().SaveToSlot(0), 1u);
  const Bytes file = game_test::ReadBytes(SaveFolder() / "save001.dat");

  FreshPlayerWith(file, "save001.dat");
  ASSERT_EQ(game().LoadFromSlot(0), 1u);
  // The position is the choice itself, so no message instruction runs after the load. The question
  // in the window below must have been put back by the load.
  EXPECT_EQ(OpAtPc(), 9);
  EXPECT_EQ(game().choice.count, 2u);
  EXPECT_STREQ(game().choice.entryLabel[1], "b");
  // The sprites are looked up only after some frames, which gives the restored choice time to draw
  // them.
  run_->Frames(3);
  EXPECT_NE(game().SpriteAt(kSlotChoiceSpriteBase), nullptr);
  EXPECT_NE(game().SpriteAt(kSlotChoiceSpriteBase + 2), nullptr);
  EXPECT_STREQ(game().choice.lastMessage, "\x82\xA2\x82\xBF");
  EXPECT_GT(game().messageText->cellCount, 0u) << "the question is back in the window";
  // The restored choice still leads where it did.
  for (int press = 0; press < 2; ++press) {
    // Two presses down and button C take the second entry. The frames between the presses let each
    // one count on its own.
    run_->Press(kButtonDown);
    run_->Frames(2);
  }
  run_->Press(kButtonC);
  // Nothing before the choice sets variable 1, so a value other than 0 means a label has run.
  // Label b stores 2, where label a would store 1.
  ASSERT_GE(run_->FramesUntil([&] { return game().GetVariable(1) != 0; }, 200), 0);
  EXPECT_EQ(game().GetVariable(1), 2);
}

TEST_F(Saves, QuickSavesTakeTheQuickSlotsInTurn) {
  Start();
  ToMessage();
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    // The passes save at seconds 10, 12, 14 and 16. Each date is unique, so it tells which file
    // this pass wrote, and steps of two seconds keep the packed dates apart as well.
    SetClock(12, 0, 10 + 2 * i);
    ASSERT_EQ(game().QuickSave(), 1u);
    for (const char* name : {"save501.dat", "save502.dat", "save503.dat"}) {
      const Bytes file = game_test::ReadBytes(SaveFolder() / name);
      char expected[20];
      std::snprintf(expected, sizeof expected, "2010-03-01 12:00:%02d", 10 + 2 * i);
      // The size test keeps the compare, bytes 8 to 27, inside what was read. The 20 bytes are the
      // 19 characters of the date and its NUL.
      if (file.size() > 28 && std::memcmp(file.data() + 8, expected, 20) == 0)
        order.push_back(name);
    }
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"save501.dat", "save502.dat", "save503.dat", "save501.dat"}));
  // An index among the quick slots, not a slot number: the fourth save went back to the first
  // file. It is -1 while no quick save is usable.
  EXPECT_EQ(game().quickSaveIndex, 0);
  EXPECT_EQ(game().slotCaptions.quick[0].loadEnabled, 1u);
  EXPECT_EQ(game().slotCaptions.quick[0].loadCommand, 40222u);
}

TEST_F(Saves, NewestSlotIsTheLatestDateAndTheLowerSlotOfATie) {
  // From the top bits down: years since 2000, month, day, hour, minute and half the seconds.
  // Larger units sit higher, so comparing two packed values as plain numbers compares the dates.
  // Five seconds halve to 2.
  EXPECT_EQ(PackSaveSlotDate("2010-03-01 12:30:05"),
            10u << 25 | 3u << 21 | 1u << 16 | 12u << 11 | 30u << 5 | 2u);
  // Seconds 4 and 5 both halve to 2 and tie, while 6 gives 3 and is newer.
  EXPECT_EQ(PackSaveSlotDate("2010-03-01 12:30:04"), PackSaveSlotDate("2010-03-01 12:30:05"));
  EXPECT_GT(PackSaveSlotDate("2010-03-01 12:30:06"), PackSaveSlotDate("2010-03-01 12:30:05"));

  Start();
  ToMessage();
  SetClock(12, 0, 10);
  ASSERT_EQ(game().SaveToSlot(5), 1u);
  EXPECT_EQ(game().newestSaveSlot, 5);
  SetClock(12, 0, 11);  // the same two-second step
  ASSERT_EQ(game().SaveToSlot(9), 1u);
  // Seconds 10 and 11 both pack to 5, so slot 9 is no newer and the lower slot keeps its place.
  // Second 12 packs to 6 and wins below.
  EXPECT_EQ(game().newestSaveSlot, 5);
  SetClock(12, 0, 12);
  ASSERT_EQ(game().SaveToSlot(9), 1u);
  EXPECT_EQ(game().newestSaveSlot, 9);
  // Slot 20 is beyond the menu: saved, but not tracked.
  SetClock(12, 5, 0);
  ASSERT_EQ(game().SaveToSlot(20), 1u);
  EXPECT_TRUE(fs::exists(SaveFolder() / "save021.dat"));
  EXPECT_EQ(game().newestSaveSlot, 9);

  const SaveSlotCaption& caption = game().slotCaptions.save[9];
  EXPECT_EQ(caption.checked, 1u);
  EXPECT_EQ(caption.loadCommand, 40026u);
  EXPECT_EQ(caption.saveCommand, 40041u);
  // Sixteen characters of date and the space make 17, so the caption field's own text starts at
  // offset 17.
  EXPECT_EQ(std::string(caption.text).substr(0, 17), "2010-03-01 12:00 ");
  // On a 640-pixel screen a script outside the scene table is "-？月？日[]-".
  EXPECT_STREQ(caption.text + 17, "-\x81\x48\x8C\x8E\x81\x48\x93\xFA[]-");
  ASSERT_NE(caption.thumbnail, nullptr);
  EXPECT_EQ(caption.thumbnailWidth, 128u);
  EXPECT_EQ(game().saveSlotUsed[9], 1u);
  EXPECT_EQ(game().saveSlotUsed[8], 0u);
  // A slot without a file can be saved to but not loaded, and shows the undefined caption.
  EXPECT_EQ(game().slotCaptions.save[8].loadEnabled, 0u);
  EXPECT_EQ(game().slotCaptions.save[8].saveEnabled, 1u);
  EXPECT_STREQ(game().slotCaptions.save[8].text, "---- \x96\xA2\x92\xE8\x8B\x60 ----");
}

TEST_F(Saves, RefusedLoadsLeaveTheRunningGameAsItWas) {
  Start();
  ToMessage();
  ASSERT_EQ(game().SaveToSlot(1), 1u);
  const Bytes good = game_test::ReadBytes(SaveFolder() / "save002.dat");
  // Least significant byte first, into bytes that already exist.
  auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* name;
    std::int32_t slot;
    std::function<void(Bytes&)> damage;  // nullptr: no file at all
    SaveReadFailure expected;
  };
  // Each case is expected to fail for its own reason, so a check that fires too early is noticed
  // too. The slot numbers are refused for being out of range, whatever files there are.
  const Case cases[] = {
      {"slot 48", 48, nullptr, SaveReadFailure::kBadSlot},
      {"slot 503", 503, nullptr, SaveReadFailure::kBadSlot},
      {"slot -1", -1, nullptr, SaveReadFailure::kBadSlot},
      {"missing file", 7, nullptr, SaveReadFailure::kMissing},
      {"short file", 7, [](Bytes& b) { b.resize(26000); }, SaveReadFailure::kShort},
      {"foreign file", 7, [](Bytes& b) { b[0] = 'B'; }, SaveReadFailure::kBadMagic},
      {"script not in the data set", 7, [](Bytes& b) { std::memcpy(b.data() + 106, "nothere", 8); },
       SaveReadFailure::kScriptMissing},
      {"position past the script", 7, [&](Bytes& b) { put32(b, 96, 0x00FFFFFF); },
       SaveReadFailure::kPcOutsideScript},
      {"name line without NUL", 7, [](Bytes& b) { std::memset(b.data() + 202, 'a', 32); },
       SaveReadFailure::kUnterminatedText},
  };
  // Shows that the undamaged file passes, so the refusals below come from the damage alone.
  ASSERT_EQ(game().LoadFromSlot(1), 1u);  // the good file does load
  ToMessage();
  // Taken once for all cases. No frame runs between them, so any change of position would come
  // from a refused load.
  const std::uint32_t pc = game().pc;
  for (const Case& c : cases) {
    // Removes the file of the case before. Without this the missing-file case could find one.
    fs::remove(SaveFolder() / "save008.dat");
    if (c.damage) {
      // Damage is done to a copy, so it doesn't add up from case to case.
      Bytes bytes = good;
      c.damage(bytes);
      game_test::WriteFile(SaveFolder() / "save008.dat", bytes);
    }
    // Counted right before the load: a load that cleared the message window before finding the
    // fault would change it.
    const std::uint32_t cells = game().messageText->cellCount;
    EXPECT_EQ(game().LoadFromSlot(c.slot), 0u) << c.name;
    EXPECT_EQ(game().lastSaveFailure, c.expected) << c.name;
    EXPECT_EQ(game().mode, MODE_SCRIPT) << c.name;
    EXPECT_EQ(game().pc, pc) << c.name;
    EXPECT_NE(game().SpriteAt(kSlotEvent), nullptr) << c.name;
    EXPECT_EQ(game().messageText->cellCount, cells) << c.name;
    EXPECT_EQ(game().bgmNo, 0) << c.name;
    EXPECT_GE(game().mixer->GetPositionMs(kChannelBgm), 0) << c.name;
  }
  // Lets the game run on, so that an error which only shows in a later frame is caught as well.
  run_->Frames(2);
  EXPECT_EQ(game().errorBits, 0u);
}

// Every save the loader would refuse is refused the same way everywhere: the menu's slot table
// neither offers it nor marks it newest, a load of it leaves the running game as it was, and the
// game goes on without an error.
TEST_F(Saves, DamagedSavesAreNeitherOfferedNorLoaded) {
  Start();
  ToMessage();
  // The good save is dated 9:00 and the damaged ones below 10:00, so a damaged one that was
  // counted would win as the newest.
  SetClock(9, 0, 0);
  ASSERT_EQ(game().SaveToSlot(1), 1u);
  const Bytes good = game_test::ReadBytes(SaveFolder() / "save002.dat");
  const std::uint32_t savedPc = game().snapshot.pc;
  const std::uint32_t next = game().NextOp(savedPc);
  // Guarantees at least two offsets inside the instruction, so the loop that adds the position
  // cases isn't empty.
  ASSERT_GT(next, savedPc + 2) << "the message instruction has inner offsets";
  auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // Makes a change that writes the value and its NUL into a text field. Only the pointer is
  // captured, so the value must outlive the case, as a literal does.
  auto text = [](std::size_t at, const char* value) {
    return [at, value](Bytes& b) {
      std::memset(b.data() + at, 0, std::strlen(value) + 1);
      std::memcpy(b.data() + at, value, std::strlen(value) + 1);
    };
  };
  // The size must be that of the whole field. A shorter fill could leave a NUL behind it, and the
  // text would still be terminated.
  auto unterminated = [](std::size_t at, std::size_t size) {
    return [at, size](Bytes& b) { std::memset(b.data() + at, 'a', size); };
  };
  // File offsets of the first character record, the event picture and the choice. In a character
  // record the name is at 4 and the face at 36.
  constexpr std::size_t kCharacter0 = 25876, kEvent = 26324, kChoice = 26364;
  struct Case {
    std::string name;
    std::function<void(Bytes&)> damage;
    SaveReadFailure expected;
  };
  std::vector<Case> cases = {
      {"character not in the data set", text(kCharacter0 + 4, "hxe_nobody"),
       SaveReadFailure::kPictureMissing},
      {"tinted character not in the data set", text(kCharacter0 + 4, "hxe_nobody*@"),
       SaveReadFailure::kPictureMissing},
      {"face not in the data set", text(kCharacter0 + 36, "hxe_noface"),
       SaveReadFailure::kPictureMissing},
      {"event picture not in the data set", text(kEvent, "bg\\nowhere"),
       SaveReadFailure::kPictureMissing},
      {"script not in the data set", text(106, "af_hxz_01"), SaveReadFailure::kScriptMissing},
      {"cut to 100 bytes", [](Bytes& b) { b.resize(100); }, SaveReadFailure::kShort},
      {"cut to 26967 bytes", [](Bytes& b) { b.resize(26967); }, SaveReadFailure::kShort},
      {"magic QSN1", [](Bytes& b) { b[3] = '1'; }, SaveReadFailure::kBadMagic},
      {"caption without NUL", unterminated(28, 64), SaveReadFailure::kUnterminatedText},
      {"script name without NUL", unterminated(106, 32), SaveReadFailure::kUnterminatedText},
      {"character name without NUL", unterminated(kCharacter0 + 4, 32),
       SaveReadFailure::kUnterminatedText},
      {"choice's last message without NUL", unterminated(kChoice + 316, 256),
       SaveReadFailure::kUnterminatedText},
  };
  // Adds one case for each byte between the message's start and the next instruction. All of them
  // lie inside the script, so only a check against instruction starts can refuse them.
  for (std::uint32_t at = savedPc + 1; at < next; ++at) {
    // The offset is captured by value because the loop changes it. put32 is captured by reference
    // and has to outlive the cases, which it does here.
    cases.push_back({"pc " + std::to_string(at - savedPc) + " bytes into the message",
                     [&put32, at](Bytes& b) { put32(b, 96, at); },
                     SaveReadFailure::kPcInsideInstruction});
  }

  const std::uint32_t pc = game().pc;
  const std::uint32_t cells = game().messageText->cellCount;
  for (const Case& c : cases) {
    Bytes bytes = good;
    // A later date than the good save's: were it offered, it would be the newest.
    std::memcpy(bytes.data() + 8, "2010-03-01 10:00:00", 20);
    // The damage comes after the date: the copy still has its full length when the date goes in,
    // and a case that cuts the file cuts it last.
    c.damage(bytes);
    // The same bytes go to slot 7 and to quick slot 1, which is slot 501 when loading.
    game_test::WriteFile(SaveFolder() / "save008.dat", bytes);
    game_test::WriteFile(SaveFolder() / "save502.dat", bytes);
    // The files were written without the game knowing, so the slot table has to be read again
    // before it is checked.
    game().RefreshSlotCaptions();
    EXPECT_EQ(game().slotCaptions.save[7].loadEnabled, 0u) << c.name;
    EXPECT_EQ(game().slotCaptions.save[7].checked, 0u) << c.name;
    EXPECT_EQ(game().slotCaptions.save[7].saveEnabled, 1u) << c.name;
    // The slot shows the damaged caption rather than the one for a free slot, yet saving over it
    // stays possible.
    EXPECT_STREQ(game().slotCaptions.save[7].text, kDamagedSlotCaption) << c.name;
    EXPECT_EQ(game().slotCaptions.save[7].damaged, 1u) << c.name;
    EXPECT_EQ(game().saveSlotUsed[7], 0u) << c.name;
    EXPECT_EQ(game().newestSaveSlot, 1) << c.name;
    EXPECT_EQ(game().quickSlotUsed[1], 0u) << c.name;
    // The damaged file is the only quick save there is, so none counts as the last one.
    EXPECT_EQ(game().quickSaveIndex, -1) << c.name;

    EXPECT_EQ(game().LoadFromSlot(7), 0u) << c.name;
    EXPECT_EQ(game().lastSaveFailure, c.expected) << c.name;
    EXPECT_EQ(game().LoadFromSlot(501), 0u) << c.name;
    EXPECT_EQ(game().mode, MODE_SCRIPT) << c.name;
    EXPECT_EQ(game().pc, pc) << c.name;
    EXPECT_NE(game().SpriteAt(kSlotEvent), nullptr) << c.name;
    EXPECT_NE(game().SpriteAt(kSlotCharacterBase), nullptr) << c.name;
    EXPECT_EQ(game().messageText->cellCount, cells) << c.name;
    EXPECT_EQ(game().bgmNo, 0) << c.name;
  }
  run_->Frames(5);
  EXPECT_EQ(game().errorBits, 0u);
  EXPECT_EQ(game().mode, MODE_SCRIPT);

  // The tint marks are no part of the file name: a tinted character of the data set loads.
  Bytes tinted = good;
  // Builds the change and applies it to the copy at once.
  text(kCharacter0 + 4, "hxe_mina*@")(tinted);
  game_test::WriteFile(SaveFolder() / "save008.dat", tinted);
  game().RefreshSlotCaptions();
  EXPECT_EQ(game().slotCaptions.save[7].loadEnabled, 1u);
  // This load replaces the running game, so it has to come after the loop that compares against
  // it.
  EXPECT_EQ(game().LoadFromSlot(7), 1u);
  run_->Frames(2);
  EXPECT_EQ(game().errorBits, 0u);
}

// The snapshot is taken when a message comes up. Right after Start there is none, so even a valid
// slot is refused, without leaving a file behind.
TEST_F(Saves, NothingToSaveBeforeTheFirstMessage) {
  Start();
  EXPECT_EQ(game().SaveToSlot(0), 0u);
  EXPECT_EQ(game().lastSaveFailure, SaveReadFailure::kNoSnapshot);
  EXPECT_FALSE(fs::exists(SaveFolder() / "save001.dat"));
  ToMessage();
  // Now there is a snapshot, so the slot number is the only reason left to refuse.
  EXPECT_EQ(game().SaveToSlot(503), 0u);
  EXPECT_EQ(game().lastSaveFailure, SaveReadFailure::kBadSlot);
}

TEST_F(Saves, FullDiskKeepsTheOldFilesAndReportsFailure) {
  Start();
  ToMessage();
  SetClock(9, 0, 0);
  ASSERT_EQ(game().SaveToSlot(2), 1u);
  const Bytes oldSave = game_test::ReadBytes(SaveFolder() / "save003.dat");
  const Bytes oldSystem = game_test::ReadBytes(SaveFolder() / "system.dat");
  const std::string oldCaption = game().slotCaptions.save[2].text;
  // If both reads were empty, the comparisons with the old files at the end would pass without
  // showing anything.
  ASSERT_FALSE(oldSave.empty());
  ASSERT_FALSE(oldSystem.empty());

  // The file-size limit makes every write past 20000 bytes fail as a full disk would, through
  // the real host write.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again afterwards.
  rlimit small = before;
  // Less than the 26968 bytes of the snapshot alone, so the save can't be written whole.
  small.rlim_cur = 20000;
  // By default this signal ends the process. Ignored, it lets the write return an error that the
  // game can report.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  SetClock(10, 0, 0);
  // Changes the variable and takes the snapshot anew, so the save that is tried differs from the
  // one on disk. An old file that was overwritten would then be noticed.
  game().variables[5] = 99;
  game().BuildSaveSnapshot();
  // The results are kept and checked only after the limit is lifted. An assertion that returned
  // early here would leave the limit on for the rest of the process.
  const std::uint32_t saved = game().SaveToSlot(2);
  const SaveReadFailure saveFailure = game().lastSaveFailure;
  game().readLists->AddName(0, "more");
  const std::uint32_t systemWritten = game().WriteSystemData();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(saved, 0u);
  EXPECT_EQ(saveFailure, SaveReadFailure::kWriteFailed);
  EXPECT_EQ(systemWritten, 0u);
  EXPECT_EQ(game().lastSystemDataFailure, SystemDataFailure::kWriteFailed);
  EXPECT_EQ(game_test::ReadBytes(SaveFolder() / "save003.dat"), oldSave);
  EXPECT_EQ(game_test::ReadBytes(SaveFolder() / "system.dat"), oldSystem);
  // The name with the suffix is that of the replacement file, which must not stay behind after a
  // failed write.
  EXPECT_FALSE(fs::exists(SaveFolder() / (std::string("save003.dat") + kFileReplaceSuffix)));
  EXPECT_FALSE(fs::exists(SaveFolder() / (std::string("system.dat") + kFileReplaceSuffix)));
  // The slot table still describes the file that is there, dated 9:00 and not 10:00.
  EXPECT_EQ(std::string(game().slotCaptions.save[2].text), oldCaption);
  // With room again the same save goes through.
  EXPECT_EQ(game().SaveToSlot(2), 1u);
  EXPECT_NE(game_test::ReadBytes(SaveFolder() / "save003.dat"), oldSave);
}

}  // namespace
