// The popup menu's tree, its thumbnails, opening and closing, and its input.
#include "player/system/popup_menu.h"

#include <cstring>

#include "platform/ce/coredll.h"
#include "player/game/game_text.h"
#include "player/system/display.h"
#include "player/system/frame_buffer.h"
#include "player/system/input_state.h"
#include "player/system/sys_font.h"

namespace {

// "ﾄｯﾌﾟ": the title of the top level.
constexpr char kTopTitle[] = "\xC4\xAF\xCC\xDF";

constexpr std::uint32_t kBmpHeaderSize = 54;
constexpr int kRowTop = 34;
constexpr int kRowStep = 13;

std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

MenuItem* ItemAt(MenuNode* node, std::uint32_t index) {
  return node != nullptr && index < node->count ? &node->items[index] : nullptr;
}

MenuItem* FindInTree(MenuNode* node, std::uint32_t id, MenuNode** owner, int* index) {
  if (node == nullptr) return nullptr;
  for (std::uint32_t i = 0; i < node->count; ++i) {
    MenuItem& item = node->items[i];
    if (item.id == id) {
      if (owner != nullptr) *owner = node;
      if (index != nullptr) *index = static_cast<int>(i);
      return &item;
    }
    if (MenuItem* found = FindInTree(item.submenu, id, owner, index)) return found;
  }
  return nullptr;
}

}  // namespace

CPopupMenu::CPopupMenu() {
  InitMenu();
  isOpen = 0;
}

CPopupMenu::~CPopupMenu() { FreeMenu(); }

void CPopupMenu::InitMenu() {
  root = nullptr;
  current = nullptr;
  selected = -1;
  width = 0;
  height = 0;
  depth = 0;
  std::memset(parentIndex, 0, sizeof parentIndex);
  std::memset(levelTitle, 0, sizeof levelTitle);
  font = new CSysFont();
  savedScreen = nullptr;
  display = GXDisplayProperties{};
  screenW = static_cast<int>(GetScreenWidth());
  screenH = static_cast<int>(GetScreenHeight());
  // Without the work buffer the menu never opens (Open checks it).
  work = static_cast<std::uint16_t*>(
      LocalAlloc(LPTR, static_cast<SIZE_T>(screenW) * static_cast<SIZE_T>(screenH) * 2));
  iconShown = nullptr;
}

void CPopupMenu::FreeMenu() {
  FreeNode(nullptr);
  LocalFree(savedScreen);
  savedScreen = nullptr;
  delete font;
  font = nullptr;
  LocalFree(work);
  work = nullptr;
}

MenuNode* CPopupMenu::NewNode(MenuNode* parent, int index) {
  MenuItem* owner = nullptr;
  if (parent != nullptr) {
    owner = ItemAt(parent, static_cast<std::uint32_t>(index));
    if (owner == nullptr) return nullptr;
  }
  auto* node = static_cast<MenuNode*>(LocalAlloc(LPTR, sizeof(MenuNode)));
  if (node == nullptr) return nullptr;
  node->parent = parent;
  if (parent == nullptr) {
    FreeNode(nullptr);
    root = node;
    current = node;
  } else {
    if (owner->submenu != nullptr) FreeNode(owner->submenu);
    owner->submenu = node;
  }
  return node;
}

int CPopupMenu::AddItem(MenuNode* node, std::uint32_t id, std::uint32_t type, const char* text) {
  if (node == nullptr) return -1;
  if (node->count >= kMenuMaxItems) return 0;
  MenuItem& item = node->items[node->count];
  std::memset(&item, 0, sizeof item);
  item.id = id;
  item.type = type;
  item.flags = kMenuEnabled;
  CopyBounded(item.text, sizeof item.text, text);
  return static_cast<int>(node->count++);
}

MenuNode* CPopupMenu::FindItem(MenuNode* node, std::uint32_t id, int* index) const {
  MenuNode* owner = nullptr;
  if (FindInTree(node != nullptr ? node : root, id, &owner, index) == nullptr) return nullptr;
  return owner;
}

