// The music mode on the frame-stepping harness: the plates and the scrolling list with its last
// rows, the keys' ring, play, stop, repeat and the fourth button, the music heard through the
// mixer, a track whose file is missing, and the way back to the title.
#include <gtest/gtest.h>

#include "gallery_test_support.h"
#include "platform/ce/device/audio_sink.h"
#include "player/game/game_content.h"

namespace {

using screen_test::Sheet;
using screen_test::SourceOf;

constexpr std::uint32_t kNone = 100;
constexpr std::uint32_t kPlay = 16;
constexpr std::uint32_t kRepeat = 18;
constexpr std::uint32_t kFourth = 19;
constexpr std::uint32_t kScrollDown = 21;
constexpr std::uint32_t kBack = 22;

struct Point {
  int x, y;
};
constexpr Point kPlayButton = {484, 112};
constexpr Point kStopButton = {558, 112};
constexpr Point kRepeatButton = {632, 112};
constexpr Point kFourthButton = {706, 112};
constexpr Point kUpButton = {751, 150};
constexpr Point kDownButton = {751, 492};
constexpr Point kBackButton = {666, 558};
Point PlatePoint(int k) { return {67 + 340 * (k % 2) + 148, 167 + 40 * (k / 2) + 16}; }

// A track's plate in the plate sheet: look 0 normal, 1 highlighted, 2 playing.
screen_test::Source Plate(int track, int look) {
  const int idx = track - 1;
  return Sheet(296 * (idx / 18) + 1, 32 * (idx % 18) + 1 + 576 * look, 295, 31);
}

class MusicMode : public gallery_test::ExtrasTest {
 protected:
  void SetUp() override {
    StartPlayer("music");
    game().mode = MODE_MUSIC;
    game().subState = 0;
    run_->Frame();
    ASSERT_EQ(game().subState, 1u);
    ASSERT_EQ(game().errorBits, 0u);
  }
  const MusicState& music() { return game().music; }
  void Tap(Point p) { run_->TapFrame(p.x, p.y); }
  void DoubleTap(Point p) { run_->DoubleTap(p.x, p.y); }
  void ScrollTo(std::uint32_t row) {
    while (music().firstRow < row) DoubleTap(kDownButton);
    while (music().firstRow > row) DoubleTap(kUpButton);
  }
};

TEST_F(MusicMode, EntryShowsTheFirstSixteenTracksWithNothingPlaying) {
  EXPECT_EQ(game().bgmNo, -1);  // the title music stopped
  EXPECT_EQ(music().track, 0u);
  EXPECT_EQ(music().repeat, 0u);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(SourceOf(game(), 20 + k), Plate(k + 1, 0)) << k;
  EXPECT_EQ(SourceOf(game(), 11), Sheet(1, 1, 63, 23));
  EXPECT_EQ(SourceOf(game(), 13), Sheet(129, 1, 63, 23));
  EXPECT_EQ(SourceOf(game(), 18), Sheet(40, 216, 16, 16));
  EXPECT_EQ(game().sprites[18]->virtualY, 161 * 1000);
  EXPECT_EQ(game().sprites[45], nullptr);
  EXPECT_EQ(game().sprites[10]->priority, 32);
  EXPECT_EQ(game().sprites[20]->priority, 28);
}

// The plate sheet opens with only the rows of the plates shown and decodes the rest over the
// next frames; whatever is shown at once, even far down the sheet, has its rows.
TEST_F(MusicMode, ThePlateSheetDecodesOverFramesHoldingEveryRowShown) {
  const CImage* sheet = game().images[13];
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->FullyDecoded());
  EXPECT_LT(sheet->DecodedRows(), sheet->height / 2);
  auto expectShownRowsThere = [&](const char* when) {
    for (int s = 10; s <= 45; ++s) {
      const CSprite* sprite = game().sprites[s];
      if (sprite == nullptr || sprite->record.imageSlot != 13) continue;
      EXPECT_GE(static_cast<std::int32_t>(sheet->DecodedRows()), sprite->record.sourceBottom)
          << when << ", sprite " << s;
    }
  };
  expectShownRowsThere("entry");
  // The next frame goes on with the sheet.
  const std::uint32_t atEntry = sheet->DecodedRows();
  run_->Frame();
  EXPECT_GT(sheet->DecodedRows(), atEntry);
  ASSERT_NE(game().images[11], nullptr);
  // The last rows at once, then the last track played: its plate's playing look lies at the
  // bottom of the sheet.
  ScrollTo(18);
  expectShownRowsThere("scrolled");
  DoubleTap(PlatePoint(14));
  EXPECT_EQ(music().track, 51u);
  expectShownRowsThere("playing");
  for (int frame = 0; frame < 100 && game().picturesPending; ++frame) run_->Frame();
  EXPECT_TRUE(sheet->FullyDecoded());
  EXPECT_EQ(sheet->DecodedRows(), sheet->height);
  EXPECT_TRUE(game().images[11]->FullyDecoded());
  EXPECT_FALSE(game().picturesPending);
}

