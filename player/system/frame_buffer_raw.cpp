// The raw back end of the frame-buffer interface: the display driver's GETRAWFRAMEBUFFER escape.
#include <cstdint>

#include "platform/ce/coredll.h"
#include "player/system/frame_buffer.h"

namespace {
// The driver's record as of the last FrameBufferGetProperties, and the portrait view's origin.
RawFrameBufferInfo g_raw{};
void* g_framePointer = nullptr;
}  // namespace

GXDisplayProperties* FrameBufferGetProperties(GXDisplayProperties* properties) {
  HDC screen = GetDC(nullptr);
  RawFrameBufferInfo raw{};
  if (ExtEscape(screen, GETRAWFRAMEBUFFER, 0, nullptr, static_cast<int>(sizeof raw),
                reinterpret_cast<LPSTR>(&raw)) <= 0) {
    raw = RawFrameBufferInfo{};
  }
  ReleaseDC(nullptr, screen);
  g_raw = raw;
  properties->cBPP = raw.wBPP;
  properties->ffFormat = raw.wFormat;
  if (raw.cxPixels <= raw.cyPixels) {
    properties->cxWidth = static_cast<DWORD>(raw.cxPixels);
    properties->cyHeight = static_cast<DWORD>(raw.cyPixels);
    properties->cbxPitch = raw.cxStride;
    properties->cbyPitch = raw.cyStride;
    g_framePointer = raw.pFramePointer;
  } else {
    // A landscape panel read as a portrait view: row 0 is the panel's right-most column.
    properties->cxWidth = static_cast<DWORD>(raw.cyPixels);
    properties->cyHeight = static_cast<DWORD>(raw.cxPixels);
    properties->cbxPitch = raw.cyStride;
    properties->cbyPitch = -raw.cxStride;
    g_framePointer = static_cast<std::uint8_t*>(raw.pFramePointer) +
                     static_cast<std::ptrdiff_t>(raw.cxPixels - 1) * raw.cxStride;
  }
  return properties;
}

void* FrameBufferBeginDraw() { return g_framePointer; }

int FrameBufferEndDraw() { return 1; }

bool FrameBufferPointerLasts() { return true; }
