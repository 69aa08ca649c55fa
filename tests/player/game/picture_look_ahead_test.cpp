// The script's coming pictures read ahead while it waits: which pictures are chosen, that the
// instruction takes the cached picture and that it is the picture its own load makes, that
// another script, a choice or leaving the game drops them, and that damaged data fails
// at the instruction as it always did.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game_test_support.h"
#include "player/game/script_opcodes.h"
#include "player/graphics/image.h"

namespace {

using game_test::Bytes;
using game_test::GameRun;

// A picture's colour bytes followed by its alpha plane, if it has one.
Bytes PixelsAndAlpha(const CImage& image) {
  const std::size_t count = std::size_t{image.width} * image.height;
  const auto* colour = reinterpret_cast<const std::uint8_t*>(image.pixels);
  Bytes bytes(colour, colour + count * 2);
  if (image.alpha != nullptr) bytes.insert(bytes.end(), image.alpha, image.alpha + count);
  return bytes;
}

class PictureLookAhead : public testing::Test {
 protected:
  void TearDown() override {
    run_.reset();
    game_test::ExtraPictures().clear();
  }
  void Start(const std::map<std::string, std::string>& scripts) {
    run_.reset();
    run_ = std::make_unique<GameRun>("look-ahead", scripts);
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->StartScript("t"));
  }
  CGame& game() { return *run_->app; }
  // Runs frames until the script waits on the `n`th wait_text from the start and every picture
  // held ahead is decoded whole.
  void WaitOnText() {
    ASSERT_GE(run_->FramesUntil(
                  [&] {
                    if (game().pc >= game().bytecodeSize ||
                        game().bytecode[game().pc] != OP_WAIT_TEXT || game().framesOnOp < 2) {
                      return false;
                    }
                    for (const CGame::LookAheadPicture& entry : game().lookAhead) {
                      if (entry.file[0] != '\0' && !entry.failed &&
                          (entry.image == nullptr || !entry.image->FullyDecoded())) {
                        return false;
                      }
                    }
                    return true;
                  },
                  400),
              0);
  }
  std::vector<std::string> CachedFiles() {
    std::vector<std::string> files;
    for (const CGame::LookAheadPicture& entry : game().lookAhead) {
      if (entry.file[0] != '\0') files.push_back(std::string(entry.file) + "/" +
                                                 std::to_string(entry.keep));
    }
    return files;
  }
  // Taps the page away and runs frames until the script waits on its next wait_text.
  void NextPage() {
    const std::uint32_t before = game().pc;
    run_->Tap(300, 500);
    ASSERT_GE(run_->FramesUntil([&] { return game().pc != before; }, 50), 0);
    WaitOnText();
  }
  std::unique_ptr<GameRun> run_;
};

