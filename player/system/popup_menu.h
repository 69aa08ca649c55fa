// The software-drawn popup system menu: a cascading tree of levels drawn straight into screen
// memory over the frozen game, operated with the buttons or the stylus. It is not a window: while
// it is open it owns the screen, and a chosen command is posted to the game window as WM_COMMAND
// after the menu has closed and put back the picture that was under it.
//
// The option setters (menu_setters.cpp) are the one path by which a setting changes, from the
// menu's commands and from the game's own configuration screens alike, so the check marks always
// show the settings block.
#pragma once

#include <cstdint>

#include "platform/ce/gx.h"
#include "platform/kernel/wintypes.h"

struct InputState;
struct SystemSettings;
class CSysFont;

inline constexpr int kMenuMaxItems = 20;
inline constexpr int kMenuMaxDepth = 8;
inline constexpr int kMenuTextSize = 96;
inline constexpr int kMenuTitleSize = 64;

// Item types.
inline constexpr std::uint32_t kMenuCommand = 0;
inline constexpr std::uint32_t kMenuSubmenu = 1;
inline constexpr std::uint32_t kMenuSeparator = 2;

// Item flags.
inline constexpr std::uint32_t kMenuChecked = 0x1;
inline constexpr std::uint32_t kMenuEnabled = 0x2;
inline constexpr std::uint32_t kMenuHasIcon = 0x1000;
// SetChecked / SetEnabled: the second argument is an index into the node, not an id.
inline constexpr std::uint32_t kMenuByIndex = 0x100;

// HitTest results besides an item index.
inline constexpr int kHitPanel = -1;
inline constexpr int kHitHeader = -10;
inline constexpr int kHitOutside = -100;

struct MenuNode;

struct MenuItem {
  MenuNode* submenu;  // owned; submenu items only
  char text[kMenuTextSize];
  std::uint32_t type;
  std::uint32_t id;
  std::uint32_t flags;
  // Thumbnail block: u16 width, u16 height, the pixels bottom row first, then room for the
  // (width + 1) x (height + 2) screen pixels under the shown thumbnail. Owned.
  std::uint16_t* icon;
};

struct MenuNode {
  MenuNode* parent;
  std::uint32_t count;
  MenuItem items[kMenuMaxItems];
};

struct SaveSlotCaptions;

class CPopupMenu {
 public:
  CPopupMenu();
  ~CPopupMenu();
  CPopupMenu(const CPopupMenu&) = delete;
  CPopupMenu& operator=(const CPopupMenu&) = delete;

  // --- Tree (popup_menu.cpp) ---
  // A new empty level: the root when `parent` is NULL, else the submenu of the parent's item.
  MenuNode* NewNode(MenuNode* parent, int index);
  // Appends an enabled item; its index, -1 for a NULL node, 0 when the node is full. A caption
  // longer than the field is cut at a character boundary.
  int AddItem(MenuNode* node, std::uint32_t id, std::uint32_t type, const char* text);
  // The node holding the first item with that id (depth first from `node`, the root for NULL).
  MenuNode* FindItem(MenuNode* node, std::uint32_t id, int* index) const;
  // With kMenuByIndex in `flags` `idOrIndex` is an index into `node` (the root for NULL),
  // otherwise an id searched from it. An id or index that names no item changes nothing.
  void SetChecked(MenuNode* node, std::uint32_t idOrIndex, std::uint32_t flags);
  void SetEnabled(MenuNode* node, std::uint32_t idOrIndex, std::uint32_t flags);
  void EnableItem(std::uint32_t id);
  void SetItemText(MenuNode* node, std::uint32_t id, const char* text);
  // Puts a thumbnail from a 16-bit BMP file image of `size` bytes on the item; NULL, or an image
  // that is not such a BMP or is too large to show, takes the thumbnail away.
  void SetItemIcon(MenuNode* node, std::uint32_t id, const std::uint8_t* bmp, std::uint32_t size);
  // The same from top-down RGB565 pixels of w x h (what the save side keeps of a slot); NULL
  // or a size that cannot be shown takes the thumbnail away.
  void SetItemThumbnail(MenuNode* node, std::uint32_t id, const std::uint16_t* topDown,
                        std::uint32_t w, std::uint32_t h);
  // Frees a level with its submenus and thumbnails; NULL frees the whole tree.
  void FreeNode(MenuNode* node);

  MenuNode* Root() const { return root; }
  // The item with that id, or NULL (tests and the setters).
  const MenuItem* Item(std::uint32_t id) const;

  // --- Use at run time (popup_menu.cpp) ---
  std::uint32_t IsOpen() const { return isOpen; }
  // 1 when the menu opened. 0 when it was open already, or when the screen or the memory for the
  // copy under the menu cannot be had (then nothing is drawn).
  std::uint32_t Open(HWND window);
  // One loop turn of input; 1 while the menu stays open, 0 once it has closed.
  std::uint32_t HandleInput(HWND window, InputState* input);

  // Item index at a landscape screen point, or kHitPanel / kHitHeader / kHitOutside.
  int HitTest(int x, int y) const;

