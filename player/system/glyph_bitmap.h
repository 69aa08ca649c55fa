// The one-bit square bitmap that the system text drawer and the message text render each
// character into through GDI before copying its ink into RGB565 pixels.
#pragma once

#include <cstdint>

#include "platform/ce/coredll.h"

// Creates a top-down 1-bpp DIB section of side x side pixels (rows of side / 8 bytes, MSB first,
// ink = 1) and a memory device context to draw into it. Returns 1 when both exist; the caller
// owns and deletes whatever was created, also on failure.
int CreateGlyphBitmap(int side, HBITMAP* bitmap, std::uint8_t** bits, HDC* dc);
