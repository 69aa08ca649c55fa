// The picture gallery: the event pictures in seven character groups, nine thumbnails a page with
// their seen/total counters, the group tabs, page arrows and the back button; an open thumbnail
// shows its seen pictures full screen one after another, scrolling those larger than the screen.
#include <algorithm>
#include <cstring>

#include "player/game/game.h"
#include "player/game/game_content.h"
#include "player/game/game_text.h"
#include "player/graphics/image.h"

namespace {

constexpr int kImageBackground = 10;
constexpr int kImageButtons = 11;
constexpr int kImageSheet = 13;
constexpr int kImageTabs = 14;
// One number serves as both image slot and sprite slot. None of the page's own slots use it, so
// the full view can come and go while the page stays built.
constexpr int kSlotView = 6;  // image and sprite of the full view
constexpr int kSpriteBackground = 10;
constexpr int kSpriteBack = 11;
constexpr int kSpriteLeft = 12;
constexpr int kSpriteRight = 13;
constexpr int kSpriteSlash = 14;
constexpr int kSpritePage = 15;
constexpr int kSpritePages = 16;
constexpr int kSpriteFirstTab = 20;
// Thumbnail i has sprite 64 + i, and its counter has the five sprites from 80 + 5 * i; the last
// thumbnail's counter ends at 124. More thumbnails or digits must not run into another range.
constexpr int kSpriteFirstThumb = 64;
constexpr int kSpriteFirstCounter = 80;

// The cursor's entries are numbered in one row: thumbnails 0 to 8, group tabs 9 to 15, then the
// arrows and the back button. CursorRing, HitList and SetGalleryLook all share these numbers, so
// kEntries must stay one above the last.
constexpr std::uint32_t kEntryFirstTab = 9;
constexpr std::uint32_t kEntryLeft = 16;
constexpr std::uint32_t kEntryRight = 17;
constexpr std::uint32_t kEntryBack = 18;
constexpr std::uint32_t kEntries = 19;

constexpr std::int32_t kThumbW = 96;
constexpr std::int32_t kThumbH = 72;
constexpr std::int32_t kScrollStep = 16;

struct ButtonLooks {
  int sprite;
  SheetRect normal;
  SheetRect highlighted;
  std::int32_t x;
  std::int32_t y;
};
constexpr ButtonLooks kBack = {kSpriteBack, {0, 0, 112, 32}, {0, 32, 112, 32}, 610, 542};
constexpr ButtonLooks kLeft = {kSpriteLeft, {112, 0, 72, 40}, {112, 40, 72, 40}, 268, 468};
constexpr ButtonLooks kRight = {kSpriteRight, {184, 0, 72, 40}, {184, 40, 72, 40}, 378, 468};

const ButtonLooks* LooksOf(std::uint32_t entry) {
  if (entry == kEntryBack) return &kBack;
  if (entry == kEntryLeft) return &kLeft;
  if (entry == kEntryRight) return &kRight;
  return nullptr;
}

// A grid of three columns: thumbnail 4 is in column 1 and row 1, so it stands at 450, 224.
std::int32_t ThumbX(std::uint32_t i) { return 320 + 130 * static_cast<std::int32_t>(i % 3); }
std::int32_t ThumbY(std::uint32_t i) { return 124 + 100 * static_cast<std::int32_t>(i / 3); }
std::int32_t TabY(std::uint32_t g) { return 106 + 42 * static_cast<std::int32_t>(g); }
// Source x of a tab: the shown group's own look, another group's, and the highlighted look.
constexpr std::int32_t kTabShownX = 177;
constexpr std::int32_t kTabX = 1;
constexpr std::int32_t kTabHighlightX = 353;

// Entries the keys may stop on: open thumbnails, the tabs of the other groups, the arrows and
// the back button.
bool Choosable(const void* context, std::uint32_t entry) {
  const auto& g = *static_cast<const GalleryState*>(context);
  // A thumbnail slot past the end of a short page is refused as well as a locked one. The arrows
  // can be stopped on even in a group with one page, where pressing them does nothing.
  if (entry < kGalleryThumbs) return entry < g.thumbCount && g.thumbUnlocked[entry] != 0;
  return entry != kEntryFirstTab + g.group;
}

}  // namespace

