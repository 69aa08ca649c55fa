// The stage on the frame-stepping harness: characters and their peek rules, names with tint
// suffixes, the event picture, timed moves and the screen shake, and the slot operations' errors.
#include <gtest/gtest.h>

#include <cstring>

#include "game_test_support.h"
#include "player/game/script_opcodes.h"
#include "player/graphics/image.h"
#include "player/system/game_clock.h"

namespace {

using game_test::GameRun;
using game_test::Near;

// Runs short scripts, or calls the stage functions directly, and compares the game's sprites,
// images, positions and pixels after a counted number of frames. Start builds a new game for a
// script, and the tests then step it frame by frame on the harness clock. Many scripts end in a
// calc that sets variable 1 to 1: the variable stays 0 while a fade, move or shake holds the
// script, so its change marks the moment the script went on. Tests that use the script "end" need
// just a running game and drive it through its methods.
class Stage : public testing::Test {
 protected:
  void Start(const std::string& source) {
    // Tests with a table call Start once per case; dropping the old game first means the new one
    // is never built while the old one is alive.
    run_.reset();
    run_ = std::make_unique<GameRun>("stage", std::map<std::string, std::string>{{"t", source}});
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->StartScript("t"));
  }
  CGame& game() { return *run_->app; }
  std::unique_ptr<GameRun> run_;
};

TEST_F(Stage, TwoCharactersAppearTogetherWithOneShortFade) {
  Start(R"(event_picture "bg\\room"
character_pos 40 60 0
character_pos 460 60 1
character 0 hxe_mina
character 1 sxi_ren
calc 0 1 1 0
end
)");
  run_->Frame();
  // Both shown in the first frame; the fade of the second holds the script.
  EXPECT_EQ(game().characters[0].used, 1u);
  EXPECT_EQ(game().characters[1].used, 1u);
  EXPECT_NE(game().sprites[0], nullptr);  // the capture that fades
  // The calc has not run yet, so the script is still held by the fade.
  EXPECT_EQ(game().GetVariable(1), 0);
  const std::uint32_t start = GetClock();
  ASSERT_GE(run_->FramesUntil([&] { return game().GetVariable(1) == 1; }, 100), 0);
  // The fade lasts 350 ms. One 16 ms frame is allowed off, because the clock was read after the
  // frame that began it: at least 334 ms.
  EXPECT_GE(GetClock() - start, 350u - 16);
  EXPECT_EQ(game().sprites[0], nullptr);
  // The stage as drawn: the room behind, each character's body in its colour.
  run_->Frame();
  EXPECT_TRUE(Near(run_->Pixel(20, 300), kestrel_tools::kSampleRoomLeft));
  EXPECT_TRUE(Near(run_->Pixel(780, 300), kestrel_tools::kSampleRoomRight));
  EXPECT_TRUE(Near(run_->Pixel(40 + 150, 300), kestrel_tools::kSampleMina));
  EXPECT_TRUE(Near(run_->Pixel(460 + 150, 300), kestrel_tools::kSampleRen));
  // The trimmed margin lands where it was: just left of the body is the room again.
  EXPECT_TRUE(Near(run_->Pixel(40 + 50, 300), kestrel_tools::kSampleRoomLeft));
}

TEST_F(Stage, CharacterBeforeACutToBlackShowsNothingAndDoesNotWait) {
  Start("character 0 hxe_mina\ncharacter 1 sxi_ren\ntransition 2\nend\n");
  run_->Frame();
  EXPECT_EQ(game().characters[0].used, 0u);
  EXPECT_EQ(game().characters[1].used, 0u);
  // Both character ops were consumed in the one frame, and the script now stands on the transition
  // instead of on a fade.
  EXPECT_EQ(game().bytecode[game().pc], OP_TRANSITION);
}

