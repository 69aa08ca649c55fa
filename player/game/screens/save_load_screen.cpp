// The save and load pages: ten pages of five slots, each row with the save's picture, character
// icon, scene title, save date and story date, page arrows and a back button; and the load that
// follows a confirmed load question once its screen transition is over.
#include <cstring>

#include "common/file_routines.h"
#include "common/format_string.h"
#include "player/game/game.h"
#include "player/game/game_content.h"
#include "player/graphics/image.h"

namespace {

constexpr int kImageBackground = 220;
constexpr int kImageFrames = 221;
constexpr int kImageButtons = 222;
constexpr int kImageIcons = 223;
constexpr int kImageText = 224;
constexpr int kImageFirstThumbnail = 225;
constexpr int kSpriteBackground = 200;
constexpr int kSpriteCounter = 201;
constexpr int kSpriteBack = 206;
constexpr int kSpriteLeft = 207;
constexpr int kSpriteRight = 208;
constexpr int kSpriteFirstIcon = 220;
constexpr int kSpritePreview = 240;
constexpr int kSpriteCaption = 241;
constexpr int kSpriteText = 250;
constexpr int kSpriteFirstFrame = 255;
constexpr int kPriority = 4;

constexpr std::uint32_t kEntryLeft = 5;
constexpr std::uint32_t kEntryRight = 6;
constexpr std::uint32_t kEntryBack = 7;
constexpr std::uint32_t kEntries = 8;

constexpr std::int32_t kRowX = 444;
constexpr std::int32_t kRowY = 97;
constexpr std::int32_t kRowStep = 85;
constexpr std::int32_t kFrameW = 288;
constexpr std::int32_t kFrameH = 72;
constexpr std::int32_t kCaptionTop = 600;
constexpr std::int32_t kCaptionStep = 18;
// "破損したセーブデータ": a row whose file is there but is no save the loader takes.
constexpr char kDamagedRowCaption[] =
    "\x94\x6A\x91\xB9\x82\xB5\x82\xBD\x83\x5A\x81\x5B\x83\x75\x83\x66\x81\x5B\x83\x5E";

struct ButtonLooks {
  int sprite;
  SheetRect normal;
  SheetRect highlighted;
};
constexpr ButtonLooks kLeft = {kSpriteLeft, {112, 0, 72, 40}, {112, 40, 72, 40}};
constexpr ButtonLooks kRight = {kSpriteRight, {184, 0, 72, 40}, {184, 40, 72, 40}};
constexpr ButtonLooks kBack = {kSpriteBack, {0, 1, 112, 32}, {0, 33, 112, 32}};

const ButtonLooks* LooksOf(std::uint32_t entry) {
  if (entry == kEntryLeft) return &kLeft;
  if (entry == kEntryRight) return &kRight;
  if (entry == kEntryBack) return &kBack;
  return nullptr;
}

// The frame kind of a row: 0 the quick save, 1 and 3 the newest save on the save and the load
// page, 2 every other row.
std::int32_t FrameKind(std::uint32_t kind, std::uint32_t page, std::uint32_t row) {
  if (page != 0 || row > 1) return 2;
  if (row == 0) return 0;
  return kind == 0 ? 1 : 3;
}

std::uint32_t LowestRow(const SaveLoadState& s) { return s.kind == 0 && s.page == 0 ? 2 : 0; }

// Rows the cursor may stop on: on the save page those that can be written, on the load page
// those holding a save that checked out; the arrows and back always.
bool Choosable(const void* context, std::uint32_t entry) {
  const auto& s = *static_cast<const SaveLoadState*>(context);
  if (entry >= kSaveLoadRows) return true;
  return s.kind == 0 ? entry >= LowestRow(s) : s.rowUsed[entry] != 0;
}

}  // namespace