TEST_F(PictureLookAhead, TheNextThreePicturesLoadedUpToAChoiceAreChosen) {
  struct Case {
    const char* name;
    const char* code;  // after the first page
    std::vector<std::string> cached;
  } cases[] = {
      {"background, character, face, event picture: the first three",
       "background \"bg\\\\room\"\ncharacter 0 hxe_mina@\nface 1 sxi_ren\n"
       "event_picture \"bg\\\\street\"\n",
       {"AdvData\\GRP\\bg\\room.crx/1", "AdvData\\GRP\\hxe_mina.crx/1",
        "AdvData\\GRP\\sxi_ren.crx/1"}},
      {"a dash takes away, the same picture twice is one",
       "character 0 -\nevent_picture \"bg\\\\street\"\ncharacter 1 sxi_ren*\n"
       "character 2 sxi_ren\n",
       {"AdvData\\GRP\\bg\\street.crx/0", "AdvData\\GRP\\sxi_ren.crx/1"}},
      {"a jump is followed", "character 0 hxe_mina\ngoto skip\nevent_picture \"bg\\\\street\"\n"
                             "label skip\nface 2 sxi_ren\n",
       {"AdvData\\GRP\\hxe_mina.crx/1", "AdvData\\GRP\\sxi_ren.crx/1"}},
      {"a jump to a missing label stops it", "goto nowhere\nevent_picture \"bg\\\\street\"\n", {}},
      {"a conditional block is stepped over",
       "compare 0 1 1 0\nif 1\nevent_picture \"bg\\\\street\"\nendif 1\ncharacter 0 hxe_mina\n",
       {"AdvData\\GRP\\hxe_mina.crx/1"}},
      {"the script it goes on with, up to its first choice",
       "character 0 hxe_mina\njump_script 0 u\nevent_picture \"bg\\\\street\"\n",
       {"AdvData\\GRP\\hxe_mina.crx/1", "AdvData\\GRP\\bg\\room.crx/0"}},
      {"nothing of the title", "jump_script 0 title_main\nevent_picture \"bg\\\\street\"\n", {}},
      {"nothing past a choice",
       "choice_begin\nchoice_label a\nchoice_text \"A\"\nchoice_run\n"
       "label a\nevent_picture \"bg\\\\street\"\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start({{"t", std::string("message \"あ\"\nwait_text\n") + c.code + "end\n"},
           {"u", "event_picture \"bg\\\\room\"\nchoice_begin\ncharacter 1 sxi_ren\nend\n"}});
    WaitOnText();
    EXPECT_EQ(CachedFiles(), c.cached);
    EXPECT_EQ(game().errorBits, 0u);
  }
}

TEST_F(PictureLookAhead, TheInstructionTakesTheCachedPictureAsItsOwnLoadMakesIt) {
  // A jump on the way keeps them: it was followed when they were chosen.
  Start({{"t", "message \"あ\"\nwait_text\ngoto on\nlabel on\nevent_picture \"bg\\\\room\"\n"
               "character 0 hxe_mina@\nface 1 sxi_ren*\nmessage \"い\"\nwait_text\nend\n"}});
  WaitOnText();
  ASSERT_EQ(CachedFiles().size(), 3u);
  const CImage* cached[3] = {game().lookAhead[0].image, game().lookAhead[1].image,
                             game().lookAhead[2].image};
  NextPage();
  // Slot of the event picture, of position 0's character and of position 1's face.
  const int slots[3] = {kSlotEvent, kSlotCharacterBase + 0, kSlotFaceBase + 1};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CImage* taken = game().images[slots[i]];
    ASSERT_EQ(taken, cached[i]);  // taken, not loaded again
    ASSERT_TRUE(taken->FullyDecoded());
  }
  // The stage as its own loads make it: the same instructions on a script that does not wait
  // before them (no look-ahead), picture for picture, trim for trim.
  const CharacterRecord record0 = game().characters[0];
  const CharacterRecord record1 = game().characters[1];
  std::vector<Bytes> pixels;
  for (int slot : slots) pixels.push_back(PixelsAndAlpha(*game().images[slot]));
  Start({{"t", "event_picture \"bg\\\\room\"\ncharacter 0 hxe_mina@\nface 1 sxi_ren*\n"
               "message \"い\"\nwait_text\nend\n"}});
  WaitOnText();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CImage* image = game().images[slots[i]];
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(PixelsAndAlpha(*image) == pixels[i]);
  }
  EXPECT_EQ(game().characters[0].trimX, record0.trimX);
  EXPECT_EQ(game().characters[0].trimY, record0.trimY);
  EXPECT_EQ(game().characters[1].faceTrimX, record1.faceTrimX);
  EXPECT_EQ(game().characters[1].faceTrimY, record1.faceTrimY);
}

