// The character icon stored with a new save, chosen on a panel over the save page before the
// save question.
#include "player/game/game.h"

namespace {

constexpr int kImageIcons = 223;
constexpr int kSpritePanel = 299;
constexpr int kSpriteFirstIcon = 280;
constexpr int kPriority = 3;
// The ring has one position after the last icon, and keys reach cancel only there, so this has to
// equal kSaveIconCount.
constexpr std::uint32_t kCancel = 16;
constexpr std::int32_t kNormalY = 313;
constexpr std::int32_t kHighlightedY = 369;
constexpr ScreenBox kPanel = {48, 160, 312, 312, kNoHighlight};

// Four icons to a row: icon 5 falls in column 1, row 1, so its box starts at x 145, y 256.
ScreenBox IconBox(std::uint32_t i) {
  return {80 + 65 * static_cast<std::int32_t>(i % 4), 192 + 64 * static_cast<std::int32_t>(i / 4),
          56, 56, i};
}

}  // namespace

// RunSaveLoad stores chosenRow before calling this, because the icon choice takes over
// saveLoad.cursor. The save page's sprites and its icon sheet stay in place underneath.
void CGame::EnterSaveIconSelect() {
  saveLoad.cursor = kNoHighlight;
  mode = MODE_SAVE_ICON;
  CreateSprite(kSpritePanel, kImageIcons, 0, 0, 312, 312, kPanel.x, kPanel.y, 0, 0, kPriority);
  for (std::uint32_t i = 0; i < kSaveIconCount; ++i) {
    const ScreenBox box = IconBox(i);
    CreateSprite(kSpriteFirstIcon + static_cast<int>(i), kImageIcons, 56 * static_cast<int>(i),
                 kNormalY, 56, 56, box.x, box.y, 0, 0, kPriority);
  }
}

std::uint32_t CGame::RunSaveIconSelect() {
  SaveLoadState& s = saveLoad;
  auto backToList = [&] {
    DeleteSprites(kSpriteFirstIcon, kSpritePanel);
    // The list is not rebuilt, so the chosen row still has its lit frame and the cursor must name
    // it again.
    s.cursor = s.chosenRow;
    mode = MODE_SAVE_LOAD;
  };
  if (TakePress(kButtonA)) {
    backToList();
    return 1;
  }
  const std::uint32_t old = s.cursor;
  std::uint32_t value = old;
  const CursorRing ring(kSaveIconCount + 1);
  if (TakePress(kButtonUp)) value = ring.Up(value);
  if (TakePress(kButtonDown)) value = ring.Down(value);
  if (input.tapLatched != 0) {
    if (HitTestTap(kPanel.x, kPanel.y, kPanel.w, kPanel.h) == 0) {
      value = kCancel;
    } else {
      ScreenBox boxes[kSaveIconCount];
      for (std::uint32_t i = 0; i < kSaveIconCount; ++i) boxes[i] = IconBox(i);
      value = HitList(boxes, kSaveIconCount, kNoHighlight);
    }
  }
  if (value != s.cursor) {
    auto look = [&](std::uint32_t icon, std::int32_t y) {
      if (icon < kSaveIconCount) {
        SetSpriteImage(kSpriteFirstIcon + static_cast<int>(icon), 56 * static_cast<int>(icon), y,
                       56, 56);
      }
    };
    look(s.cursor, kNormalY);
    look(value, kHighlightedY);
    s.cursor = value;
  }
  // old is the cursor before this call's moves: a tap on a new icon only highlights it, and a
  // second tap there takes it. The press is consumed either way.
  if (!TakeActivation() || old != s.cursor) return 1;
  if (s.cursor < kSaveIconCount) {
    // Copied first, since backToList overwrites s.cursor with the row.
    const std::uint32_t icon = s.cursor;
    backToList();
    s.pendingRow = s.chosenRow;
    s.pendingPage = s.page;
    SetMenuOption(kMenuSaveMascotIcon, 0, icon);
    EnterYesNo(static_cast<std::uint32_t>(QuestionCode::kSave));
  } else if (s.cursor == kCancel) {
    backToList();
  }
  return 1;
}
