// GAPI: the game display and input library of the handheld, over the simulated device.
// The display is the device's one panel buffer. GXBeginDraw gives pixel (0, 0) of the panel as
// the driver describes it to GAPI (a landscape panel reads as a portrait view, like the raw
// frame buffer after the player's own turn); NULL while the display is not open or suspended.
#pragma once

#include "platform/kernel/kernel.h"

constexpr DWORD GX_FULLSCREEN = 0x01;
constexpr DWORD GX_NORMALKEYS = 0x02;
constexpr DWORD GX_LANDSCAPEKEYS = 0x03;

// Format word of GXDisplayProperties.
constexpr DWORD kfLandscape = 0x8;
constexpr DWORD kfPalette = 0x10;
constexpr DWORD kfDirect = 0x20;
constexpr DWORD kfDirect555 = 0x40;
constexpr DWORD kfDirect565 = 0x80;
constexpr DWORD kfDirect888 = 0x100;
constexpr DWORD kfDirectInverted = 0x400;

// Six 32-bit words: the geometry of screen memory as a portrait view. Pitches are signed.
struct GXDisplayProperties {
  DWORD cxWidth;
  DWORD cyHeight;
  LONG cbxPitch;
  LONG cbyPitch;
  LONG cBPP;
  DWORD ffFormat;
};
static_assert(sizeof(GXDisplayProperties) == 24);

// The default keys of the device's buttons, each with its place on the case (not used here).
struct GXKeyList {
  short vkUp;
  POINT ptUp;
  short vkDown;
  POINT ptDown;
  short vkLeft;
  POINT ptLeft;
  short vkRight;
  POINT ptRight;
  short vkA;
  POINT ptA;
  short vkB;
  POINT ptB;
  short vkC;
  POINT ptC;
  short vkStart;
  POINT ptStart;
};

// Opens the display for the window; fails (0) when it is already open or the window is not.
int GXOpenDisplay(HWND window, DWORD flags);
int GXCloseDisplay();
// GAPI input takes the buttons away from the shell; the stand-in only records it.
int GXOpenInput();
int GXCloseInput();
// Works before GXOpenInput. GX_LANDSCAPEKEYS gives the arrows as seen on the landscape screen
// and the fixed keys of buttons A, B, C and Start; GX_NORMALKEYS the same arrows turned for the
// portrait case.
GXKeyList GXGetDefaultKeys(int options);
int GXSuspend();
int GXResume();
// Pointer to screen memory between a begin and its end; NULL when the display is not open,
// suspended or already in a drawing bracket. For tests the device can make every n-th begin give
// NULL, counts begins, NULL begins and ends, and can watch the screen for changes made outside
// a bracket (HostDeviceRecords; KESTREL_GX_FAIL_EVERY and KESTREL_GX_WATCH for a whole run, whose
// counts the event log gets when the display closes).
void* GXBeginDraw();
int GXEndDraw();
GXDisplayProperties GXGetDisplayProperties();