const MenuItem* CPopupMenu::Item(std::uint32_t id) const {
  return FindInTree(root, id, nullptr, nullptr);
}

void CPopupMenu::SetChecked(MenuNode* node, std::uint32_t idOrIndex, std::uint32_t flags) {
  MenuItem* item = (flags & kMenuByIndex) != 0
                       ? ItemAt(node != nullptr ? node : root, idOrIndex)
                       : FindInTree(node != nullptr ? node : root, idOrIndex, nullptr, nullptr);
  if (item == nullptr) return;
  item->flags = (item->flags & ~kMenuChecked) | (flags & kMenuChecked);
}

void CPopupMenu::SetEnabled(MenuNode* node, std::uint32_t idOrIndex, std::uint32_t flags) {
  MenuItem* item = (flags & kMenuByIndex) != 0
                       ? ItemAt(node != nullptr ? node : root, idOrIndex)
                       : FindInTree(node != nullptr ? node : root, idOrIndex, nullptr, nullptr);
  if (item == nullptr) return;
  item->flags = (item->flags & ~kMenuEnabled) | (flags & kMenuEnabled);
}

void CPopupMenu::EnableItem(std::uint32_t id) { SetEnabled(nullptr, id, kMenuEnabled); }

void CPopupMenu::SetItemText(MenuNode* node, std::uint32_t id, const char* text) {
  MenuItem* item = FindInTree(node != nullptr ? node : root, id, nullptr, nullptr);
  if (item != nullptr) CopyBounded(item->text, sizeof item->text, text);
}

void CPopupMenu::SetItemIcon(MenuNode* node, std::uint32_t id, const std::uint8_t* bmp,
                             std::uint32_t size) {
  MenuItem* item = FindInTree(node != nullptr ? node : root, id, nullptr, nullptr);
  if (item == nullptr) return;
  item->icon = MakeIcon(bmp, size, item);
  item->flags = item->icon != nullptr ? item->flags | kMenuHasIcon : item->flags & ~kMenuHasIcon;
}

std::uint16_t* CPopupMenu::IconBlock(MenuItem* item, std::uint32_t w, std::uint32_t h) {
  // Only a thumbnail that fits beside its frame on the screen is taken: it and the room under it
  // are then always inside the screen (SwapUnderIcon).
  const bool fits = w >= 1 && h >= 1 && w < static_cast<std::uint32_t>(screenW) &&
                    h < static_cast<std::uint32_t>(screenH) - 1;
  std::uint16_t* block = item->icon;
  if (block != nullptr && (!fits || block[0] != w || block[1] != h)) {
    if (block == iconShown) iconShown = nullptr;
    LocalFree(block);
    block = nullptr;
  }
  if (!fits) return nullptr;
  if (block == nullptr) {
    block = static_cast<std::uint16_t*>(
        LocalAlloc(LPTR, 4 + 4 * static_cast<SIZE_T>((h + 2) * (w + 1))));
    if (block == nullptr) return nullptr;
  }
  block[0] = static_cast<std::uint16_t>(w);
  block[1] = static_cast<std::uint16_t>(h);
  std::memset(block + 2 + w * h, 0, static_cast<std::size_t>(w) * h * 2);
  return block;
}

std::uint16_t* CPopupMenu::MakeIcon(const std::uint8_t* bmp, std::uint32_t size, MenuItem* item) {
  // A whole 16-bit bottom-up BMP; anything else takes the thumbnail away.
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  if (bmp != nullptr && size >= kBmpHeaderSize && bmp[0] == 'B' && bmp[1] == 'M' &&
      ReadU16(bmp + 28) == 16) {
    w = ReadU32(bmp + 18);
    h = ReadU32(bmp + 22);
    const std::uint64_t stride = (static_cast<std::uint64_t>(w) * 2 + 3) & ~std::uint64_t{3};
    if (kBmpHeaderSize + stride * h > size) w = h = 0;
  }
  std::uint16_t* block = IconBlock(item, w, h);
  if (block == nullptr) return nullptr;
  // Rows as stored (bottom row first); BMP rows are padded to four bytes.
  const std::uint32_t stride = (w * 2 + 3) & ~3u;
  for (std::uint32_t row = 0; row < h; ++row) {
    std::memcpy(block + 2 + row * w, bmp + kBmpHeaderSize + row * stride, w * 2);
  }
  return block;
}

