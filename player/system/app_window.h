// The window base of the application object: registers the class, creates the one game window,
// routes its messages to the object's virtual window procedure and gives every message the
// derived classes do not take a default handling. It also holds the frame pacer's counters.
#pragma once

#include <cstdint>

#include "platform/ce/coredll.h"

class CAppWindow;

// The block kept in the window's user word: which object receives the window's messages.
struct AppWindowBlock {
  CAppWindow* object;
  std::uintptr_t reserved;
  HWND window;
};

// Size of the title field, terminator included.
inline constexpr std::size_t kAppTitleSize = 1152;

class CAppWindow {
 public:
  CAppWindow();
  virtual ~CAppWindow();
  CAppWindow(const CAppWindow&) = delete;
  CAppWindow& operator=(const CAppWindow&) = delete;

  // Slot 0: the object's window procedure. The base gives the default handling.
  virtual LRESULT WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Slot 1: frame-count hook (kind 1 counts a frame, kind 2 closes a second). Nothing calls it.
  virtual void OnTick(std::uint32_t ignored, std::uint32_t kind);

  // Registers the class (Shift-JIS name) with StaticWndProc; returns the atom, 0 on failure.
  ATOM Register(HINSTANCE instance, std::uint16_t iconId, UINT classStyle, const char* className);
  // Creates the game window with the current title; NULL on failure.
  HWND Create(HINSTANCE instance, int x, int y, int width, int height, DWORD style,
              const char* className, int showCommand, DWORD exStyle);
  // Copies the Shift-JIS title into the title field and gives it to the window. A title that
  // does not fit the field is refused (FALSE) and nothing changes.
  BOOL SetTitle(const char* title);
  const char* GetTitle() const { return title; }

  static LRESULT StaticWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT DefaultProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT DefaultPaint(HWND window);
  LRESULT EraseBackground(HDC dc);

  HWND GetWindow() const { return handle.window; }
  HINSTANCE GetInstance() const { return instance; }

  // Frame counters; the frame pacer keeps its next frame time and last sample here.
  struct FrameCounters {
    std::uint32_t counted;
    std::uint32_t frameCount;
    std::uint32_t lastClock;
    std::uint32_t nextFrameTime;
    std::uint32_t nextSecondTime;
    std::uint32_t framesLastSecond;
    std::uint32_t oddFrame;
  };

  // The window handle sits in a member of its own, as the window's messages are keyed to it.
  struct WindowHandle {
    HWND window;
  };

  WindowHandle handle{};
  HINSTANCE instance = nullptr;
  CAppWindow* self = nullptr;
  int showCommand = 0;
  std::uint16_t iconId = 0;
  ATOM classAtom = 0;
  FrameCounters frames{};
  std::uint32_t frameStepMs = 0;
  std::uint32_t secondLengthMs = 0;
  WNDCLASSW windowClass{};
  char title[kAppTitleSize];

 private:
  // The block of our window, remembered so that it is freed even after the window is gone.
  AppWindowBlock* block_ = nullptr;
};

// Records the instance handle of the program.
void SetInstanceHandle(HINSTANCE instance);
HINSTANCE GetInstanceHandle();
