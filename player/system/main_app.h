// The player's single application object and its main loop: the window procedure of the
// application class, the frame step that runs whenever no message waits, and the paint handler.
#pragma once

#include <cstdint>

#include "player/game/game.h"

class CMainApp : public CGame {
 public:
  CMainApp() = default;
  ~CMainApp() override = default;

  // Slot 0: forwards to MainProc.
  LRESULT WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  LRESULT MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // One frame step; 0 when the turn went to the open popup menu, else 1.
  int OnIdle();
  // WM_PAINT: a whole present of the back buffer; returns the EndPaint result.
  BOOL OnPaint(HWND window);

  // Start-up after the window exists (start_up.cpp).
  std::uint32_t Initialize();
  // Fills the settings block and the extras pages from kestrel.cfg in the program folder, each
  // word reduced as the file's table says, and finds the message font's index when the font
  // list exists; hands back what start-up uses beyond the block (settings.cpp). The popup
  // menu's marks are set afterwards by start-up, through the option setters.
  void ReadSettings(SettingsFromFile* out);
  // Puts the settings block back into the INI cache, to reach the file at IniFlush; 1 when
  // every write went into the cache (settings.cpp).
  std::uint32_t SaveSettings();
  // A popup-menu command (menu_commands.cpp).
  void OnCommand(std::uint32_t id, LPARAM lparam, std::uint32_t notification);

  // Set when Initialize has run to its end: only then may WM_DESTROY write system.dat and the
  // settings over what is on disk (a start that fails earlier has read neither).
  std::uint32_t startUpFinished = 0;

 private:
  // The whole screen into the dirty list (redraws everything at the next frame).
  void RedrawWholeScreen();
  // The weather switch of the menu.
  void SwitchWeather();
};

// The message loop of WinMain: runs until WM_QUIT and returns its wParam.
int RunMessageLoop(CMainApp* app);
