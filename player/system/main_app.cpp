#include "player/system/main_app.h"

#include "platform/ce/device/frame_hook.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/region_list.h"
#include "player/sound/sound_mixer.h"
#include "player/system/frame_buffer.h"
#include "player/system/display.h"
#include "player/system/frame_pacer.h"
#include "player/system/game_clock.h"
#include "player/system/popup_menu.h"

namespace {
constexpr std::int32_t kVirtualFullWidth = 800;
constexpr std::int32_t kVirtualFullHeight = 600;
constexpr std::int32_t kEventPictureSlot = 28;
}  // namespace

LRESULT CMainApp::WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return MainProc(window, message, wparam, lparam);
}

LRESULT CMainApp::MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), lparam, HIWORD(wparam));
      return 0;
    case WM_PAINT:
      OnPaint(window);
      return 0;
    case WM_CLOSE:
      mixer->Close();
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // A player that ends before start-up finished has read neither file: writing now would
      // put empty progress and default settings over the real ones. Where the data folder (or
      // the program folder) does not exist no game was found, so it never started: there is no
      // progress of this run to keep, and a write there could only fail.
      if (startUpFinished != 0) {
        if (DataFolderExists()) WriteSystemData();
        if (ProgramFolderExists()) SaveSettings();
      }
      PostQuitMessage(0);
      return 0;
    default:
      return CSystem::WndProc(window, message, wparam, lparam);
  }
}

BOOL CMainApp::OnPaint(HWND window) {
  PAINTSTRUCT paint;
  BeginPaint(window, &paint);
  if (active != 0 && backBuffer->GetBits() != nullptr) {
    void* screen = FrameBufferBeginDraw();
    if (screen != nullptr) {
      backBuffer->Present(0, screen, nullptr, nullptr);
      FrameBufferEndDraw();
    } else {
      // The paint is over, so the next frame shows the whole screen instead.
      RECT whole{0, 0, static_cast<LONG>(GetScreenWidth()), static_cast<LONG>(GetScreenHeight())};
      regions->AddRect(&whole, 1);
    }
  }
  return EndPaint(window, &paint);
}

int CMainApp::OnIdle() {
  frameClock = GetClock();
  HWND window = GetWindow();

  if (popupMenu->IsOpen() != 0) {
    LatchInput();
    popupMenu->HandleInput(window, &input);
    // The game stays frozen, but the device's frames run on at the game's pace so that a
    // scripted run can reach the menu.
    if (IsFrameDue()) HostDeviceFrameEnded();
    Sleep(1);
    return 0;
  }

  if (backBuffer->IsMoviePlaying() != 0) {
    LatchInput();
    if (input.tapLatched != 0 || input.counters[kButtonC] == 1 ||
        input.counters[kButtonRight] == 1) {
      input.tapLatched = 0;
      input.counters[kButtonC] = 0;
      input.counters[kButtonRight] = 0;
      backBuffer->StopMovie();
      InvalidateVirtualRect(0, 0, kVirtualFullWidth, kVirtualFullHeight);
    } else {
      backBuffer->UpdateMovie();
    }
    // The movie keeps its own time, but the device's frames run on at the game's pace, as in
    // the menu: a scripted run counts, shoots and gives its input through a movie, and input
    // given in a frame stops the movie on the next turn.
    if (IsFrameDue()) HostDeviceFrameEnded();
    return 1;
  }

  if (!IsFrameDue()) {
    Sleep(1);
    return 1;
  }

  SystemIdleTimerReset();
  LatchInput();
  if (active == 0) {
    Sleep(1);
    HostDeviceFrameEnded();
    return 1;
  }

  ResetLayerLists();
  DispatchMode();
  DecodePendingPictures();

  if (backBuffer->IsMoviePlaying() != 0) {
    // The movie owns the screen now; the dirty list waits for the first frame after it.
    InvalidateVirtualRect(0, 0, kVirtualFullWidth, kVirtualFullHeight);
    HostDeviceFrameEnded();
    return 1;
  }

  if (errorBits != 0) {
    DestroyWindow(window);
    regions->Clear();
    HostDeviceFrameEnded();
    return 1;
  }

  SortSprites();
  ReapSprites();
  InvalidateChangedSprites();

  // The event picture repaints what it covers; elsewhere the dirty areas are cleared first.
  clearBeforeDraw = 1;
  clearCoverSlot =
      mode == MODE_SCENARIO && IsImageLoaded(kEventPictureSlot) != 0 ? kEventPictureSlot : -1;

  Render(layerHeads[kLayerCount - 1]);
  std::uint32_t shown;
  if (quakeX == 0 && quakeY == 0) {
    shown = PresentDirty(0, nullptr);
  } else {
    const POINT offsets{quakeX, quakeY};
    shown = PresentDirty(1, &offsets);
  }
  // A frame buffer that gave no screen this time (GAPI may refuse): what could not be shown
  // stays dirty, and the next frame that gets the screen draws and shows it.
  if (shown != 0) regions->Clear();
  HostDeviceFrameEnded();
  return 1;
}

int RunMessageLoop(CMainApp* app) {
  MSG msg{};
  for (;;) {
    app->CheckForeground();
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!GetMessageW(&msg, nullptr, 0, 0)) break;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      app->OnIdle();
    }
  }
  return static_cast<int>(msg.wParam);
}