void CGame::BuildCgGallery(std::uint32_t group, std::uint32_t page) {
  GalleryState& g = gallery;
  ReleaseAllSprites();
  FreeAllImages();
  // The group has to be made valid before its layout is fetched, and the layout is needed to judge
  // the page.
  if (group >= kCgGroups) group = 0;
  const CgGroupLayout& layout = *CgGroup(group);
  if (page >= layout.pages) page = 0;
  g.group = group;
  g.page = page;
  g.pageCount = layout.pages;

  LoadSystemPicture(kImageBackground, "cgmode_BG00");
  CreateSprite(kSpriteBackground, kImageBackground, 0, 0, 800, 600, 0, 0, 0, 0, 32);
  LoadSystemPicture(kImageButtons, "common_cg_chip00");
  LoadSystemPicture(kImageSheet, layout.sheet);
  LoadSystemPicture(kImageTabs, "scenereplay_chip");
  for (const ButtonLooks* b : {&kBack, &kLeft, &kRight}) {
    CreateSprite(b->sprite, kImageButtons, b->normal.x, b->normal.y, b->normal.w, b->normal.h, b->x,
                 b->y, 0, 0, 24);
  }
  // The page counter: "page / pages" in single digits (no group has ten pages).
  CreateSprite(kSpriteSlash, kImageButtons, 160, 120, 16, 24, 348, 452, 0, 0, 22);
  // The sheet holds the digits 0 to 9 in steps of 16 with the slash after them at 160. Pages count
  // from 0, so page 0 shows the digit at 16, which is 1.
  CreateSprite(kSpritePage, kImageButtons, 16 * static_cast<int>(page + 1), 120, 16, 24, 332, 452,
               0, 0, 22);
  CreateSprite(kSpritePages, kImageButtons, 16 * static_cast<int>(layout.pages), 120, 16, 24, 368,
               452, 0, 0, 22);
  for (std::uint32_t tab = 0; tab < kCgGroups; ++tab) {
    CreateSprite(kSpriteFirstTab + static_cast<int>(tab), kImageTabs,
                 tab == group ? kTabShownX : kTabX, 169 + 33 * static_cast<int>(tab), 175, 31, 78,
                 TabY(tab), 0, 0, 20);
  }

  g.thumbCount = 0;
  // The cleared names matter to the full view: the first empty name after the stored ones is what
  // ends it.
  std::memset(g.thumbUnlocked, 0, sizeof g.thumbUnlocked);
  std::memset(g.variantsUnlocked, 0, sizeof g.variantsUnlocked);
  std::memset(g.variantsTotal, 0, sizeof g.variantsTotal);
  std::memset(g.variantNames, 0, sizeof g.variantNames);
  const CgTableRow* table = g.table != nullptr ? g.table : CgTable();
  // The layout says how many thumbnails the page has; the second limit keeps i inside the fixed
  // arrays of GalleryState.
  for (std::uint32_t i = 0; i < layout.thumbs[page] && i < kGalleryThumbs; ++i) {
    // Picture numbers run on through the pages of a group: thumbnail 2 of page 1 is base + 11.
    const std::int32_t number = static_cast<std::int32_t>(layout.base + 9 * page + i);
    const CgTableRow* row = table;
    while (row->number != -1 && row->number != number) ++row;
    // A number missing from the table ends the page here, and thumbCount keeps the thumbnails
    // found so far.
    if (row->number == -1) break;
    g.thumbCount = i + 1;
    std::uint32_t stored = 0;
    // Rows with the same number must stand together in the table, as the loop stops at the first
    // different one. The total is raised before the name is looked at, so a row without a name
    // still counts as a picture not yet seen.
    for (; row->number == number; ++row) {
      ++g.variantsTotal[i];
      if (row->name == nullptr || row->name[0] == '\0' || IsNameInList(0, row->name) == 0) {
        continue;
      }
      g.thumbUnlocked[i] = 1;
      ++g.variantsUnlocked[i];
      // Only names that fit whole are kept for the full view: a cut name would load another
      // picture or none. Seen variants past the ninth are counted but not shown.
      if (stored < kGalleryVariants && std::strlen(row->name) < kGalleryNameSize) {
        CopyBounded(g.variantNames[i][stored++], kGalleryNameSize, row->name);
      }
    }
  }

  // These must be set before the sprites are made, because SetGalleryLook reads them to find each
  // thumbnail's place on the sheet.
  g.sheetThreshold = layout.threshold;
  g.sheetSkip = layout.skip;
  g.sheetColumns = layout.columns;
  g.sheetHighlight = layout.highlightOffset;

  for (std::uint32_t i = 0; i < g.thumbCount; ++i) {
    const int sprite = kSpriteFirstThumb + static_cast<int>(i);
    if (g.thumbUnlocked[i] != 0) {
      CreateSprite(sprite, kImageSheet, 0, 0, kThumbW, kThumbH, ThumbX(i), ThumbY(i), 0, 0, 28);
      // The sprite starts with the sheet's top left corner, and this call gives it its own
      // picture. Locked thumbnails take a fixed look from the button sheet instead.
      SetGalleryLook(i, false);
    } else {
      CreateSprite(sprite, kImageButtons, 0, 259, kThumbW, kThumbH, ThumbX(i), ThumbY(i), 0, 0, 28);
    }
    // Two digits each for seen and total, so 3 of 12 becomes 0, 3, 10, 1, 2. The 10 in the middle
    // picks the glyph that follows the ten digits, at x = 100.
    const std::uint32_t digits[5] = {g.variantsUnlocked[i] / 10 % 10, g.variantsUnlocked[i] % 10,
                                     10, g.variantsTotal[i] / 10 % 10, g.variantsTotal[i] % 10};
    for (int d = 0; d < 5; ++d) {
      CreateSprite(kSpriteFirstCounter + 5 * static_cast<int>(i) + d, kImageButtons,
                   10 * static_cast<int>(digits[d]), 242, 10, 16,
                   366 + 10 * d + 130 * static_cast<int>(i % 3),
                   198 + 100 * static_cast<int>(i / 3), 0, 0, 22);
    }
  }
}

