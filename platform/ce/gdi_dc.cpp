// Device contexts, their drawing state, and creating and deleting GDI objects.
#include <mutex>

#include "platform/ce/coredll_gdi.h"
#include "platform/ce/device/device_context.h"
#include "platform/ce/device/font_face.h"
#include "platform/ce/device/font_lock.h"
#include "platform/ce/gdi_internal.h"

HDC GetDC(HWND window) { return HostCreateWindowDc(window); }

int ReleaseDC(HWND window, HDC dc) {
  if (!HostDcIsLive(dc) || dc->kind == HostDcKind::kMemory) return 0;
  HostDestroyDc(dc);
  return 1;
}

HDC CreateCompatibleDC(HDC dc) {
  if (dc && !HostDcIsLive(dc)) return nullptr;
  return HostNewDc(HostDcKind::kMemory, nullptr);
}

BOOL DeleteDC(HDC dc) {
  if (!HostDcIsLive(dc)) return FALSE;
  HostDestroyDc(dc);
  return TRUE;
}

namespace {

// Sets one of a context's colours (the reserved top byte dropped) and returns the one before.
COLORREF ReplaceColour(HDC dc, COLORREF HostDeviceContext::*slot, COLORREF colour) {
  std::lock_guard lock(HostFontMutex());
  if (!HostDcIsLive(dc)) return CLR_INVALID;
  COLORREF previous = dc->*slot;
  dc->*slot = colour & 0x00FFFFFF;
  return previous;
}

}  // namespace

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  return ReplaceColour(dc, &HostDeviceContext::backgroundColour, colour);
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  return ReplaceColour(dc, &HostDeviceContext::textColour, colour);
}

int SetBkMode(HDC dc, int mode) {
  std::lock_guard lock(HostFontMutex());
  if (!HostDcIsLive(dc) || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int previous = dc->backgroundMode;
  dc->backgroundMode = mode;
  return previous;
}

HGDIOBJ GetStockObject(int index) { return HostStockObject(index); }

BOOL DeleteObject(HGDIOBJ handle) {
  std::lock_guard lock(HostFontMutex());
  HostGdiObject* object = HostLiveObject(handle);
  if (!object) return FALSE;
  HostReleaseGdiObject(object);  // stock objects stay
  return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  HostGdiObject* brush = HostNewGdiObject(HostGdiKind::kBrush);
  brush->colour = colour & 0x00FFFFFF;
  return brush;
}

HFONT CreateFontIndirectW(const LOGFONTW* logFont) {
  if (!logFont) return nullptr;
  // The face is looked up when the font is first measured or drawn: the first lookup loads the
  // host's whole font configuration, which would cost more than everything else the player does
  // before its first frame. A face the host lacks then falls back to the system face of its
  // character set, as GDI's does, so creating the font cannot fail for want of the face.
  LOGFONTW description = *logFont;
  description.lfFaceName[LF_FACESIZE - 1] = 0;
  HostGdiObject* font = HostNewGdiObject(HostGdiKind::kFont);
  font->logFont = description;
  return font;
}
