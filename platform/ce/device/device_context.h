// The host's device contexts and GDI objects.
// A device context is a small record of drawing state. Only memory contexts with a DIB section
// selected have pixels; screen and window contexts keep their state but draw nothing, because
// the device's picture is written straight into screen memory by the program itself.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ce/coredll_gdi.h"

class HostFont;  // a realised font face at one size (device/font_face.h)

enum class HostDcKind { kScreen, kWindow, kMemory };

enum class HostGdiKind { kFont, kBitmap, kBrush };

// A font, bitmap or brush. Stock objects are never freed.
struct HostGdiObject {
  HostGdiKind kind = HostGdiKind::kBrush;
  bool stock = false;
  int selectedCount = 0;       // device contexts that hold it
  bool deletePending = false;  // deleted while selected: freed when the last context lets go

  // kFont
  LOGFONTW logFont{};
  std::shared_ptr<HostFont> font;

  // kBitmap: a DIB section. Rows are top-down in memory whatever the header's sign said, except
  // that a bottom-up header keeps its rows bottom-up (row 0 of the picture is the last in memory).
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  int stride = 0;  // bytes per row, a multiple of 4
  bool bottomUp = false;
  std::uint8_t* bits = nullptr;
  RGBQUAD palette[256]{};
  int paletteSize = 0;
  std::uint32_t masks[3]{};  // 16/32 bpp with BI_BITFIELDS; 16 bpp default 5-5-5

  // kBrush
  COLORREF colour = 0;
  bool nullBrush = false;

  ~HostGdiObject();
};

struct HostDeviceContext {
  HostDcKind kind = HostDcKind::kMemory;
  HWND window = nullptr;     // the window a window context belongs to
  HFONT font = nullptr;      // never null: the stock system font when nothing else is selected
  HBITMAP bitmap = nullptr;  // memory contexts: a 1x1 stock bitmap until a DIB is selected
  HBRUSH brush = nullptr;
  COLORREF backgroundColour = 0x00FFFFFF;
  COLORREF textColour = 0x00000000;
  int backgroundMode = OPAQUE;
};

// For the window layer: a context that draws into (or rather, for) one window. BeginPaint and
// GetDC(window) hand these out; EndPaint and ReleaseDC give them back.
HostDeviceContext* HostCreateWindowDc(HWND window);
void HostDestroyDc(HostDeviceContext* dc);

// Number of live device contexts and GDI objects (not counting stock objects); tests use these
// to find leaks.
int HostLiveDcCount();
int HostLiveGdiObjectCount();