// A sprite that may reach anywhere in its picture (scaled here) has the picture whole before it
// is drawn; a plain one only the rows down to its source's bottom.
TEST_F(MusicMode, AScaledSpriteOfAPictureStillDecodingHasItWhole) {
  const CImage* sheet = game().images[13];
  ASSERT_FALSE(sheet->FullyDecoded());
  game().CreateSprite(60, 13, 1, 1160, 295, 31, 0, 0, 0, 0, 10);
  run_->Frame();
  EXPECT_GE(static_cast<std::int32_t>(sheet->DecodedRows()),
            game().sprites[60]->record.sourceBottom);
  EXPECT_FALSE(sheet->FullyDecoded());
  game().CreateSprite(61, 13, 1, 1, 295, 31, 0, 0, 0, 0, 10);
  game().sprites[61]->SetScale(500, 500);
  run_->Frame();
  EXPECT_TRUE(sheet->FullyDecoded());
}

TEST_F(MusicMode, TheListScrollsBetweenItsFirstAndLastRows) {
  DoubleTap(kDownButton);
  EXPECT_EQ(music().firstRow, 1u);
  EXPECT_EQ(SourceOf(game(), 16), Sheet(104, 232, 16, 16));  // still highlighted
  EXPECT_EQ(SourceOf(game(), 20), Plate(3, 0));
  for (int i = 0; i < 25; ++i) Tap(kDownButton);  // each further tap scrolls again
  EXPECT_EQ(music().firstRow, 18u);
  EXPECT_EQ(game().sprites[18]->virtualY, (161 + 18 * 17) * 1000);
  EXPECT_EQ(SourceOf(game(), 20), Plate(37, 0));
  EXPECT_EQ(SourceOf(game(), 34), Plate(51, 0));
  EXPECT_EQ(game().sprites[35], nullptr);  // no plate for a 52nd track
  DoubleTap(kUpButton);
  EXPECT_EQ(music().firstRow, 17u);
  EXPECT_EQ(game().sprites[18]->virtualY, (161 + 17 * 17) * 1000);
  for (int i = 0; i < 25; ++i) Tap(kUpButton);
  EXPECT_EQ(music().firstRow, 0u);
  EXPECT_EQ(game().sprites[18]->virtualY, 161 * 1000);
}

struct RingCase {
  const char* name;
  std::uint32_t firstRow;
  std::uint32_t from;
  int button;
  std::uint32_t expected;
};
void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class MusicRing : public MusicMode, public testing::WithParamInterface<RingCase> {};

