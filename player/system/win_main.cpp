// The program entry of the player: start-up, the message loop and the orderly shut-down.
#include "player/system/win_main.h"

#include "platform/ce/aygshell.h"
#include "platform/ce/coredll.h"
#include "platform/ce/gx.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/message_text.h"
#include "player/sound/decoder_library.h"
#include "player/system/build_profile.h"
#include "player/system/display.h"
#include "player/system/ini_file.h"
#include "player/system/main_app.h"
#include "player/system/program_folder.h"

namespace {

constexpr char kClassName[] = "MYSYSTEM";
constexpr char kProductTitle[] = "Kestrel";
constexpr WCHAR kClassNameWide[] = u"MYSYSTEM";
constexpr WCHAR kProductTitleWide[] = u"Kestrel";
constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW;
constexpr DWORD kFullScreenFlags = SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON;

constexpr int kExitGameError = 1;
// A program folder the game cannot use ends the start as a device setting it cannot use does.
constexpr int kExitProgramFolderRefused = 2;

void ShowStartError(const WCHAR* text) { MessageBoxW(nullptr, text, u"Error", MB_OK); }

}  // namespace

bool StartPlayer(HINSTANCE instance, int showCommand, PlayerSession* session) {
  *session = PlayerSession();
  SetVirtualWidth(800);
  SetVirtualHeight(600);
  ProfileSetScreenSize();

  auto* app = new CMainApp();

  // A second start raises the first and leaves.
  HWND running = FindWindowW(kClassNameWide, kProductTitleWide);
  if (running != nullptr) {
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(running) | 1));
    delete app;
    return false;
  }

  const unsigned timerPeriod = ProfileRaiseTimerResolution();
  // The player runs without either decoder library: sounds of that kind stay silent.
  LoadMp3Overlay();
  LoadOggOverlay();

  auto releaseEarly = [&](HWND window) {
    if (window != nullptr) DestroyWindow(window);
    delete app;
    ProfileRestoreTimerResolution(timerPeriod);
    FreeOggOverlay();
    FreeMp3Overlay();
    return false;
  };

  if (app->Register(instance, 0, kClassStyle, kClassName) == 0) return releaseEarly(nullptr);
  HWND window =
      app->Create(instance, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                  WS_VISIBLE, kClassName, showCommand, WS_EX_TOPMOST);
  if (window == nullptr) {
    ShowStartError(u"ウィンドウの作成に失敗しました。");
    return releaseEarly(nullptr);
  }
  app->SetTitle(kProductTitle);
  if (!SHFullScreen(window, kFullScreenFlags)) {
    ShowStartError(u"ウィンドウのフルスクリーン化に失敗しました");
    return releaseEarly(window);
  }
  if (GXOpenDisplay(window, GX_FULLSCREEN) == 0) {
    ShowStartError(u"GAPIライブラリのロードに失敗しました");
    return releaseEarly(window);
  }
  GXOpenInput();
  ProfileReadDisplayProperties(&app->backBuffer->displayProperties);
  IniReset();
  session->previousInputContext = ImmAssociateContext(window, nullptr);
  SetForegroundWindow(window);
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  app->Initialize();
  session->app = app;
  session->window = window;
  session->timerPeriod = timerPeriod;
  return true;
}

void ShutDownPlayer(PlayerSession* session) {
  GXCloseInput();
  GXCloseDisplay();
  IniFlush();
  ImmAssociateContext(session->window, session->previousInputContext);
  ProfileRestoreTimerResolution(session->timerPeriod);
  delete session->app;
  session->app = nullptr;
  MsgFontDelete();
  FreeOggOverlay();
  FreeMp3Overlay();
}

int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
  // Before anything is read or written: the game would otherwise play, and keep its settings and
  // saves, under another name or in the current folder.
  const std::u16string refusal = ProgramFolderRefusal();
  if (!refusal.empty()) {
    OutputDebugStringW(refusal.c_str());
    return kExitProgramFolderRefused;
  }
  PlayerSession session;
  if (!StartPlayer(instance, showCommand, &session)) return 0;
  const int exitCode = RunMessageLoop(session.app);
  // A game ended by its error word (a picture that could not be loaded) ends as a failure, so
  // that whoever started it can tell it from a game the user quit.
  const bool failed = session.app->errorBits != 0;
  ShutDownPlayer(&session);
  return failed ? kExitGameError : exitCode;
}