void CGame::SetGalleryLook(std::uint32_t entry, bool highlighted) {
  const GalleryState& g = gallery;
  if (entry < kGalleryThumbs) {
    if (entry >= g.thumbCount || g.thumbUnlocked[entry] == 0) return;
    std::uint32_t idx = 9 * g.page + entry;
    // From the threshold on, the sheet position falls behind the running number by the skip. With
    // a threshold of 20 and a skip of 2, thumbnail 3 of page 2 goes from 21 to 19.
    if (idx >= g.sheetThreshold) idx -= g.sheetSkip;
    // At least one column, as the count divides below. Position 19 in 5 columns is column 4, row
    // 3, so x = 384 and y = 216; the highlighted look lies sheetHighlight further down.
    const std::uint32_t columns = g.sheetColumns != 0 ? g.sheetColumns : 1;
    SetSpriteImage(kSpriteFirstThumb + static_cast<int>(entry),
                   kThumbW * static_cast<std::int32_t>(idx % columns),
                   kThumbH * static_cast<std::int32_t>(idx / columns) +
                       (highlighted ? static_cast<std::int32_t>(g.sheetHighlight) : 0),
                   kThumbW, kThumbH);
    return;
  }
  if (entry >= kEntryFirstTab && entry < kEntryFirstTab + kCgGroups) {
    const std::uint32_t tab = entry - kEntryFirstTab;
    if (tab == g.group) return;  // the shown group keeps its own look
    SetSpriteImage(kSpriteFirstTab + static_cast<int>(tab), highlighted ? kTabHighlightX : kTabX,
                   169 + 33 * static_cast<std::int32_t>(tab), 175, 31);
    return;
  }
  // An entry that belongs to no button gives nullptr and changes nothing, so callers need not test
  // for a missing highlight first.
  if (const ButtonLooks* b = LooksOf(entry)) {
    SetSpriteImage(b->sprite, highlighted ? b->highlighted : b->normal);
  }
}