TEST_F(PictureLookAhead, TheScriptItGoesOnWithTakesThePicturesReadForIt) {
  Start({{"t", "message \"あ\"\nwait_text\njump_script 0 u\nend\n"},
         {"u", "event_picture \"bg\\\\room\"\nmessage \"う\"\nwait_text\nend\n"}});
  WaitOnText();
  ASSERT_EQ(CachedFiles(), std::vector<std::string>{"AdvData\\GRP\\bg\\room.crx/0"});
  const CImage* cached = game().lookAhead[0].image;
  NextPage();
  EXPECT_STREQ(game().scriptName, "u");
  EXPECT_EQ(game().images[kSlotEvent], cached);
  EXPECT_TRUE(CachedFiles().empty());
}

// A screen that starts a script names it in each frame of its pause before the start, and holds
// the cache around the start as the route menu and the scene replay do. The screen freed the
// message window: its sheet is read ahead too, for the window the start builds again.
TEST_F(PictureLookAhead, AScreenAboutToStartAScriptReadsItsFirstPicturesAhead) {
  Start({{"t", "end\n"},
         {"u", "event_picture \"bg\\\\room\"\ncharacter 0 hxe_mina\nmessage \"う\"\n"
               "wait_text\nend\n"}});
  ASSERT_NE(game().images[kSlotWindowImage], nullptr);
  const Bytes sheetAsLoaded = PixelsAndAlpha(*game().images[kSlotWindowImage]);
  game().FreeMessageWindow();
  game().ReleaseAllSprites();
  game().FreeAllImages();
  game().mode = 999;  // a screen's mode
  auto allDecoded = [&] {
    const CImage* sheet = game().windowSheetAhead.image;
    if (sheet == nullptr || !sheet->FullyDecoded()) return false;
    for (const CGame::LookAheadPicture& entry : game().lookAhead) {
      if (entry.file[0] != '\0' && (entry.image == nullptr || !entry.image->FullyDecoded())) {
        return false;
      }
    }
    return true;
  };
  for (int frame = 0; frame < 400 && !allDecoded(); ++frame) {
    std::strcpy(game().lookAheadStartScript, "u");
    game().LookAheadPictures(CGame::kPendingMacroblocksPerFrame);
  }
  ASSERT_TRUE(allDecoded());
  ASSERT_EQ(CachedFiles(), (std::vector<std::string>{"AdvData\\GRP\\bg\\room.crx/0",
                                                     "AdvData\\GRP\\hxe_mina.crx/1"}));
  const CImage* room = game().lookAhead[0].image;
  const CImage* mina = game().lookAhead[1].image;
  const CImage* sheet = game().windowSheetAhead.image;
  game().mode = MODE_SCRIPT;
  CGame::LookAheadPicture held[CGame::kLookAheadPictures];
  game().HoldLookAhead("u", held);
  game().ResetForReplay();
  ASSERT_EQ(game().LoadScript("u"), 1u);
  game().RestoreLookAhead(held);
  run_->Frame();
  EXPECT_EQ(game().images[kSlotEvent], room);
  EXPECT_EQ(game().images[kSlotCharacterBase], mina);
  // The window's sheet was taken, not loaded again, and is the picture its own load makes.
  ASSERT_EQ(game().images[kSlotWindowImage], sheet);
  EXPECT_EQ(game().windowSheetAhead.image, nullptr);
  EXPECT_TRUE(PixelsAndAlpha(*sheet) == sheetAsLoaded);
  // A frame outside the script without the screen's word drops what is held.
  game().FreeImage(kSlotWindowImage);
  std::strcpy(game().lookAheadStartScript, "u");
  game().mode = 999;
  game().LookAheadPictures(CGame::kPendingMacroblocksPerFrame);
  EXPECT_FALSE(CachedFiles().empty());
  EXPECT_NE(game().windowSheetAhead.file[0], '\0');
  game().LookAheadPictures(CGame::kPendingMacroblocksPerFrame);
  EXPECT_TRUE(CachedFiles().empty());
  EXPECT_EQ(game().windowSheetAhead.file[0], '\0');
  EXPECT_EQ(game().windowSheetAhead.image, nullptr);
  game().mode = MODE_SCRIPT;
}