TEST_F(Stage, StageChangesLookAheadToHideTheWindowFirst) {
  struct Case {
    const char* name;
    const char* code;
    bool hides;
  } cases[] = {
      {"two characters before an event picture",
       "character 0 hxe_mina\ncharacter 1 sxi_ren\n"
       "event_picture \"bg\\\\street\"\n",
       true},
      {"event picture before a character", "event_picture \"bg\\\\street\"\ncharacter 0 hxe_mina\n",
       true},
      {"event picture before a transition", "event_picture \"bg\\\\street\"\ntransition 0\n", true},
      {"event picture, a move, a transition",
       "event_picture \"bg\\\\street\"\nmove_event 0 0 0 0\ntransition 0\n", true},
      {"event picture alone", "event_picture \"bg\\\\street\"\ncalc 0 1 1 0\n", false},
      {"one character", "character 0 hxe_mina\ncalc 0 1 1 0\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(std::string("message \"あ\"\nwait_text\n") + c.code + "end\n");
    // The tap must come when the page is waiting for input, so the script has to have stayed on
    // this op for more than three frames.
    run_->FramesUntil([&] { return game().bytecode[game().pc] == 7 && game().framesOnOp > 3; },
                      200);
    run_->Tap(300, 500);
    run_->Frame();  // the page is taken
    ASSERT_EQ(game().windowShown, 1u);
    run_->Frame();
    // The window was still shown one frame ago; this frame runs the stage op, which hides the
    // window or leaves it, depending on the ops that follow.
    EXPECT_EQ(game().windowShown == 0, c.hides);
  }
}

TEST_F(Stage, CharacterNamesWithTintSuffixes) {
  Start("end\n");
  // The suffixes may be combined in one order: "*@" leaves a file name that exists, "@*" does not.
  struct Case {
    const char* name;
    bool loads;  // the file name left after the suffixes exists
  } cases[] = {{"hxe_mina", true},
               {"hxe_mina@", true},
               {"hxe_mina*", true},
               {"hxe_mina*@", true},
               {"hxe_mina@*", false}};
  std::uint16_t plain = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game().errorBits = 0;
    game().ShowCharacter(2, c.name);
    EXPECT_EQ(game().errorBits == 0, c.loads);
    // The character keeps the name as it was given, suffixes included, even when the load failed.
    EXPECT_STREQ(game().characters[2].characterName, c.name);
    if (!c.loads) continue;
    const CImage* image = game().images[26];
    ASSERT_NE(image, nullptr);
    // A body pixel: plain, dimmed (red 75 %) or redder (red 122 %, clamped).
    const std::uint16_t p = image->GetBits()[200 * image->width + image->width / 2];
    // Pixels are 16-bit with red in the top five bits, so red runs from 0 to 31.
    const int red = p >> 11;
    // The first case has no suffix and supplies the red value the tinted ones are measured
    // against, so it has to stay first in the table.
    if (plain == 0) {
      plain = p;
    } else if (std::string(c.name) == "hxe_mina@") {
      EXPECT_LT(red, plain >> 11);
    }
    if (std::string(c.name).find('*') != std::string::npos) {
      // Equality is allowed because a red already at 31 cannot rise.
      EXPECT_GE(red, plain >> 11);
    }
  }
  // The last case fails to load and leaves its error bit set.
  game().errorBits = 0;
}

TEST_F(Stage, DashRemovesOnlyItsPosition) {
  Start("end\n");
  for (int position = 0; position < 4; ++position) game().ShowCharacter(position, "hxe_mina");
  // Slots follow from the position: the face is sprite 20 + position and the character sprite and
  // image 24 + position, so position 2 uses 22 and 26. The dash has to empty both.
  game().ShowFace(2, "sxi_ren");
  ASSERT_NE(game().sprites[22], nullptr);
  game().ShowCharacter(2, "-");
  EXPECT_EQ(game().sprites[22], nullptr);
  EXPECT_EQ(game().sprites[26], nullptr);
  EXPECT_EQ(game().images[26], nullptr);
  for (int position : {0, 1, 3}) EXPECT_NE(game().sprites[24 + position], nullptr);
  // Positions outside 0-3 are refused.
  game().ShowCharacter(4, "hxe_mina");
  game().ShowCharacter(-1, "hxe_mina");
  // A refused position is ignored silently; it does not raise an error bit.
  EXPECT_EQ(game().errorBits, 0u);
}

