// The configuration pages: every switch and slider changing its settings word at once (and, for
// the volumes, the playing sound), the system-voice character choice, the voice page, the keys
// around the sliders, and settings outside their ranges drawn inside their sheets.
#include <gtest/gtest.h>

#include "player/graphics/message_text.h"
#include "player/sound/sound_mixer.h"
#include "screen_test_support.h"

namespace {

using screen_test::ScreenRun;
using screen_test::Sheet;
using screen_test::SourceOf;

// The cursor value when nothing is highlighted. It lies outside the ring of items (0 to 6) and
// apart from slider cursors such as 205 for music position 5.
constexpr std::uint32_t kNone = 300;

// Starts each test on the settings page opened from the title, so leaving the page leads back to
// the title and not to a scenario.
class Config : public testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so the tests can use the app without
  // checking it again.
  void SetUp() override {
    run_ = std::make_unique<ScreenRun>("config");
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->ToTitleMenu());  // the title's music plays
    run_->DoubleTap(400, 350);
    ASSERT_EQ(game().mode, MODE_SYSTEM_CONFIG);
  }
  CGame& game() { return *run_->app; }
  SystemSettings& settings() { return game().settings; }
  std::unique_ptr<ScreenRun> run_;
};

struct SwitchCase {
  const char* name;
  int y;
  // A pointer to member lets one test body read and compare whichever settings word the case
  // names.
  std::uint32_t SystemSettings::*word;
};

class Switches : public Config, public testing::WithParamInterface<SwitchCase> {};

// The first tap highlights and must leave the word alone; the second flips it and clears the
// cursor. That is why flipping it back takes a full double tap again: a word starting at 1 goes 1,
// 1, 0, then 1.
TEST_P(Switches, FlipTheirSettingOnTheSecondTap) {
  const SwitchCase& c = GetParam();
  const std::uint32_t before = settings().*c.word;
  run_->TapFrame(280, c.y + 10);
  EXPECT_EQ(settings().*c.word, before);
  run_->TapFrame(280, c.y + 10);
  EXPECT_EQ(settings().*c.word, before == 0 ? 1u : 0u);
  EXPECT_EQ(game().config.cursor, kNone);
  run_->DoubleTap(280, c.y + 10);
  EXPECT_EQ(settings().*c.word, before);
}

