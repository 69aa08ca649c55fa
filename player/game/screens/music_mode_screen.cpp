// The music mode: the game's 51 tracks as picture plates, two a row and eight rows at a time,
// with play, stop and repeat buttons, a scroll bar and the plate of the track playing.
#include <iterator>

#include "player/game/game.h"
#include "player/game/game_content.h"
#include "player/sound/sound_mixer.h"

namespace {

constexpr int kImageBackground = 10;
constexpr int kImageUnused = 11;
constexpr int kImageButtons = 12;
constexpr int kImagePlates = 13;
constexpr int kSpriteBackground = 10;
constexpr int kSpriteMark = 18;
constexpr int kSpriteFirstPlate = 20;
constexpr int kSpritePlaying = 45;
constexpr int kPriority = 28;

constexpr std::uint32_t kPlates = 16;
constexpr std::uint32_t kEntryPlay = 16;
constexpr std::uint32_t kEntryStop = 17;
constexpr std::uint32_t kEntryRepeat = 18;
constexpr std::uint32_t kEntryFourth = 19;
constexpr std::uint32_t kEntryUp = 20;
constexpr std::uint32_t kEntryDown = 21;
constexpr std::uint32_t kEntryBack = 22;
constexpr std::uint32_t kEntries = 23;
constexpr std::uint32_t kLastFirstRow = 18;
// From this first row on, plate 15 is left out (at the last row it would be a track past 51).
constexpr std::uint32_t kRowsWithoutLastPlate = 17;
constexpr std::uint32_t kTitleBgm = 25;
constexpr std::uint32_t kPlayOnce = 2;

// The buttons (entries 16-22): sprite, normal and highlighted source, position and hit box.
struct MusicButton {
  int sprite;
  SheetRect normal;
  SheetRect highlighted;
  std::int32_t x;
  std::int32_t y;
  ScreenBox box;
};
constexpr MusicButton kButtons[] = {
    {11, {1, 1, 63, 23}, {1, 25, 63, 23}, 452, 100, {452, 100, 64, 24, kEntryPlay}},
    {12, {65, 1, 63, 23}, {65, 25, 63, 23}, 526, 100, {526, 100, 64, 24, kEntryStop}},
    {13, {129, 1, 63, 23}, {129, 25, 63, 23}, 600, 100, {600, 100, 64, 24, kEntryRepeat}},
    {14, {193, 1, 63, 23}, {193, 25, 63, 23}, 674, 100, {674, 100, 64, 24, kEntryFourth}},
    {15, {88, 216, 16, 16}, {104, 216, 16, 16}, 743, 142, {743, 142, 16, 16, kEntryUp}},
    {16, {88, 232, 16, 16}, {104, 232, 16, 16}, 743, 484, {743, 484, 16, 16, kEntryDown}},
    {17, {137, 216, 112, 32}, {137, 248, 112, 32}, 610, 542, {610, 542, 112, 32, kEntryBack}},
};

const MusicButton* ButtonOf(std::uint32_t entry) {
  return entry >= kEntryPlay && entry < kEntries ? &kButtons[entry - kEntryPlay] : nullptr;
}

std::uint32_t PlateTrack(std::uint32_t firstRow, std::uint32_t k) { return 2 * firstRow + k + 1; }
std::int32_t PlateX(std::uint32_t k) { return 67 + 340 * static_cast<std::int32_t>(k % 2); }
std::int32_t PlateY(std::uint32_t k) { return 167 + 40 * static_cast<std::int32_t>(k / 2); }

// A track's plate in the plate sheet: look 0 normal, 1 highlighted, 2 playing.
SheetRect Plate(std::uint32_t track, std::uint32_t look) {
  const std::int32_t idx = static_cast<std::int32_t>(track) - 1;
  return {296 * (idx / 18) + 1, 32 * (idx % 18) + 1 + 576 * static_cast<std::int32_t>(look), 295,
          31};
}

// Plates a tap or the keys may choose: those of tracks that exist, and not plate 15 once the
// list is scrolled to its last two positions.
bool PlateChoosable(std::uint32_t firstRow, std::uint32_t k) {
  if (k >= kPlates || PlateTrack(firstRow, k) > kMusicTracks) return false;
  return k + 1 < kPlates || firstRow < kRowsWithoutLastPlate;
}

bool Choosable(const void* context, std::uint32_t entry) {
  const auto& m = *static_cast<const MusicState*>(context);
  return entry >= kPlates || PlateChoosable(m.firstRow, entry);
}

}  // namespace

void CGame::BuildMusicMode(std::uint32_t firstRow, std::uint32_t repeat) {
  DeleteSprites(10, 39);
  if (firstRow > kLastFirstRow) firstRow = kLastFirstRow;
  CreateSprite(kSpriteBackground, kImageBackground, 0, 0, 800, 600, 0, 0, 0, 0, 32);
  for (const MusicButton& b : kButtons) {
    CreateSprite(b.sprite, kImageButtons, b.normal.x, b.normal.y, b.normal.w, b.normal.h, b.x, b.y,
                 0, 0, kPriority);
  }
  if (repeat != 0) SetSpriteImage(kButtons[kEntryRepeat - kEntryPlay].sprite, 129, 25, 63, 23);
  CreateSprite(kSpriteMark, kImageButtons, 40, 216, 16, 16, 743,
               161 + static_cast<int>(firstRow) * 306 / 18, 0, 0, kPriority);
  for (std::uint32_t k = 0; k < kPlates; ++k) {
    const std::uint32_t track = PlateTrack(firstRow, k);
    if (track > kMusicTracks) continue;  // no plate for a track the game does not have
    const SheetRect s = Plate(track, 0);
    CreateSprite(kSpriteFirstPlate + static_cast<int>(k), kImagePlates, s.x, s.y, s.w, s.h,
                 PlateX(k), PlateY(k), 0, 0, kPriority);
  }
}