void CPopupMenu::SetItemThumbnail(MenuNode* node, std::uint32_t id, const std::uint16_t* topDown,
                                  std::uint32_t w, std::uint32_t h) {
  MenuItem* item = FindInTree(node != nullptr ? node : root, id, nullptr, nullptr);
  if (item == nullptr) return;
  item->icon = IconBlock(item, topDown != nullptr ? w : 0, topDown != nullptr ? h : 0);
  if (item->icon != nullptr) {
    // Kept bottom row first, as a BMP holds it.
    for (std::uint32_t row = 0; row < h; ++row) {
      std::memcpy(item->icon + 2 + row * w, topDown + (h - 1 - row) * w, w * 2);
    }
  }
  item->flags = item->icon != nullptr ? item->flags | kMenuHasIcon : item->flags & ~kMenuHasIcon;
}

void CPopupMenu::FreeNode(MenuNode* node) {
  const bool whole = node == nullptr;
  if (whole) node = root;
  if (node == nullptr) return;
  for (std::uint32_t i = 0; i < node->count; ++i) {
    MenuItem& item = node->items[i];
    // (A NULL node would mean the whole tree.)
    if (item.submenu != nullptr) FreeNode(item.submenu);
    item.submenu = nullptr;
    if (item.icon == iconShown) iconShown = nullptr;
    LocalFree(item.icon);
    item.icon = nullptr;
  }
  if (node == current) current = nullptr;
  LocalFree(node);
  if (whole) {
    root = nullptr;
    current = nullptr;
  }
}

// --- Run time ---

std::uint32_t CPopupMenu::Open(HWND) {
  if (isOpen != 0) return 0;
  if (OpenRoot() == 0) return 0;
  isOpen = 1;
  return 1;
}

std::uint32_t CPopupMenu::OpenRoot() {
  // No tree, no work buffer, no screen or a screen smaller than the game screen, or no memory
  // for the copy under the menu: the menu does not open and touches nothing.
  if (root == nullptr || work == nullptr) return 0;
  FrameBufferGetProperties(&display);
  if (display.cBPP != 16 || display.cxWidth < static_cast<DWORD>(screenH) ||
      display.cyHeight < static_cast<DWORD>(screenW)) {
    return 0;
  }
  current = root;
  selected = -1;
  depth = 0;
  iconShown = nullptr;
  CopyBounded(levelTitle[0], sizeof levelTitle[0], kTopTitle);
  if (SaveUnder() == 0) return 0;
  Draw();
  Show();
  return 1;
}

std::uint32_t CPopupMenu::SaveUnder() {
  const SIZE_T pixels = static_cast<SIZE_T>(screenW) * static_cast<SIZE_T>(screenH);
  auto* copy = static_cast<std::uint16_t*>(LocalAlloc(LMEM_FIXED, pixels * 2));
  if (copy == nullptr) return 0;
  // A bracket that gave no screen is not ended (GAPI ends only a bracket that was opened).
  auto* screen = static_cast<std::uint8_t*>(FrameBufferBeginDraw());
  if (screen == nullptr) {
    LocalFree(copy);
    return 0;
  }
  for (int row = 0; row < screenW; ++row) {
    const std::uint8_t* line = screen + static_cast<std::ptrdiff_t>(row) * display.cbyPitch;
    std::uint16_t* out = work + static_cast<std::size_t>(row) * screenH;
    if (display.cbxPitch == 2) {
      std::memcpy(out, line, static_cast<std::size_t>(screenH) * 2);
      continue;
    }
    for (int column = 0; column < screenH; ++column) {
      std::memcpy(&out[column], line + static_cast<std::ptrdiff_t>(column) * display.cbxPitch, 2);
    }
  }
  FrameBufferEndDraw();
  std::memcpy(copy, work, pixels * 2);
  LocalFree(savedScreen);
  savedScreen = copy;
  return 1;
}

