// AYGSHELL: the shell's full-screen switch. The stand-in has no task bar; it checks the window
// and records each call for tests (testing.h).
#pragma once

#include "platform/kernel/kernel.h"

constexpr DWORD SHFS_SHOWTASKBAR = 0x0001;
constexpr DWORD SHFS_HIDETASKBAR = 0x0002;
constexpr DWORD SHFS_SHOWSIPBUTTON = 0x0004;
constexpr DWORD SHFS_HIDESIPBUTTON = 0x0008;
constexpr DWORD SHFS_SHOWSTARTICON = 0x0010;
constexpr DWORD SHFS_HIDESTARTICON = 0x0020;

// Returns TRUE, or FALSE for a window that does not exist (or when a test asks it to fail).
BOOL SHFullScreen(HWND window, DWORD state);