TEST_F(PictureLookAhead, AnotherScriptAChoiceOrLeavingTheGameDropsThePictures) {
  struct Case {
    const char* name;
    void (*act)(CGame& game);
  } cases[] = {
      {"another script (a jump, a load)", [](CGame& game) { game.LoadScript("u"); }},
      {"back to the title", [](CGame& game) { game.ResetToTitle(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start({{"t", "message \"あ\"\nwait_text\nevent_picture \"bg\\\\room\"\nend\n"},
           {"u", "message \"う\"\nwait_text\nend\n"}});
    WaitOnText();
    ASSERT_EQ(CachedFiles().size(), 1u);
    c.act(game());
    EXPECT_TRUE(CachedFiles().empty());
    EXPECT_EQ(game().lookAheadPc, CGame::kNoOffset);
  }
  // A choice: what is held after it comes from the branch chosen.
  Start({{"t", "message \"あ\"\nwait_text\nevent_picture \"bg\\\\room\"\n"
               "choice_begin\nchoice_label a\nchoice_text \"A\"\nchoice_label b\n"
               "choice_text \"B\"\nchoice_run\n"
               "label a\nmessage \"a\"\nwait_text\ncharacter 0 hxe_mina\nend\n"
               "label b\nmessage \"b\"\nwait_text\ncharacter 0 sxi_ren\nend\n"}});
  WaitOnText();
  ASSERT_EQ(CachedFiles(), std::vector<std::string>{"AdvData\\GRP\\bg\\room.crx/0"});
  run_->Tap(300, 500);
  ASSERT_GE(run_->FramesUntil([&] { return game().choice.count == 2 && game().framesOnOp > 2; },
                              200),
            0);
  EXPECT_TRUE(CachedFiles().empty());  // the room was taken; nothing is read past a choice
  // The second entry: highlighted, then taken.
  run_->Tap(200, 290);
  run_->Frames(3);
  run_->Tap(200, 290);
  WaitOnText();
  ASSERT_EQ(game().choice.chosen, 1u);
  EXPECT_EQ(CachedFiles(), std::vector<std::string>{"AdvData\\GRP\\sxi_ren.crx/1"});
}

TEST_F(PictureLookAhead, DamagedPictureDataFailsAtTheInstructionAsWithoutTheLookAhead) {
  // The room with its colour part announced at half its size: the load starts, and the decode
  // runs out of data half-way.
  Bytes room;
  for (const auto& [member, bytes] : game_test::SamplePictures()) {
    if (member.size() >= 8 && member.compare(member.size() - 8, 8, "room.rbp") == 0) room = bytes;
  }
  ASSERT_GE(room.size(), 36u);
  std::uint32_t colourSize = room[28] | (room[29] << 8) | (room[30] << 16) |
                             (std::uint32_t{room[31]} << 24);
  colourSize /= 2;
  for (int k = 0; k < 4; ++k) room[28 + k] = static_cast<std::uint8_t>(colourSize >> (8 * k));
  game_test::ExtraPictures().emplace_back("AdvData\\GRP\\bg\\halfroom.rbp", room);
  for (const char* name : {"halfroom", "nosuch"}) {
    SCOPED_TRACE(name);
    Start({{"t", std::string("message \"あ\"\nwait_text\nevent_picture \"bg\\\\") + name +
                     "\"\nmessage \"い\"\nwait_text\nend\n"}});
    WaitOnText();
    ASSERT_EQ(CachedFiles().size(), 1u);
    EXPECT_TRUE(game().lookAhead[0].failed);
    EXPECT_EQ(game().lookAhead[0].image, nullptr);
    EXPECT_EQ(game().errorBits, 0u);  // nothing is said before the instruction runs
    run_->Tap(300, 500);
    run_->FramesUntil([&] { return game().errorBits != 0; }, 50);
    EXPECT_NE(game().errorBits & kErrorPictureLoad, 0u);
    game().errorBits = 0;
  }
}

}  // namespace