TEST_F(Stage, EventPictureReplacesTheStageAndTheSameNameReloadsNothing) {
  Start("end\n");
  game().ShowEventPicture("bg\\room");
  game().ShowCharacter(0, "hxe_mina");
  game().ShowCharacter(2, "sxi_ren");
  const CImage* image = game().images[28];
  // The name is compared without regard to case. The unchanged image pointer shows that nothing
  // was reloaded, yet the call still removes the character at position 0 and leaves the one at
  // position 2.
  game().ShowEventPicture("BG\\ROOM");
  EXPECT_EQ(game().images[28], image);
  EXPECT_EQ(game().characters[0].used, 0u);
  EXPECT_EQ(game().characters[2].used, 1u);
  // The picture is recorded in list 0 without its "bg\\" folder.
  EXPECT_EQ(game().IsNameInList(0, "room"), 1u);
  game().ShowEventPicture("bg\\street");
  EXPECT_EQ(game().characters[2].used, 0u);
  EXPECT_STREQ(game().eventPicture.name, "bg\\street");
}

TEST_F(Stage, AMissingPictureEndsTheProgramThroughTheErrorWord) {
  Start("event_picture \"bg\\\\nosuch\"\ncalc 0 1 1 0\nend\n");
  run_->Frame();
  EXPECT_NE(game().errorBits & kErrorPictureLoad, 0u);
}

TEST_F(Stage, BlankImageBeyondTheSlotsSetsItsErrorBit) {
  Start("end\n");
  // 256 is the first index past the image slots, which run from 0 to 255.
  game().CreateBlankImage(256, 10, 10);
  EXPECT_EQ(game().errorBits, kErrorImageSlot);
  game().errorBits = 0;
}

TEST_F(Stage, MovesFinishOnTimeOrAtOnceOnInput) {
  // 150 units at 75 units a second of 100 ms... a character covers 0.75 units a ms: 200 ms.
  const std::string source = R"(character_pos 100 0 0
character 0 hxe_mina
calc 0 9 0 0
move_character 250 0 0 0
calc 0 1 1 0
end
)";
  struct Case {
    const char* name;
    int input;  // -1 none, else a button pressed on the second frame; 100: a tap; 200: skip
    std::uint32_t minMs;
    std::uint32_t maxMs;
  } cases[] = {{"on time", -1, 200, 232},
               {"cut by C", kButtonC, 0, 48},
               {"cut by a tap", 100, 0, 48},
               {"cut while skipping", 200, 0, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(source);
    run_->FramesUntil([&] { return game().bytecode[game().pc] == OP_MOVE_CHARACTER; }, 100);
    const std::uint32_t start = GetClock();
    // One frame starts the move, so the input cuts a move under way instead of keeping it from
    // starting.
    run_->Frame();
    if (c.input == 100) run_->Tap(400, 100);
    if (c.input == 200) game().settings.skipLockActive = 1;
    if (c.input >= 0 && c.input < 100) run_->Press(c.input);
    ASSERT_GE(run_->FramesUntil([&] { return game().GetVariable(1) == 1; }, 100), 0);
    const std::uint32_t elapsed = GetClock() - start;
    EXPECT_GE(elapsed, c.minMs);
    EXPECT_LE(elapsed, c.maxMs);
    // A cut move still lands on its target; it does not stop where it was.
    EXPECT_EQ(game().characters[0].x, 250);
    game().settings.skipLockActive = 0;
  }
}

TEST_F(Stage, AMoveHalfwayIsHalfwayAlongItsLine) {
  Start(
      "character_pos 100 0 0\ncharacter 0 hxe_mina\ncalc 0 9 0 0\nmove_character 400 0 0 0\nend\n");
  run_->FramesUntil([&] { return game().bytecode[game().pc] == OP_MOVE_CHARACTER; }, 100);
  run_->Frame();
  const std::uint32_t start = game().characterMove.startClock;
  run_->FramesUntil([&] { return GetClock() - start >= 200; }, 100);
  // 300 units take 400 ms.
  const std::int32_t expected =
      100 + static_cast<std::int32_t>((GetClock() - start - 16) * 300 / 400);
  // The drawn position may lag the clock by one frame, hence the 16 ms taken off. With 208 ms
  // gone, (208 - 16) * 300 / 400 = 144, so x is expected near 244; a frame covers 12 units, within
  // the tolerance of 16.
  EXPECT_NEAR(game().characters[0].x, expected, 16);
  EXPECT_EQ(game().characters[0].y, 0);
}

