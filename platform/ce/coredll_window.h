// COREDLL windows, messages, painting, screen metrics and the raw frame-buffer escape, as the
// player calls them. Everything here runs on the simulated handheld of platform/ce/device/.
//
// What the stand-in guarantees, and where it differs from the real platform:
// - One message queue per thread. A window belongs to the thread that created it, and device
//   input (keys, stylus) is posted to the queue of the foreground window's thread.
// - CreateWindowExW sends WM_CREATE and DestroyWindow sends WM_DESTROY synchronously.
// - PeekMessageW and GetMessageW pump the device (its events and, on the SDL back end, its
//   presentation). WM_QUIT is returned only after every message queued before it; WM_PAINT is
//   synthesised when the queue is empty and a window of the thread has an invalid area.
// - FindWindowW also finds the game window of another process that runs from the same program
//   folder (single instance); SetForegroundWindow on such a handle asks that process to come to
//   the front. The handle of another process is good for nothing else.
// - "Foreground" means the window is shown, not minimised and no other program is in front.
#pragma once

#include "platform/kernel/kernel.h"

using LONG_PTR = std::intptr_t;

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#endif

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_USER = 0x0400;

// WM_ACTIVATE states.
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;

// Key flag of the stylus messages' wParam.
constexpr WPARAM MK_LBUTTON = 0x0001;

// Virtual-key codes the device sends (the device keys are listed in the README).
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_F1 = 0x70;
// The application buttons of the handheld.
constexpr UINT VK_APP1 = 0xC1;
constexpr UINT VK_APP2 = 0xC2;
constexpr UINT VK_APP3 = 0xC3;
constexpr UINT VK_APP4 = 0xC4;

// PeekMessageW options.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// Window styles.
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

// GetWindowLongW / SetWindowLongW indexes.
constexpr int GWL_USERDATA = -21;

// GetSystemMetrics indexes.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// Message boxes.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr int IDOK = 1;

// ExtEscape: the raw frame buffer of the display driver.
constexpr int GETRAWFRAMEBUFFER = 0x00020001;
constexpr WORD FORMAT_565 = 1;

// What GETRAWFRAMEBUFFER fills. The record holds a pointer, so callers pass sizeof of it (on
// 64 bits it is larger than on the device); a shorter output buffer makes the escape fail.
struct RawFrameBufferInfo {
  WORD wFormat;
  WORD wBPP;
  void* pFramePointer;  // panel pixel (0, 0)
  int cxStride;         // bytes between horizontally adjacent pixels
  int cyStride;         // bytes between vertically adjacent pixels
  int cxPixels;
  int cyPixels;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// Classes. A class registered twice (same name) fails with atom 0; the name is compared
// exactly, as the device does.
ATOM RegisterClassW(const WNDCLASSW* window_class);
BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE instance);

// Windows. Creating a window of an unknown class fails (NULL). The first top-level window of
// the process becomes the device's game window: the one that receives device input, that the
// SDL back end shows and that scripted runs close.
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID create_param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LONG GetWindowLongW(HWND window, int index);
LONG SetWindowLongW(HWND window, int index, LONG value);
// The 64-bit form of the user word: the player keeps a pointer there.
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR text, int max_count);
BOOL GetClientRect(HWND window, RECT* rect);
HWND FindWindowW(LPCWSTR class_name, LPCWSTR title);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();

// Messages.
BOOL PeekMessageW(MSG* msg, HWND window, UINT filter_min, UINT filter_max, UINT remove);
// Returns 0 for WM_QUIT, -1 for a bad argument, otherwise non-zero.
BOOL GetMessageW(MSG* msg, HWND window, UINT filter_min, UINT filter_max);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
// Calls the window procedure at once (from the window's own thread).
LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Queues a message for the window's thread; any thread may post.
BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);

// Painting. A window has one invalid rectangle (the union of what was invalidated);
// BeginPaint hands it over and validates the window. The device context is the screen's.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

// The raw frame buffer: GETRAWFRAMEBUFFER with no input and a RawFrameBufferInfo as output.
// Returns 1 on success, 0 for an escape the driver does not know, -1 for a bad buffer.
int ExtEscape(HDC dc, int escape, int input_size, LPCSTR input, int output_size, LPSTR output);

// Panel metrics as the device reports them (a "VGA panel reporting QVGA metrics" reports half).
int GetSystemMetrics(int index);

// Modal message box. The SDL back end shows it; headless, the text goes to standard error and
// the box answers IDOK at once. Every call is recorded for tests (testing.h).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Input method: the stand-in has none; the call is recorded and returns the previous context.
using HIMC = void*;
HIMC ImmAssociateContext(HWND window, HIMC context);
