// The quick option: the in-game menu the message window's button opens, leading to the save page,
// the load page, the settings and the return-to-title question, with the story date on its panel.
#include "player/game/game.h"
#include "player/graphics/image.h"

namespace {

// Opening stores a thumbnail, opens the overlay and builds the panel; after that RunQuickOption
// handles one frame per call, moving quick.cursor by keys or tap and acting on an activation. The
// entries lead on to other screens, while closing deletes the sprites, frees both images, closes
// the overlay and frees the thumbnail. The cursor holds an index into kEntries, kOutside or
// kNoHighlight.
constexpr int kImageSheet = 200;
constexpr int kImageCaption = 201;
constexpr int kSpritePanel = 309;
constexpr int kSpriteCaption = 307;
constexpr int kPriority = 7;
// Lies past the entry indices 0 to 5, so it can share quick.cursor with them and never gets a
// highlight.
constexpr std::uint32_t kOutside = 7;
constexpr std::int32_t kHighlightShift = 120;
constexpr ScreenBox kPanel = {576, 32, 192, 264, kNoHighlight};

struct QuickEntry {
  int sprite;
  SheetRect source;
  std::int32_t x;
  std::int32_t y;
};
// Sprite 305 and the sheet row at y 552 are skipped together; the switch in RunQuickOption uses
// the position in this table, not the sprite number.
constexpr QuickEntry kEntries[] = {
    {300, {0, 432, 120, 24}, 612, 77}, {301, {0, 456, 72, 24}, 636, 107},
    {302, {0, 480, 72, 24}, 636, 137}, {303, {0, 504, 88, 24}, 628, 167},
    {304, {0, 528, 72, 24}, 636, 197}, {306, {0, 576, 88, 24}, 628, 227},
};
constexpr std::uint32_t kEntryCount = std::size(kEntries);

bool ShowsStoryDate(std::uint32_t mode) {
  return mode == MODE_SCRIPT || mode == 10 || mode == 15 || mode == 20;
}

}  // namespace

// The thumbnail is captured before the panel's sprites exist, and the scope is opened before
// BuildQuickOption reads its returnMode.
void CGame::EnterQuickOption(std::uint32_t variant) {
  CaptureSaveThumbnail();
  OpenOverlay(&quick.scope, MODE_QUICK_OPTION);
  quick.variant = variant;
  quick.cursor = kNoHighlight;
  BuildQuickOption();
}

void CGame::BuildQuickOption() {
  LoadSystemPicture(kImageSheet, "quickoption_chip00");
  CreateSprite(kSpritePanel, kImageSheet, 0, 0, 192, 264, 576, 32, 0, 0, kPriority);
  for (const QuickEntry& e : kEntries) {
    CreateSprite(e.sprite, kImageSheet, e.source.x, e.source.y, e.source.w, e.source.h, e.x, e.y,
                 0, 0, kPriority);
  }
  CreateBlankImage(kImageCaption, 192, 264);
  DeleteSprite(kSpriteCaption, 1);
  // In other modes the panel stays without a caption sprite, any earlier one having just been
  // deleted.
  if (!ShowsStoryDate(quick.scope.returnMode)) return;
  char caption[32];
  std::uint32_t shift = 0;
  StoryDateCaption(scriptName, caption, sizeof caption, &shift);
  // A shift of 8 would turn 56 into 48; without one the 56 stands.
  DrawScreenText(kImageCaption, caption, 18, 56 - static_cast<std::int32_t>(shift), 228);
  CreateSprite(kSpriteCaption, kImageCaption, 0, 0, 192, 264, 576, 32, 0, 0, kPriority);
}

std::uint32_t CGame::RunQuickOption() {
  auto close = [&] {
    DeleteSprite(kSpritePanel, 1);
    DeleteSprites(300, 307);
    FreeImage(kImageSheet);
    FreeImage(kImageCaption);
    CloseOverlay(quick.scope);
    FreeSaveThumbnail();
  };
  if (input.counters[kButtonA] == 1) {
    input.counters[kButtonA] = 0;
    input.counters[kButtonRight] = 0;
    close();
    return 1;
  }
  const std::uint32_t old = quick.cursor;
  std::uint32_t c = old;
  const CursorRing ring(kEntryCount);
  if (TakePress(kButtonUp)) c = ring.Up(c);
  if (TakePress(kButtonDown)) c = ring.Down(c);
  if (input.tapLatched != 0) {
    if (HitTestTap(kPanel.x, kPanel.y, kPanel.w, kPanel.h) == 0) {
      c = kOutside;
    } else {
      ScreenBox boxes[kEntryCount];
      for (std::uint32_t i = 0; i < kEntryCount; ++i) {
        boxes[i] = {kEntries[i].x, kEntries[i].y, kEntries[i].source.w, kEntries[i].source.h, i};
      }
      // A tap inside the panel that hits no entry clears the highlight.
      c = HitList(boxes, kEntryCount, kNoHighlight);
    }
  }
  if (c != quick.cursor) {
    auto look = [&](std::uint32_t entry, bool highlighted) {
      if (entry >= kEntryCount) return;
      const QuickEntry& e = kEntries[entry];
      // The highlighted face lies 120 pixels to the right in the sheet: entry 3 switches from x 0
      // to x 120 in row 504.
      SetSpriteImage(e.sprite, e.source.x + (highlighted ? kHighlightShift : 0), e.source.y,
                     e.source.w, e.source.h);
    };
    look(quick.cursor, false);
    look(c, true);
    quick.cursor = c;
  }
  // An activation counts only if the cursor did not move in this frame, so a tap on a new entry,
  // or outside the panel, first selects and a later one acts.
  if (TakeActivation() && old == quick.cursor) {
    switch (quick.cursor) {
      case 1:
        EnterSaveLoad(0);
        break;
      case 2:
        EnterSaveLoad(1);
        break;
      case 3:
        EnterSystemConfig();
        break;
      case 4:
        EnterYesNo(static_cast<std::uint32_t>(QuestionCode::kBackToTitle));
        break;
      case 5:
      case kOutside:
        close();
        return 1;
      default:
        break;
    }
  }
  if (weatherType != 0 && settings.SACRA_MODE != 0) UpdateWeather();
  return 1;
}