INSTANTIATE_TEST_SUITE_P(
    Items, Switches,
    testing::Values(SwitchCase{"WindowTransparency", 95, &SystemSettings::transparencyOn},
                    SwitchCase{"Effects", 140, &SystemSettings::EFFECT_USE},
                    SwitchCase{"TextCut", 185, &SystemSettings::TEXT_CUT_MODE}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(Config, VolumeSlidersSetTheirSettingAndThePlayingSound) {
  ASSERT_EQ(game().bgmNo, 25);
  // A master volume below 100 makes the channel's volume differ from the slider's own value, so
  // the check below proves that both are combined.
  settings().MASTER_VOL = 80;
  // Music: positions 0-9 at x 541 + 13k mean 10-100.
  run_->DoubleTap(541 + 6, 113);
  EXPECT_EQ(settings().MUSIC_VOL, 10u);
  // Position 9 is hit at x 664, and (9 + 1) x 10 gives 100; the extra 6 lands near the middle of a
  // 13-unit step.
  run_->DoubleTap(541 + 13 * 9 + 6, 113);
  EXPECT_EQ(settings().MUSIC_VOL, 100u);
  run_->DoubleTap(541 + 13 * 4 + 6, 113);
  EXPECT_EQ(settings().MUSIC_VOL, 50u);
  ASSERT_NE(game().mixer->GetChannel(kChannelBgm), nullptr);
  // 50 x 80 / 100 = 40: the playing channel gets the music volume scaled by the master volume.
  EXPECT_EQ(game().mixer->GetChannel(kChannelBgm)->volume, 40u);
  // The knob sits at the bar's end: L = 50 x 138 / 100.
  EXPECT_EQ(game().sprites[210]->virtualX / 1000, 528 + 69);
  // The bar's source is cut to the same 69 units as the knob's offset.
  EXPECT_EQ(SourceOf(game(), 211), Sheet(144, 96, 69, 8));
  run_->DoubleTap(541 + 13 * 2 + 6, 158);
  EXPECT_EQ(settings().VOICE_VOL, 30u);
  run_->DoubleTap(541 + 13 * 6 + 6, 203);
  EXPECT_EQ(settings().SE_VOL, 70u);
  EXPECT_EQ(game().config.cursor, kNone);
}

TEST_F(Config, MusicVolumeWithoutMusicLeavesTheChannelAlone) {
  // After this call the music channel is expected to be empty, so the slider has to store its word
  // without touching a channel.
  game().PlayBgm(255);
  run_->DoubleTap(541 + 6, 113);
  EXPECT_EQ(settings().MUSIC_VOL, 10u);
  EXPECT_EQ(game().mixer->GetChannel(kChannelBgm), nullptr);
}

TEST_F(Config, OpacitySliderSetsTheWindowsAlpha) {
  settings().transparencyOn = 1;
  // This slider starts one 13-unit step left of the volume sliders because it has a zero position:
  // position k stores k itself, not (k + 1) x 10.
  run_->DoubleTap(528 + 6, 338);
  EXPECT_EQ(settings().WINDOW_TRANS, 0u);
  EXPECT_EQ(game().sprites[501]->record.alpha, 0);
  run_->DoubleTap(528 + 13 * 7 + 6, 338);
  EXPECT_EQ(settings().WINDOW_TRANS, 7u);
  // Integer division: 1792 / 10 gives 179.
  EXPECT_EQ(game().sprites[501]->record.alpha, 7 * 256 / 10);
}

// Items 0 to 6 form a ring. From no highlight or from a slider cursor, which are both outside it,
// Up enters at 6 and Down at 0.
TEST_F(Config, KeysFromASliderEnterTheRingAtItsEnds) {
  run_->PressFrame(kButtonUp);
  EXPECT_EQ(game().config.cursor, 6u);
  EXPECT_EQ(SourceOf(game(), 223), Sheet(0, 33, 112, 32));
  run_->PressFrame(kButtonDown);
  EXPECT_EQ(game().config.cursor, 0u);
  EXPECT_EQ(SourceOf(game(), 223), Sheet(0, 0, 112, 32));
  run_->TapFrame(541 + 13 * 5 + 6, 113);  // a slider position: highlighted, not set
  ASSERT_EQ(game().config.cursor, 205u);
  run_->PressFrame(kButtonUp);
  EXPECT_EQ(game().config.cursor, 6u);
  // Up moved the cursor to 6, so this tap highlights the slider position again instead of setting
  // it.
  run_->TapFrame(541 + 13 * 5 + 6, 113);
  run_->PressFrame(kButtonDown);
  EXPECT_EQ(game().config.cursor, 0u);
}

TEST_F(Config, ItemFourIsHitWhereItIsDrawn) {
  run_->TapFrame(590, 455);
  EXPECT_EQ(game().config.cursor, 4u);
  EXPECT_EQ(SourceOf(game(), 222), Sheet(633, 33, 159, 32));
  run_->TapFrame(590, 455);  // it does nothing
  EXPECT_EQ(game().mode, MODE_SYSTEM_CONFIG);
  // A tap just above the item hits nothing and clears the highlight, which pins the item's upper
  // edge.
  run_->TapFrame(590, 420);
  EXPECT_EQ(game().config.cursor, kNone);
}

TEST_F(Config, CharacterChoiceSetsTheSystemVoiceWithASample) {
  run_->DoubleTap(200, 370);
  ASSERT_EQ(game().mode, MODE_MASCOT_VOICE);
  EXPECT_EQ(SourceOf(game(), 299), Sheet(0, 144, 400, 392));
  // Tile 15: the last of the fourth row.
  run_->DoubleTap(248 + 82 * 3 + 30, 136 + 82 * 3 + 30);
  EXPECT_EQ(game().mode, MODE_SYSTEM_CONFIG);
  EXPECT_EQ(settings().MASCOT_VOICE, 15u);
  // The word holds the character in its high byte and the sample number in its low byte.
  EXPECT_EQ(game().lastSystemVoice, (15u << 8) | 16u);
  EXPECT_EQ(SourceOf(game(), 201), Sheet(104 * 15, 0, 104, 104));
  EXPECT_EQ(game().sprites[280], nullptr);
  // A tap outside the panel cancels; A too.
  run_->DoubleTap(200, 370);
  run_->DoubleTap(100, 100);
  EXPECT_EQ(game().mode, MODE_SYSTEM_CONFIG);
  EXPECT_EQ(settings().MASCOT_VOICE, 15u);
}

// The words are written directly, past the sliders' limits, and the page is then drawn again.
// Unclamped, character 40 would start at 40 x 104 = 4160 in a sheet 1664 wide, and volume 250
// would need a bar of 345 units instead of 138.
TEST_F(Config, SettingsOutsideTheirRangesStayInsideTheSheets) {
  settings().MASCOT_VOICE = 40;
  settings().WINDOW_TRANS = 25;
  settings().MUSIC_VOL = 250;
  game().ReturnToSystemConfig();
  const screen_test::Source mascot = SourceOf(game(), 201);
  EXPECT_LE(mascot.x + mascot.w, ToDeviceX(1664));
  EXPECT_LE(SourceOf(game(), 221).w, ToDeviceX(138));
  EXPECT_LE(SourceOf(game(), 211).w, ToDeviceX(138));
  EXPECT_EQ(game().errorBits, 0u);
}

TEST_F(Config, VoicePageSwitchesEachCharacterWithItsSample) {
  run_->DoubleTap(590, 385);
  ASSERT_EQ(game().mode, MODE_VOICE_CONFIG);
  // Tiles stand 90 units apart in rows of four and are 72 wide, so adding 36 hits the centre: tile
  // 3 is at (594, 156).
  const int x3 = 288 + 90 * 3 + 36, y3 = 120 + 36;
  run_->DoubleTap(x3, y3);
  EXPECT_EQ(settings().CHAR_VOICE_USE[3], 0u);
  // Switching a character off plays sample 17, switching it on sample 16.
  EXPECT_EQ(game().lastSystemVoice, (3u << 8) | 17u);
  EXPECT_EQ(SourceOf(game(), 213), Sheet(72 * 3, 289, 72, 71));
  run_->TapFrame(x3, y3);  // the cursor stays: every further tap acts
  EXPECT_EQ(settings().CHAR_VOICE_USE[3], 1u);
  EXPECT_EQ(game().lastSystemVoice, (3u << 8) | 16u);
  // Tiles 9 and 10 speak with each other's system voice.
  run_->DoubleTap(288 + 90 * 1 + 36, 120 + 90 * 2 + 36);
  // Column 1 of row 2 is tile 2 x 4 + 1 = 9.
  EXPECT_EQ(settings().CHAR_VOICE_USE[9], 0u);
  EXPECT_EQ(game().lastSystemVoice, (10u << 8) | 17u);
  run_->DoubleTap(140, 279);  // all off
  for (std::uint32_t use : settings().CHAR_VOICE_USE) EXPECT_EQ(use, 0u);
  EXPECT_EQ(SourceOf(game(), 210), Sheet(0, 217, 72, 71));
  run_->DoubleTap(140, 209);  // all on
  for (std::uint32_t use : settings().CHAR_VOICE_USE) EXPECT_EQ(use, 1u);
  run_->DoubleTap(140, 350);  // back
  EXPECT_EQ(game().mode, MODE_SYSTEM_CONFIG);
  run_->PressFrame(kButtonA);
  EXPECT_EQ(game().mode, MODE_TITLE);
  EXPECT_EQ(game().subState, 13u);
  // Leaving the page must free its whole range of sprite slots.
  for (int slot = 200; slot < 300; ++slot) EXPECT_EQ(game().sprites[slot], nullptr) << slot;
}

TEST(ConfigInGame, ClosingShowsTheMessageWindowAgain) {
  ScreenRun run("config-game", {{"t", "message \"あ\"\nwait_text\nend\n"}});
  ASSERT_TRUE(run.StartScript("t"));
  // Waiting more than 20 frames on one operation makes sure the script rests at its wait before
  // the page opens over it.
  ASSERT_GE(run.FramesUntil([&] { return run.app->windowShown != 0 && run.app->framesOnOp > 20; }),
            0);
  run.app->EnterSystemConfig();
  EXPECT_EQ(run.app->windowShown, 0u);
  EXPECT_EQ(run.app->saveAllowed, 0u);
  run.PressFrame(kButtonA);
  // Opened over a script, the page returns there on A, not to the title.
  EXPECT_EQ(run.app->mode, MODE_SCRIPT);
  EXPECT_EQ(run.app->windowShown, 1u);
  EXPECT_EQ(run.app->messageText->hiddenByReader, 0u);
  EXPECT_EQ(run.app->saveAllowed, 1u);
}

}  // namespace
