// Shared by the GDI stand-in's source files: the tables of live objects and device contexts,
// stock objects, and pixel access to DIB sections.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ce/device/device_context.h"

class HostFont;

// Handles are checked against these tables, so a stale or made-up handle fails the call
// instead of touching freed memory.
bool HostDcIsLive(HDC dc);
HostGdiObject* HostLiveObject(HGDIOBJ object);  // null when not a live object
HostGdiObject* HostNewGdiObject(HostGdiKind kind);
// Frees a non-stock object now, or when the last context that holds it lets go.
void HostReleaseGdiObject(HostGdiObject* object);
HDC HostNewDc(HostDcKind kind, HWND window);

HostGdiObject* HostStockObject(int index);  // null for an index that has no stock object
HostGdiObject* HostStockBitmap();           // the 1x1 bitmap of a fresh memory context
HostGdiObject* HostStockFont();

// The realised font of a font object (made on first use); null when no face can be opened.
std::shared_ptr<HostFont> HostFontOf(HostGdiObject* font);

// DIB pixels. A bitmap's pixel value for a colour: the nearest palette index for palette
// formats, else the packed colour.
std::uint32_t HostColourToPixel(const HostGdiObject* bitmap, COLORREF colour);
std::uint32_t HostGetPixel(const HostGdiObject* bitmap, int x, int y);
void HostPutPixel(HostGdiObject* bitmap, int x, int y, std::uint32_t pixel);
// Fills the rectangle, clipped to the bitmap.
void HostFillPixels(HostGdiObject* bitmap, RECT rect, std::uint32_t pixel);
// The bitmap a context draws into, or null (screen and window contexts, the stock bitmap).
HostGdiObject* HostTargetOf(HDC dc);
