// The system part of the application object: owns every long-lived resource of the player,
// keeps the input state, the key map and the settings block, handles the window's input
// messages, suspends and resumes with the foreground, and finds the data folder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ce/coredll.h"
#include "platform/ce/gx.h"
#include "player/graphics/sprite.h"
#include "player/system/app_window.h"
#include "player/system/input_state.h"
#include "player/system/key_map.h"
#include "player/system/settings.h"

class CArchiveReader;
class CBackBuffer;
class CFontList;
class CImage;
class CMessageText;
class CPopupMenu;
class CRegionList;
class CRuleTransition;
class CSoundMixer;

// The longest program folder the player takes, in Shift-JIS bytes without its closing separator:
// the converter's limit for the folders it writes a data set into, so that a data set can be
// played wherever the converter put it. A longer one is refused at start (program_folder.h).
inline constexpr std::size_t kProgramFolderMaxBytes = 1023;
// Size of each path field and of the program folder, terminator included (Shift-JIS bytes):
// room for the longest program folder with its separator, "data\" and the longest name put
// after it ("save\" for the save folder, "grpack_v.mlz" for the archive).
inline constexpr std::size_t kSystemPathSize = 1024 + 32;
// Size of the existence test's buffer in the folder search: a configured folder plus the probe
// name must fit it.
inline constexpr std::size_t kProbePathSize = 512;
inline constexpr int kImageSlotCount = 256;
inline constexpr int kSpriteSlotCount = 512;
inline constexpr int kLayerCount = 128;

class CSystem : public CAppWindow {
 public:
  CSystem();
  ~CSystem() override;

  // Slot 0: forwards to SystemProc.
  LRESULT WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  LRESULT SystemProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // Top of every main-loop turn: suspends when another window is in front, resumes when the
  // game window is in front again.
  void CheckForeground();
  void Suspend();
  void Resume();

  // Keys and stylus.
  void OnKey(HWND window, std::uint32_t virtualKey, std::uint32_t down);
  void LatchInput();
  void OnMouseMove(HWND window, std::int32_t x, std::int32_t y, WPARAM keyFlags);

  // Copies the program folder (with trailing backslash) into `out` (kSystemPathSize bytes).
  void GetExeFolder(char* out) const;
  // Whether the data folder the save folder lies in exists, and the program folder.
  bool DataFolderExists() const;
  bool ProgramFolderExists() const;
  // Sets the data paths from the first configured data folder that holds the probe file, or
  // from the default data\ folder; 1 when a configured folder was taken.
  std::uint32_t FindInstallFolder(const char* configName, const char* probeName);
  // Resolves a configured folder against the program folder into `out` (kSystemPathSize
  // bytes) and tests for the probe file. 0 when the probe is missing or a path does not fit.
  std::uint32_t ResolveFolder(char* out, const char* configured, const char* probeName);
  // Sets the seven data paths from the data folder. A folder whose paths do not fit is refused
  // (0) and the paths stay as they were.
  std::uint32_t SetDataPaths(const char* dataFolder);
  // Makes the save folder when it is missing (a disk remounted or freed since the start may
  // allow it now). Empty when the folder is there; else why it cannot be made.
  std::string MakeSaveFolder();

  // Compositor (compositor.cpp).
  void ResetLayerLists();
  void SortSprites();
  void ReapSprites();
  void InvalidateChangedSprites();
  void RenderRegions(DrawRecord* chainStart);
  std::uint32_t Render(DrawRecord* chainStart);
  void DrawSprite(DrawRecord* record, const RECT* clip);
  // 0 when the frame buffer gave no screen (nothing was shown), else 1; the dirty list is the
  // caller's to clear.
  std::uint32_t PresentDirty(std::uint32_t whole, const POINT* offsets);

  // --- Data ---
  CBackBuffer* backBuffer = nullptr;
  char saveFolder[kSystemPathSize];
  char graphicsArchivePath[kSystemPathSize];
  char scriptArchivePath[kSystemPathSize];
  char seFolder[kSystemPathSize];
  char voiceArchivePath[kSystemPathSize];
  char bgmFolder[kSystemPathSize];
  char movieFolder[kSystemPathSize];
  CSoundMixer* mixer = nullptr;
  InputState input{};
  CKeyMap keyMap;
  CImage* images[kImageSlotCount];
  CSprite* sprites[kSpriteSlotCount];
  CMessageText* messageText = nullptr;
  CRegionList* regions = nullptr;
  CPopupMenu* popupMenu = nullptr;
  CRuleTransition* ruleTransition = nullptr;
  CArchiveReader* graphicsArchive = nullptr;
  CArchiveReader* voiceArchive = nullptr;
  CFontList* fontList = nullptr;
  std::uint32_t active = 1;
  std::uint32_t frameClock = 0;
  SystemSettings settings{};
  DrawRecord* layerHeads[kLayerCount];
  DrawRecord layerSentinels[kLayerCount];
  char programFolder[kSystemPathSize];
  std::uint32_t spriteUpdateParameter = 256;
  std::uint32_t clearBeforeDraw = 1;
  // The sprite slot whose picture, where it is drawn opaque, repaints every pixel it covers, so
  // that the area under it needs no clearing first (the event picture); -1: none.
  std::int32_t clearCoverSlot = -1;
  std::int32_t quakeX = 0;
  std::int32_t quakeY = 0;
  GXKeyList defaultKeys{};
};