void CGame::RunCgMode() {
  switch (static_cast<GalleryStep>(subState)) {
    case GalleryStep::kEnter:
      gallery.cursor = gallery.candidate = kNoHighlight;
      // A page the group does not have (an edited kestrel.cfg) is turned into its first page,
      // so that the arrows count from the page that is shown.
      if (CG_MODE_CHAR >= kCgGroups) CG_MODE_CHAR = 0;
      // Needs a valid group, so it comes after the line that corrects it.
      if (CG_MODE_PAGE >= CgGroupPages(CG_MODE_CHAR)) CG_MODE_PAGE = 0;
      BuildCgGallery(CG_MODE_CHAR, CG_MODE_PAGE);
      subState = static_cast<std::uint32_t>(GalleryStep::kPage);
      break;
    case GalleryStep::kPage:
      RunGalleryPage();
      break;
    // Both steps go to the same method, which looks at subState itself to tell loading a picture
    // from showing it.
    case GalleryStep::kNextPicture:
    case GalleryStep::kViewing:
      RunGalleryView();
      break;
    case GalleryStep::kLeave:
      mode = MODE_TITLE;
      subState = static_cast<std::uint32_t>(TitleStep::kRebuild);
      break;
    default:
      break;
  }
}

void CGame::RunGalleryPage() {
  GalleryState& g = gallery;
  g.candidate = g.cursor;
  // Kept from before this frame's input, to tell below whether the highlight has just moved.
  const std::uint32_t old = g.cursor;
  const CursorRing ring(kEntries, Choosable, &g);
  if (TakePress(kButtonUp)) g.candidate = ring.Up(g.candidate);
  if (TakePress(kButtonDown)) g.candidate = ring.Down(g.candidate);
  if (input.tapLatched != 0) {
    // Room for all 19 entries; at most 18 are filled, as the shown group's tab is left out. Each
    // box carries its entry number, so the packed order does not matter.
    ScreenBox boxes[kGalleryThumbs + kCgGroups + 3];
    std::size_t count = 0;
    for (std::uint32_t i = 0; i < g.thumbCount; ++i) {
      if (g.thumbUnlocked[i] != 0) boxes[count++] = {ThumbX(i), ThumbY(i), kThumbW, kThumbH, i};
    }
    for (std::uint32_t tab = 0; tab < kCgGroups; ++tab) {
      if (tab != g.group) boxes[count++] = {78, TabY(tab), 176, 32, kEntryFirstTab + tab};
    }
    boxes[count++] = {268, 468, 72, 40, kEntryLeft};
    boxes[count++] = {378, 468, 72, 40, kEntryRight};
    boxes[count++] = {610, 542, 112, 32, kEntryBack};
    g.candidate = HitList(boxes, count, kNoHighlight);
  }
  if (g.candidate != g.cursor) {
    SetGalleryLook(g.cursor, false);
    SetGalleryLook(g.candidate, true);
    g.cursor = g.candidate;
  }
  // An entry is only carried out when it was already highlighted before this frame: the first tap
  // on a thumbnail highlights it, a second one opens it. TakeActivation stands first so that it is
  // called even when the highlight moved.
  if (!TakeActivation() || old != g.cursor) return;

  auto rebuild = [&] {
    // Reads the two CG_MODE values, so they must be set before the call. The new sprites all have
    // their normal look, so the cursor is cleared to match them.
    BuildCgGallery(CG_MODE_CHAR, CG_MODE_PAGE);
    g.cursor = g.candidate = kNoHighlight;
  };
  const std::uint32_t entry = g.cursor;
  if (entry < kGalleryThumbs) {
    if (entry >= g.thumbCount || g.thumbUnlocked[entry] == 0) return;
    g.viewThumb = entry;
    g.viewVariant = 0;
    subState = static_cast<std::uint32_t>(GalleryStep::kNextPicture);
  } else if (entry >= kEntryFirstTab && entry < kEntryFirstTab + kCgGroups) {
    // A new group opens on its first page, which every group has.
    CG_MODE_CHAR = entry - kEntryFirstTab;
    CG_MODE_PAGE = 0;
    rebuild();
  } else if (entry == kEntryLeft && g.pageCount > 1) {
    // Goes round at both ends: with 3 pages, left from page 0 gives 2, and right from page 2 gives
    // 0. Page 0 is tested by itself because the page is unsigned.
    CG_MODE_PAGE = g.page == 0 ? g.pageCount - 1 : g.page - 1;
    rebuild();
  } else if (entry == kEntryRight && g.pageCount > 1) {
    CG_MODE_PAGE = (g.page + 1) % g.pageCount;
    rebuild();
  } else if (entry == kEntryBack) {
    subState = static_cast<std::uint32_t>(GalleryStep::kLeave);
  }
}