void CGame::EnterSaveLoad(std::uint32_t kind) {
  OpenOverlay(&saveLoad.scope, MODE_SAVE_LOAD);
  saveLoad.page = 0;
  saveLoad.cursor = kNoHighlight;
  saveLoad.kind = kind != 0 ? 1 : 0;
  LoadSystemPicture(kImageFrames, "saveandload_chip00");
  LoadSystemPicture(kImageButtons,
                    saveLoad.kind == 0 ? "common_save_chip00" : "common_load_chip00");
  LoadSystemPicture(kImageIcons, "charactericom");
  BuildSaveLoadScreen(0);
  LockSaveMenu();
}

void CGame::BuildSaveLoadScreen(std::uint32_t page) {
  SaveLoadState& s = saveLoad;
  s.cursor = kNoHighlight;
  s.page = page % kSaveLoadPages;
  for (int r = 0; r < kSaveLoadRows; ++r) {
    s.rowUsed[r] = 0;
    s.captionShift[r] = 0;
    s.rowSlot[r] = -1;
  }
  DeleteSprites(200, 299);
  FreeImages(kImageText, 229);

  const bool load = s.kind != 0;
  const std::uint32_t background = 1 + s.kind * 2 + (s.page == 0 ? 0 : 1);
  if (images[kImageBackground] == nullptr || s.backgroundKey != background) {
    LoadSystemPicture(kImageBackground, s.page == 0 ? (load ? "load_BG00" : "save_BG00")
                                                    : (load ? "load_BG01" : "save_BG01"));
    s.backgroundKey = background;
  }
  CreateBlankImage(kImageText, 800, kCaptionTop + kSaveLoadRows * kCaptionStep);
  CreateSprite(kSpriteBackground, kImageBackground, 0, 0, 800, 600, 0, 0, 0, 0, 5);
  CreateSprite(kSpriteText, kImageText, 0, 0, 800, 600, 0, 0, 0, 0, kPriority);
  ShowPageCounter(kSpriteCounter, kImageButtons, 120, s.page, 220, 422, kPriority);
  CreateSprite(kSpriteBack, kImageButtons, 0, 0, 112, 32, 234, 532, 0, 0, kPriority);
  CreateSprite(kSpriteLeft, kImageButtons, kLeft.normal.x, kLeft.normal.y, kLeft.normal.w,
               kLeft.normal.h, 172, 437, 0, 0, kPriority);
  CreateSprite(kSpriteRight, kImageButtons, kRight.normal.x, kRight.normal.y, kRight.normal.w,
               kRight.normal.h, 280, 437, 0, 0, kPriority);
  for (std::uint32_t r = 0; r < kSaveLoadRows; ++r) {
    CreateSprite(kSpriteFirstFrame + static_cast<int>(r), kImageFrames, 0,
                 kFrameH * FrameKind(s.kind, s.page, r) + 1, kFrameW, kFrameH, kRowX,
                 kRowY + kRowStep * static_cast<std::int32_t>(r), 0, 0, kPriority);
  }

  auto* checked = new CSaveSnapshot();
  auto fileThere = [&](std::int32_t slot) {
    char fileName[16];
    SaveSlotFileName(fileName, sizeof fileName, slot);
    char path[kSystemPathSize + sizeof fileName];
    FormatString(path, sizeof path, "%s%s", saveFolder, fileName);
    return FileExists(path) != 0;
  };
  for (std::uint32_t r = 0; r < kSaveLoadRows; ++r) {
    std::int32_t slot = static_cast<std::int32_t>(kSaveLoadRows * s.page + r) - 2;
    bool loadOnly = false;
    if (s.page == 0 && r == 0) {
      slot = quickSaveIndex >= 0 && quickSaveIndex < kQuickSlots ? kFirstQuickSlot + quickSaveIndex
                                                                 : -1;
      loadOnly = true;
    } else if (s.page == 0 && r == 1) {
      slot = newestSaveSlot;
      loadOnly = true;
    }
    const std::int32_t rowY = kRowStep * static_cast<std::int32_t>(r);
    if (slot < 0) {
      // No quick save checked out when the slots were read. A quick save file that is there but
      // refused is a save the reader made and lost: its row says so, as a numbered row does,
      // rather than looking as if no quick save had ever been made.
      bool lost = false;
      for (int q = 0; s.page == 0 && r == 0 && q < kQuickSlots && !lost; ++q) {
        const std::int32_t quick = kFirstQuickSlot + q;
        lost = CheckSaveForLoad(quick, checked) != SaveReadFailure::kNone && fileThere(quick);
      }
      if (lost) DrawScreenText(kImageText, kDamagedRowCaption, 16, 518, 105 + rowY);
      continue;
    }
    char fileName[16];
    SaveSlotFileName(fileName, sizeof fileName, slot);
    // A save the loader would refuse cannot be chosen to load. When its file is there it says
    // so, where a save's title would be: saving into that row replaces a file.
    if (CheckSaveForLoad(slot, checked) != SaveReadFailure::kNone) {
      if (fileThere(slot)) DrawScreenText(kImageText, kDamagedRowCaption, 16, 518, 105 + rowY);
      continue;
    }
    const int imageSlot = kImageFirstThumbnail + static_cast<int>(r);
    char savedScript[kSaveScriptNameSize] = {};
    std::uint32_t icon = 0;
    std::uint32_t packedDate = 0;
    images[imageSlot] = new CImage();
    if (images[imageSlot]->LoadSaveThumbnail(fileName, saveFolder, savedScript, &icon,
                                             &packedDate) == 0) {
      FreeImage(imageSlot);
      continue;
    }
    s.rowSlot[r] = slot;
    if (!loadOnly || load) s.rowUsed[r] = 1;
    // Only the icons the icon choice offers have a picture; any other value (damage, or a save
    // made without an icon) shows none.
    if (icon < kSaveIconCount) {
      CreateSprite(kSpriteFirstIcon + static_cast<int>(r), kImageIcons,
                   56 * static_cast<std::int32_t>(icon), 313, 56, 56, 456, 104 + rowY, 0, 0,
                   kPriority);
    }
    char sceneTitle[32];
    FindSceneTitle(savedScript, sceneTitle, nullptr, nullptr);
    DrawScreenText(kImageText, sceneTitle, 16, 518, 105 + rowY);
    char date[64];
    // "%z4年%d2月%d2日 %d2時%d2分"
    FormatString(date, "%z4\x94\x4E%d2\x8C\x8E%d2\x93\xFA %d2\x8E\x9E%d2\x95\xAA",
                 (packedDate >> 25) + 2000, static_cast<std::int32_t>((packedDate >> 21) & 15),
                 static_cast<std::int32_t>((packedDate >> 16) & 31),
                 static_cast<std::int32_t>((packedDate >> 11) & 31),
                 static_cast<std::int32_t>((packedDate >> 5) & 63));
    DrawScreenText(kImageText, date, 18, 518, 146 + rowY);
    char caption[32];
    StoryDateCaption(savedScript, caption, sizeof caption, &s.captionShift[r]);
    DrawScreenText(kImageText, caption, 18, 0,
                   kCaptionTop + kCaptionStep * static_cast<std::int32_t>(r));
  }
  delete checked;
}