void CPopupMenu::RestoreUnder() {
  if (savedScreen == nullptr) return;
  std::memcpy(work, savedScreen,
              static_cast<std::size_t>(screenW) * static_cast<std::size_t>(screenH) * 2);
  BlitToScreen(0, 0, screenW, screenH);
}

void CPopupMenu::Close() {
  RestoreUnder();
  BlitToScreen(0, 0, screenW, screenH);
  iconShown = nullptr;
  LocalFree(savedScreen);
  savedScreen = nullptr;
}

bool CPopupMenu::Selectable(int index) const {
  if (current == nullptr || index < 0 || static_cast<std::uint32_t>(index) >= current->count) {
    return false;
  }
  const MenuItem& item = current->items[index];
  return item.type != kMenuSeparator && (item.flags & kMenuEnabled) != 0;
}

std::uint32_t CPopupMenu::CommandAt(int index) const {
  if (!Selectable(index)) return 0;
  const MenuItem& item = current->items[index];
  return item.type == kMenuCommand ? item.id : 0;
}

void CPopupMenu::CloseAndPost(HWND window, int index) {
  const std::uint32_t id = CommandAt(index);
  Close();
  isOpen = 0;
  // The command runs when the loop dispatches it, after the screen is whole again.
  if (id != 0) PostMessageW(window, WM_COMMAND, MAKELONG(id, 0), 0);
}

std::uint32_t CPopupMenu::MoveSelection(bool backward) {
  if (selected >= 0) DrawItem(selected, false);
  const int count = static_cast<int>(current->count);
  int found = -1;
  for (int step = 1; step <= count; ++step) {
    int candidate;
    if (selected < 0) {
      candidate = backward ? count - step : step - 1;
    } else {
      candidate = ((backward ? selected - step : selected + step) % count + count) % count;
    }
    if (Selectable(candidate)) {
      found = candidate;
      break;
    }
  }
  if (found < 0) {
    // Nothing can be chosen here: the old highlight (if any) stays taken away.
    if (selected >= 0) {
      selected = -1;
      Show();
    }
    return 0;
  }
  selected = found;
  DrawItem(selected, true);
  Show();
  return 1;
}

std::uint32_t CPopupMenu::ChangeLevel(bool enter) {
  if (enter) {
    if (!Selectable(selected) || current->items[selected].type != kMenuSubmenu ||
        current->items[selected].submenu == nullptr || depth + 1 >= kMenuMaxDepth) {
      return 0;
    }
    MenuItem& item = current->items[selected];
    parentIndex[depth] = selected;
    current = item.submenu;
    selected = -1;
    ++depth;
    CopyBounded(levelTitle[depth], sizeof levelTitle[depth], item.text);
    if (savedScreen != nullptr) {
      std::memcpy(work, savedScreen,
                  static_cast<std::size_t>(screenW) * static_cast<std::size_t>(screenH) * 2);
    }
    Draw();
    BlitRect(0, 0, screenW, screenH);
    return 1;
  }
  if (depth == 0 || current->parent == nullptr) return 0;
  current = current->parent;
  if (savedScreen != nullptr) {
    std::memcpy(work, savedScreen,
                static_cast<std::size_t>(screenW) * static_cast<std::size_t>(screenH) * 2);
  }
  --depth;
  selected = parentIndex[depth];
  Draw();
  // The whole-screen copy below puts the picture back under any thumbnail.
  iconShown = nullptr;
  DrawItem(selected, true);
  BlitRect(0, 0, screenW, screenH);
  return 1;
}