void CGame::RunGalleryView() {
  GalleryState& g = gallery;
  if (subState == static_cast<std::uint32_t>(GalleryStep::kNextPicture)) {
    DeleteSprite(kSlotView, 1);
    FreeImage(kSlotView);
    // Past the last variant the name counts as empty, which ends the view even when all the name
    // slots are filled.
    const char* name = g.viewThumb < kGalleryThumbs && g.viewVariant < kGalleryVariants
                           ? g.variantNames[g.viewThumb][g.viewVariant]
                           : "";
    if (name[0] == '\0') {
      // The page's sprites, images and cursor were not touched by the view, so going back needs
      // only the step.
      subState = static_cast<std::uint32_t>(GalleryStep::kPage);
      return;
    }
    char path[kImageNameSize];
    CopyBounded(path, sizeof path, "AdvData\\grp\\BG\\");
    AppendBounded(path, sizeof path, name);
    LoadImage(kSlotView, path, 0, nullptr, nullptr);
    const CImage* picture = images[kSlotView];
    // A picture that did not load gets size 0. The view then has nothing to scroll, but still
    // takes the input that moves on.
    g.viewWidth = picture != nullptr ? picture->virtualWidth : 0;
    g.viewHeight = picture != nullptr ? picture->virtualHeight : 0;
    g.viewX = 0;
    g.viewY = 0;
    CreateSprite(kSlotView, kSlotView, 0, 0, static_cast<int>(g.viewWidth),
                 static_cast<int>(g.viewHeight), 0, 0, 0, 0, 16);
    // Already points at the following picture, so the next kNextPicture step loads it without
    // further counting.
    ++g.viewVariant;
    subState = static_cast<std::uint32_t>(GalleryStep::kViewing);
    return;
  }

  if (input.tapLatched != 0 || input.counters[kButtonC] == 1) {
    // Taken at once, so that the same tap is not read again by a later step.
    input.tapLatched = 0;
    input.counters[kButtonC] = 0;
    subState = static_cast<std::uint32_t>(GalleryStep::kNextPicture);
    return;
  }
  // Leaves the view whatever pictures remain. Opening the thumbnail again starts from variant 0.
  if (TakePress(kButtonA)) {
    DeleteSprite(kSlotView, 1);
    FreeImage(kSlotView);
    subState = static_cast<std::uint32_t>(GalleryStep::kPage);
    return;
  }
  // Signed copies, because 800 - width is negative for a wide picture and would wrap in unsigned
  // arithmetic.
  const std::int32_t width = static_cast<std::int32_t>(g.viewWidth);
  const std::int32_t height = static_cast<std::int32_t>(g.viewHeight);
  const std::int32_t x = g.viewX;
  const std::int32_t y = g.viewY;
  auto held = [&](int button) { return input.counters[button] > 0; };
  if (width > 800) {
    // Scrolling right moves the picture left, down to 800 - width. For a width of 1200 that is
    // -400: a step from -392 would reach -408 and is held at -400, so no empty edge shows.
    if (held(kButtonRight)) g.viewX = std::max(g.viewX - kScrollStep, 800 - width);
    if (held(kButtonLeft)) g.viewX = std::min(g.viewX + kScrollStep, 0);
  }
  if (height > 600) {
    if (held(kButtonDown)) g.viewY = std::max(g.viewY - kScrollStep, 600 - height);
    if (held(kButtonUp)) g.viewY = std::min(g.viewY + kScrollStep, 0);
  }
  if (g.viewX != x || g.viewY != y) {
    if (CSprite* view = SpriteAt(kSlotView)) view->SetPosition(g.viewX, g.viewY);
  }
}