TEST_F(Stage, EventPictureMoveInModeOneIsImmediate) {
  Start("event_picture \"bg\\\\room\"\nmove_event -100 -50 1 0\ncalc 0 1 1 0\nend\n");
  run_->Frame();
  // The calc ran in the same frame as the move, so mode 1 did not hold the script.
  EXPECT_EQ(game().GetVariable(1), 1);
  EXPECT_EQ(game().eventPicture.x, -100);
  EXPECT_EQ(game().eventPicture.y, -50);
}

TEST_F(Stage, QuakeFlipsEveryFiftyMillisecondsAndEndsCentred) {
  Start("transition 4\ncalc 0 1 1 0\nend\n");
  run_->Frame();
  // 16 units scaled from a width of 800 to 640 are 12.8, cut to 12 by the integer division.
  EXPECT_EQ(game().quakeX, 640 * 16 / 800);
  std::vector<std::int32_t> offsets;
  const std::uint32_t start = GetClock();
  run_->FramesUntil(
      [&] {
        // Keeps an offset just when it differs from the last one. It is stored before the variable
        // is tested, so the final 0 is recorded even if the script goes on in that same frame.
        if (offsets.empty() || offsets.back() != game().quakeX) offsets.push_back(game().quakeX);
        return game().GetVariable(1) == 1;
      },
      100);
  EXPECT_EQ(offsets, (std::vector<std::int32_t>{12, -12, 12, -12, 0}));
  // Four offsets of 50 ms each come before the return to 0, so the shake lasts at least 200 ms.
  EXPECT_GE(GetClock() - start, 4u * 50);
  EXPECT_EQ(game().quakeY, 0);
}

TEST_F(Stage, QuakeWithEffectsOffWhileSkippingOrWithLeftHeldDoesNotShake) {
  for (const char* why : {"effects off", "skipping", "left held"}) {
    SCOPED_TRACE(why);
    Start("transition 6\ncalc 0 1 1 0\nend\n");
    if (std::strcmp(why, "effects off") == 0) game().settings.EFFECT_USE = 0;
    if (std::strcmp(why, "skipping") == 0) game().settings.skipLockActive = 1;
    if (std::strcmp(why, "left held") == 0) run_->Hold(kButtonLeft);
    run_->Frame();  // the transition is over at once; it still ends its frame
    EXPECT_EQ(game().quakeY, 0);
    run_->Frame();
    EXPECT_EQ(game().GetVariable(1), 1);
    EXPECT_EQ(game().quakeY, 0);
  }
}

TEST_F(Stage, ManualModeDarkensListedEventPicturesOnly) {
  Start("end\n");
  game().settings.DISP_FREE_MODE = 2;
  game().ShowEventPicture("bg\\room");
  EXPECT_EQ(game().eventDimmed, 0u);
  game().ClearStage();
  // The name and a small blank image are put in place by hand, so DimEventBackground can be tried
  // on a listed name without loading a picture for it.
  std::strcpy(game().eventPicture.name, "bg\\ev_night01");
  game().images[28] = new CImage();
  game().images[28]->CreateBlank(8, 8, 0xFF, 2);
  EXPECT_EQ(game().DimEventBackground(), 1u);
  EXPECT_EQ(game().eventDimmed, 1u);
  EXPECT_EQ(game().images[28]->GetBits()[0], 0u);  // made black
}

TEST_F(Stage, CompositeIsClippedToBothPictures) {
  Start("end\n");
  game().ShowBackground(0, "bg\\street");
  game().ShowEventPicture("bg\\room");
  // The composite writes into image 28 in place, so its pixels are copied first to have something
  // to compare with.
  const std::vector<std::uint16_t> before(game().images[28]->GetBits(),
                                          game().images[28]->GetBits() + 640 * 480);
  // A rectangle reaching far outside both pictures changes nothing outside them and crashes
  // nothing.
  game().background.destX = 700;
  game().background.destY = 500;
  game().background.sourceLeft = -200;
  game().background.sourceTop = 550;
  game().background.width = 5000;
  game().background.height = 5000;
  game().CompositeBackgroundOnEvent();
  EXPECT_EQ(game().errorBits, 0u);
  EXPECT_EQ(game().images[28]->GetBits()[0], before[0]);
}

}  // namespace