std::uint32_t CGame::RunSaveLoad() {
  SaveLoadState& s = saveLoad;
  auto leave = [&] {
    DeleteSprites(200, 299);
    FreeImages(220, 229);
    s.backgroundKey = 0;
    CloseOverlay(s.scope);
    RestoreSaveMenu(s.scope);
  };
  if (input.counters[kButtonA] == 1) {
    input.counters[kButtonA] = 0;
    input.counters[kButtonRight] = 0;
    leave();
    return 1;
  }

  const std::uint32_t old = s.cursor;
  std::uint32_t value = old;
  const CursorRing ring(kEntries, Choosable, &s);
  if (TakePress(kButtonUp)) value = ring.Up(value);
  if (TakePress(kButtonDown)) value = ring.Down(value);
  if (input.tapLatched != 0) {
    ScreenBox boxes[kSaveLoadRows + 3];
    std::size_t count = 0;
    for (std::uint32_t r = 0; r < kSaveLoadRows; ++r) {
      if (!Choosable(&s, r)) continue;
      boxes[count++] = {kRowX, kRowY + kRowStep * static_cast<std::int32_t>(r), kFrameW, kFrameH,
                        r};
    }
    boxes[count++] = {172, 437, 72, 40, kEntryLeft};
    boxes[count++] = {280, 437, 72, 40, kEntryRight};
    boxes[count++] = {234, 532, 112, 32, kEntryBack};
    value = HitList(boxes, count, kNoHighlight);
  }
  if (value != s.cursor) {
    auto look = [&](std::uint32_t entry, bool highlighted) {
      if (const ButtonLooks* b = LooksOf(entry)) {
        SetSpriteImage(b->sprite, highlighted ? b->highlighted : b->normal);
        return;
      }
      if (entry >= kSaveLoadRows) return;
      SetSpriteImage(kSpriteFirstFrame + static_cast<int>(entry), highlighted ? kFrameW : 0,
                     kFrameH * FrameKind(s.kind, s.page, entry) + 1, kFrameW, kFrameH);
      if (!highlighted) {
        DeleteSprite(kSpritePreview, 1);
        DeleteSprite(kSpriteCaption, 1);
      } else if (s.rowUsed[entry] != 0) {
        CreateSprite(kSpritePreview, kImageFirstThumbnail + static_cast<int>(entry), 0, 0, 160, 120,
                     216, 256, 0, 0, kPriority);
        CreateSprite(kSpriteCaption, kImageText, 0,
                     kCaptionTop + kCaptionStep * static_cast<std::int32_t>(entry), 114,
                     kCaptionStep, 251 - static_cast<std::int32_t>(s.captionShift[entry]), 376, 0,
                     0, kPriority);
      }
    };
    look(s.cursor, false);
    look(value, true);
    s.cursor = value;
  }

  if (!TakeActivation() || old != s.cursor) return 1;
  if (s.cursor < kSaveLoadRows) {
    if (s.kind == 0) {
      s.chosenRow = s.cursor;
      EnterSaveIconSelect();
    } else {
      s.pendingPage = s.page;
      s.pendingRow = s.cursor;
      s.pendingSlot = s.rowUsed[s.cursor] != 0 ? s.rowSlot[s.cursor] : -1;
      EnterYesNo(static_cast<std::uint32_t>(QuestionCode::kLoad));
    }
  } else if (s.cursor == kEntryLeft) {
    BuildSaveLoadScreen(s.page == 0 ? kSaveLoadPages - 1 : s.page - 1);
  } else if (s.cursor == kEntryRight) {
    BuildSaveLoadScreen((s.page + 1) % kSaveLoadPages);
  } else if (s.cursor == kEntryBack) {
    leave();
  }
  return 1;
}

std::uint32_t CGame::RunLoad() {
  InvalidateVirtualRect(0, 0, 800, 600);
  if (!RuleTransitionOver()) return 1;
  const std::uint32_t returnsToGame = loadReturnsToGame;
  loadReturnsToGame = 0;
  if (saveLoad.pendingSlot >= 0 && LoadFromSlot(saveLoad.pendingSlot) != 0) return 1;
  // The save went bad during the transition, after the screens it was asked from were torn
  // down: the reader goes back to what lay under them, whole: the game as it was before the
  // question, or the title with its pictures and music.
  if (returnsToGame != 0 && RestoreSnapshot(loadReturn) != 0) return 1;
  ResetToTitle();
  title.page = 0;
  subState = static_cast<std::uint32_t>(TitleStep::kRebuild);
  return 1;
}