int CPopupMenu::HitTest(int x, int y) const {
  const int count = current != nullptr ? static_cast<int>(current->count) : 0;
  // Only rows that hold an item of this level: a tap below the last item selects nothing.
  if (x >= 11 && x < static_cast<int>(width) - 11 && y >= kRowTop) {
    const int row = (y - kRowTop) / kRowStep;
    if (row < count) return row;
  }
  if (x > static_cast<int>(width)) return kHitOutside;
  if (y < 33) return kHitHeader;
  if (y > static_cast<int>(height)) return kHitOutside;
  return kHitPanel;
}

std::uint32_t CPopupMenu::HandleInput(HWND window, InputState* input) {
  if (isOpen == 0) return 0;
  std::uint32_t* counters = input->counters;

  // Stylus: a touch (or a held pen) highlights what is under it; the release acts on it.
  if (input->tapLatched != 0 || input->releaseLatched != 0 || input->penDown != 0) {
    const bool release = input->releaseLatched != 0;
    input->tapLatched = 0;
    input->releaseLatched = 0;
    const int hit = HitTest(input->tapX, input->tapY);
    bool changed = false;
    auto unHighlight = [&]() {
      if (selected >= 0) {
        DrawItem(selected, false);
        changed = true;
      }
      selected = -1;
    };
    if (hit == kHitOutside) {
      // A release outside the panel closes the menu without a command.
      unHighlight();
      if (release) {
        Close();
        isOpen = 0;
        return 0;
      }
    } else if (hit == kHitHeader) {
      // A release on the header goes back one level; at the top level it closes the menu.
      unHighlight();
      if (release) {
        if (depth == 0) {
          Close();
          isOpen = 0;
          return 0;
        }
        ChangeLevel(false);
        return 1;
      }
    } else if (hit == kHitPanel) {
      unHighlight();
    } else {
      if (selected >= 0 && selected != hit) {
        DrawItem(selected, false);
        changed = true;
        selected = -1;
      }
      const MenuItem& item = current->items[hit];
      if (!Selectable(hit)) {
        // Separators and greyed items are never chosen: the menu stays open.
        selected = -1;
      } else if (release) {
        selected = hit;
        if (item.type == kMenuCommand) {
          CloseAndPost(window, hit);
          return 0;
        }
        if (ChangeLevel(true) != 0) return 1;
      } else if (selected != hit) {
        selected = hit;
        DrawItem(selected, true);
        Show();
        return 1;
      }
    }
    if (changed) Show();
    return 1;
  }

  // Buttons, each used up when it acts.
  if (counters[kButtonUp] == 1) {
    counters[kButtonUp] = 0;
    MoveSelection(true);
  }
  if (counters[kButtonDown] == 1) {
    counters[kButtonDown] = 0;
    MoveSelection(false);
  }
  if (counters[kButtonLeft] == 1 || counters[kButtonA] == 1) {
    // LEFT and A go back one level; at the top level they close the menu.
    counters[kButtonLeft] = 0;
    counters[kButtonA] = 0;
    if (ChangeLevel(false) == 0) {
      Close();
      isOpen = 0;
      return 0;
    }
  }
  if (counters[kButtonRight] == 1) {
    // RIGHT enters a highlighted submenu, else chooses the highlighted item; with nothing
    // highlighted it does nothing.
    counters[kButtonRight] = 0;
    if (ChangeLevel(true) == 0 && selected >= 0) {
      CloseAndPost(window, selected);
      return 0;
    }
  }
  if (counters[kButtonC] == 1 && selected >= 0) {
    // C chooses the highlighted item; a highlighted submenu is not entered, the menu just closes.
    counters[kButtonC] = 0;
    CloseAndPost(window, selected);
    return 0;
  }
  if (counters[kButtonB] == 1) {
    counters[kButtonB] = 0;
    Close();
    isOpen = 0;
    return 0;
  }
  return 1;
}