  std::uint32_t Depth() const { return depth; }
  int Selected() const { return selected; }
  const MenuNode* Current() const { return current; }
  std::uint32_t PanelWidth() const { return width; }
  std::uint32_t PanelHeight() const { return height; }
  const char* LevelTitle(int level) const { return levelTitle[level]; }

  // --- Option setters (menu_setters.cpp): store the value and set the marks ---
  void SetLinerMode(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetManaFullCut(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetCharVoiceUse(std::uint32_t firstId, SystemSettings* s, std::uint32_t character,
                       std::uint32_t value);
  void SetSaveMascotIcon(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetMascotVoice(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetWindowOpacity(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetTransparencyOn(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetTextCutMode(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetSacraMode(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetSoundQuality(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetOggUseLevel(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetMessageFont(std::uint32_t firstId, SystemSettings* s, std::uint32_t fontCount,
                      std::uint32_t index);
  void SetVoiceCutMode(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetVgaQuality(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetEffectUse(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetMusicPlay(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetVoicePlay(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetSePlay(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetMessageShadow(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetMasterVol(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetMusicVol(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetVoiceVol(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetSeVol(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetMovVol(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetDispFreeMode(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetManaVoiceCut(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetVoiceAutolock(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetAntialias(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetMessageSpeed(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetMessageAuto(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetMessageAutoBase(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetMessageAutoOne(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetLockSkip(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetDoubleClick(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetCenterKey(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetCursorMode(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetMesLogStart(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);
  void SetReadSkip(std::uint32_t firstId, SystemSettings* s, std::uint32_t value);

  // Saving and loading (menu_setters.cpp).
  void EnableSaveLoad(SystemSettings* s, std::uint32_t* saveAllowedOut, std::uint32_t menusUsable,
                      std::uint32_t saveAllowed);
  void SetSaveSlotItems(std::uint32_t firstLoadId, std::uint32_t firstSaveId,
                        const std::uint32_t* used, std::int32_t newest);
  void SetQuickSlotItems(std::uint32_t firstId, const std::uint32_t* used, std::int32_t latest);

  // The save slots' captions and thumbnails as the save side read them from the save files
  // (slots 0-14 and the three quick slots), with their used flags and the newest slot of each
  // kind (-1: none) marked.
  void ShowSlotCaptions(const SaveSlotCaptions& table, const std::uint32_t* saveUsed,
                        std::int32_t newestSave, const std::uint32_t* quickUsed,
                        std::int32_t newestQuick);

 private:
  // popup_menu.cpp
  void InitMenu();
  void FreeMenu();
  std::uint16_t* MakeIcon(const std::uint8_t* bmp, std::uint32_t size, MenuItem* item);
  // The item's thumbnail block for w x h (reused when of that size), or NULL when that size
  // cannot be shown beside its frame or memory ran out (the old block is then freed).
  std::uint16_t* IconBlock(MenuItem* item, std::uint32_t w, std::uint32_t h);
  std::uint32_t OpenRoot();
  std::uint32_t MoveSelection(bool backward);
  std::uint32_t ChangeLevel(bool enter);
  void Close();
  std::uint32_t SaveUnder();
  void RestoreUnder();
  // Closes, then posts the command of item `index` of the current level when it is one.
  void CloseAndPost(HWND window, int index);
  bool Selectable(int index) const;
  // Ids of item `index` of the current level, or 0.
  std::uint32_t CommandAt(int index) const;
  // Radio group: the item of `firstId + k` marked for k == match, for k < count.
  void MarkGroup(std::uint32_t firstId, std::uint32_t count, std::uint32_t match);
  // Check item: enabled first when `enable`, marked when value is non-zero.
  void MarkCheck(std::uint32_t id, std::uint32_t value, bool enable);

  // popup_menu_draw.cpp
  void Draw();
  std::uint32_t DrawItem(int index, bool highlighted);
  void DrawGlyph(const std::uint8_t* rows, int x, int y, bool greyed);
  void FillRect(int left, int top, int right, int bottom, std::uint16_t colour);
  void PutPixel(int x, int y, std::uint16_t colour);
  void Show();
  void BlitRect(int left, int top, int right, int bottom);
  void BlitToScreen(int left, int top, int right, int bottom);
  void SwapUnderIcon(std::uint16_t* icon, bool show);

 public:
  // The header's two texts of the level on show, into buffers of kLineSize bytes.
  void FormatPathLine(char* out) const;
  void FormatStatusLine(char* out) const;

  // Bytes of the header lines: the path line holds the deepest path with every title at its
  // limit, plus the decoder and rate suffix of the top level.
  static constexpr int kLineSize = kMenuMaxDepth * (kMenuTitleSize + 4) + 128;

 private:
  MenuNode* root;
  MenuNode* current;
  int selected;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t depth;
  int parentIndex[kMenuMaxDepth];
  char levelTitle[kMenuMaxDepth][kMenuTitleSize];
  CSysFont* font;
  std::uint16_t* savedScreen;
  GXDisplayProperties display;
  std::uint16_t* work;
  std::uint32_t isOpen;
  // The screen size the work buffer was made for.
  int screenW;
  int screenH;
  // The thumbnail shown on screen now (its room holds what was under it), or NULL.
  std::uint16_t* iconShown;
};
