// The player's WinMain in its three stages, so that a test can run the program's own start-up
// and shut-down around a loop it drives itself.
#pragma once

#include "platform/ce/coredll.h"

class CMainApp;

// What the start-up keeps for the shut-down.
struct PlayerSession {
  CMainApp* app = nullptr;
  HWND window = nullptr;
  HIMC previousInputContext = nullptr;
  unsigned timerPeriod = 0;
};

// The start-up steps up to CMainApp::Initialize. False when the program must end at once with
// 0: a second start (the first was raised), or a start-up failure (reported by a message box
// where the device has one); everything acquired is released then.
bool StartPlayer(HINSTANCE instance, int showCommand, PlayerSession* session);

// The shut-down after the message loop: GAPI, the INI cache, the input method, the timer
// period, the application object, the message font and the decoder libraries.
void ShutDownPlayer(PlayerSession* session);

int WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