void CGame::SetMusicLook(std::uint32_t entry, bool highlighted) {
  if (entry < kPlates) {
    const std::uint32_t track = PlateTrack(music.firstRow, entry);
    if (track <= kMusicTracks) {
      SetSpriteImage(kSpriteFirstPlate + static_cast<int>(entry),
                     Plate(track, highlighted ? 1 : 0));
    }
    return;
  }
  const MusicButton* b = ButtonOf(entry);
  if (b == nullptr) return;
  // The repeat button shows its lit face while repetition is on.
  const bool lit = highlighted || (entry == kEntryRepeat && music.repeat != 0);
  SetSpriteImage(b->sprite, lit ? b->highlighted : b->normal);
}

void CGame::RunMusicMode() {
  switch (static_cast<MusicStep>(subState)) {
    case MusicStep::kEnter:
      ReleaseAllSprites();
      FreeAllImages();
      if (mixer != nullptr) mixer->Stop(kChannelBgm);
      music = MusicState{};
      bgmNo = -1;
      bgmLoop = 0;
      LoadSystemPicture(kImageBackground, "musicmode_BG00");
      // The plate sheet is the largest picture of the screen: the screen opens with the rows of
      // the plates it shows and decodes the rest over the next frames (DecodePendingPictures),
      // as it does the picture it never shows.
      LoadSystemPictureInParts(kImageUnused, "musicmode_BG01");
      LoadSystemPicture(kImageButtons, "musicmode_chip00");
      LoadSystemPictureInParts(kImagePlates, "bgm_sam");
      BuildMusicMode(0, 0);
      subState = static_cast<std::uint32_t>(MusicStep::kInput);
      break;
    case MusicStep::kInput:
      RunMusicInput();
      break;
    case MusicStep::kLeave:
      mode = MODE_TITLE;
      subState = static_cast<std::uint32_t>(TitleStep::kRebuild);
      PlayBgm(kTitleBgm);
      break;
    default:
      break;
  }
}

void CGame::RunMusicInput() {
  MusicState& m = music;
  m.candidate = m.cursor;
  const std::uint32_t old = m.cursor;
  const CursorRing ring(kEntries, Choosable, &m);
  if (TakePress(kButtonUp)) m.candidate = ring.Up(m.candidate);
  if (TakePress(kButtonDown)) m.candidate = ring.Down(m.candidate);
  if (input.tapLatched != 0) {
    ScreenBox boxes[kPlates + std::size(kButtons)];
    std::size_t count = 0;
    for (std::uint32_t k = 0; k < kPlates; ++k) {
      if (PlateChoosable(m.firstRow, k)) boxes[count++] = {PlateX(k), PlateY(k), 296, 32, k};
    }
    for (const MusicButton& b : kButtons) boxes[count++] = b.box;
    m.candidate = HitList(boxes, count, kNoHighlight);
  }
  if (m.candidate != m.cursor) {
    SetMusicLook(m.cursor, false);
    SetMusicLook(m.candidate, true);
    m.cursor = m.candidate;
  }
  if (!TakeActivation() || old != m.cursor) return;

  auto stopMusic = [&] {
    if (mixer != nullptr) mixer->Stop(kChannelBgm);
    bgmNo = -1;
    bgmLoop = 0;
  };
  const std::uint32_t entry = m.cursor;
  if (entry < kPlates) {
    if (!PlateChoosable(m.firstRow, entry)) return;
    m.track = PlateTrack(m.firstRow, entry);
    PlayMusicTrack();
    return;
  }
  switch (entry) {
    case kEntryPlay:
      if (m.track == 0) m.track = 1;
      PlayMusicTrack();
      break;
    case kEntryStop:
      if (m.track == 0) break;
      stopMusic();
      m.track = 0;
      DeleteSprite(kSpritePlaying, 1);
      break;
    case kEntryRepeat:
      m.repeat = 1 - m.repeat;
      BuildMusicMode(m.firstRow, m.repeat);
      stopMusic();
      SetMusicLook(kEntryRepeat, true);
      if (m.track != 0 && TrackBgm(m.track) != 0) {
        PlayBgm(TrackBgm(m.track) | (m.repeat != 0 ? 0 : kPlayOnce << 8));
      }
      break;
    case kEntryUp:
      if (m.firstRow > 0) --m.firstRow;
      BuildMusicMode(m.firstRow, m.repeat);
      SetMusicLook(kEntryUp, true);
      break;
    case kEntryDown:
      if (m.firstRow < kLastFirstRow) ++m.firstRow;
      BuildMusicMode(m.firstRow, m.repeat);
      SetMusicLook(kEntryDown, true);
      break;
    case kEntryBack:
      subState = static_cast<std::uint32_t>(MusicStep::kLeave);
      break;
    default:  // the fourth button has no action
      break;
  }
}

void CGame::PlayMusicTrack() {
  const std::uint32_t bgm = TrackBgm(music.track);
  if (bgm == 0) {  // no such track
    music.track = 0;
    return;
  }
  PlayBgm(bgm | (music.repeat != 0 ? 0 : kPlayOnce << 8));
  DeleteSprite(kSpritePlaying, 1);
  const SheetRect s = Plate(music.track, 2);
  CreateSprite(kSpritePlaying, kImagePlates, s.x, s.y, s.w, s.h, 70, 96, 0, 0, kPriority);
}