TEST_P(MusicRing, KeysWalkThePlatesAndButtons) {
  const RingCase& c = GetParam();
  ScrollTo(c.firstRow);
  game().music.cursor = c.from;
  run_->PressFrame(c.button);
  EXPECT_EQ(music().cursor, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MusicRing,
    testing::Values(RingCase{"DownFromNothing", 0, kNone, kButtonDown, 0},
                    RingCase{"UpFromNothing", 0, kNone, kButtonUp, kBack},
                    RingCase{"UpFromTheFirstPlate", 0, 0, kButtonUp, kBack},
                    RingCase{"DownFromBack", 0, kBack, kButtonDown, 0},
                    RingCase{"DownFromTheLastPlate", 0, 15, kButtonDown, kPlay},
                    RingCase{"LastRowSkipsTheMissingPlateDown", 18, 14, kButtonDown, kPlay},
                    RingCase{"LastRowSkipsTheMissingPlateUp", 18, kPlay, kButtonUp, 14},
                    RingCase{"RowSeventeenLeavesOutPlate15", 17, 14, kButtonDown, kPlay}),
    [](const testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

TEST_F(MusicMode, TapsLeaveOutPlate15OnTheLastTwoRows) {
  ScrollTo(17);
  Tap(PlatePoint(15));
  EXPECT_EQ(music().cursor, kNone);
  Tap(PlatePoint(14));
  EXPECT_EQ(music().cursor, 14u);
  EXPECT_EQ(SourceOf(game(), 34), Plate(49, 1));
  ScrollTo(18);
  DoubleTap(PlatePoint(15));
  EXPECT_EQ(music().track, 0u);
  EXPECT_EQ(game().bgmNo, -1);
  DoubleTap(PlatePoint(14));
  EXPECT_EQ(music().track, 51u);
  EXPECT_EQ(game().bgmNo, 44);
}

TEST_F(MusicMode, PlayStopRepeatAndTheFourthButton) {
  DoubleTap(kPlayButton);  // nothing chosen: track 1
  EXPECT_EQ(music().track, 1u);
  EXPECT_EQ(game().bgmNo, 1);
  EXPECT_EQ(game().bgmLoop, 0u);
  EXPECT_EQ(SourceOf(game(), 45), Plate(1, 2));
  EXPECT_EQ(game().sprites[45]->virtualX, 70 * 1000);

  DoubleTap(PlatePoint(5));  // a track whose file the data set lacks: its plate all the same
  EXPECT_EQ(music().track, 6u);
  EXPECT_EQ(game().bgmNo, 6);
  EXPECT_EQ(SourceOf(game(), 45), Plate(6, 2));
  EXPECT_EQ(game().errorBits, 0u);

  DoubleTap(kStopButton);
  EXPECT_EQ(music().track, 0u);
  EXPECT_EQ(game().bgmNo, -1);
  EXPECT_EQ(game().sprites[45], nullptr);
  Tap(kStopButton);  // nothing playing: nothing to do
  EXPECT_EQ(game().bgmNo, -1);

  DoubleTap(kFourthButton);
  EXPECT_EQ(music().cursor, kFourth);
  EXPECT_EQ(music().track, 0u);
  EXPECT_EQ(music().repeat, 0u);
  EXPECT_EQ(game().bgmNo, -1);

  DoubleTap(PlatePoint(15));  // track 16 plays BGM 19
  EXPECT_EQ(game().bgmNo, 19);
  DoubleTap(kRepeatButton);
  EXPECT_EQ(music().repeat, 1u);
  EXPECT_EQ(game().bgmNo, 19);
  EXPECT_EQ(game().bgmLoop, 1u);
  EXPECT_EQ(SourceOf(game(), 45), Plate(16, 2));
  run_->PressFrame(kButtonDown);  // off the button: it keeps its lit look while repeat is on
  EXPECT_EQ(SourceOf(game(), 13), Sheet(129, 25, 63, 23));
  run_->PressFrame(kButtonUp);
  run_->PressFrame(kButtonC);
  EXPECT_EQ(music().repeat, 0u);
  EXPECT_EQ(game().bgmLoop, 0u);
  run_->PressFrame(kButtonDown);
  EXPECT_EQ(SourceOf(game(), 13), Sheet(129, 1, 63, 23));
}

// The share of 440 Hz in the loudest tenth of a second of the captured sound.
double MusicHeard(std::size_t fromFrame = 0) {
  const std::vector<std::int16_t> audio = AudioCaptured();
  const std::uint32_t rate = AudioCapturedRate();
  if (rate == 0) return 0;
  const std::size_t window = rate / 10;
  double best = 0;
  for (std::size_t at = fromFrame; at + window <= audio.size() / 2; at += window) {
    best = std::max(best, game_test::ToneShare(audio, rate, at, window, game_test::kBgmHz));
  }
  return best;
}

TEST_F(MusicMode, TheTrackIsHeardOnceWithoutRepeatAndOverAndOverWithIt) {
  // The output runs some buffers behind the frames: each check leaves it a second.
  AudioClearCaptured();
  DoubleTap(kPlayButton);  // track 1: BGM 001, half a second of 440 Hz
  run_->Frames(60);
  EXPECT_GT(MusicHeard(), 0.5);
  run_->Frames(60);  // played to its end
  // Played once, it stays the current BGM: choosing it again is silent.
  AudioClearCaptured();
  Tap(kPlayButton);
  EXPECT_EQ(game().bgmNo, 1);
  run_->Frames(60);
  EXPECT_LT(MusicHeard(), 0.1);
  // Switching repetition restarts it, now looping: still heard long after its half second.
  DoubleTap(kRepeatButton);
  run_->Frames(120);
  AudioClearCaptured();
  run_->Frames(60);
  EXPECT_GT(MusicHeard(), 0.5);
}

TEST_F(MusicMode, BackLeavesForTheTitlesExtrasWithTheTitleMusic) {
  DoubleTap(kPlayButton);
  DoubleTap(kBackButton);
  EXPECT_EQ(game().subState, 50u);
  run_->Frame();
  EXPECT_EQ(game().mode, MODE_TITLE);
  EXPECT_EQ(game().bgmNo, 25);
  ASSERT_TRUE(run_->ToTitleMenu());
  EXPECT_EQ(game().errorBits, 0u);
  // Every visit starts afresh.
  game().mode = MODE_MUSIC;
  game().subState = 0;
  run_->Frame();
  EXPECT_EQ(music().track, 0u);
  EXPECT_EQ(music().cursor, kNone);
  EXPECT_EQ(game().bgmNo, -1);
}

TEST(MusicTracks, TrackTableMapsTheFourRangesAndNothingElse) {
  struct Case {
    std::uint32_t track, bgm;
  };
  for (const Case& c :
       {Case{0, 0}, Case{1, 1}, Case{15, 15}, Case{16, 19}, Case{35, 38}, Case{36, 50},
        Case{45, 59}, Case{46, 39}, Case{51, 44}, Case{52, 0}, Case{0xFFFFFFFFu, 0}}) {
    EXPECT_EQ(TrackBgm(c.track), c.bgm) << c.track;
  }
}

}  // namespace
