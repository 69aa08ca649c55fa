// The system text drawer: short Shift-JIS texts in the fixed-pitch system font, written in one
// grey level straight into screen memory or into a screen-sized buffer in screen-memory order.
// Every character goes through GDI into a small one-bit bitmap; only its set pixels are written,
// so the text has no background.
#pragma once

#include <cstdint>

#include "platform/ce/coredll_gdi.h"
#include "player/system/frame_buffer.h"

class CSysFont {
 public:
  static constexpr int kDefaultHeight = 12;
  static constexpr int kGlyphSide = 32;   // glyph bitmap width and height
  static constexpr int kGlyphStride = 4;  // bytes per glyph bitmap row

  CSysFont();
  ~CSysFont();
  CSysFont(const CSysFont&) = delete;
  CSysFont& operator=(const CSysFont&) = delete;

  int CreateFont();
  int CreateGlyphBitmap();

  // Draws text with its top-left corner at landscape pixel (x, y). surface: a screen-sized RGB565
  // buffer in screen-memory order (W rows of H pixels), or null for screen memory itself. Only
  // the low byte of colour is used, as a grey level. A height of 1 or more that differs from the
  // current one recreates the font; any other height keeps it.
  void DrawText(std::uint16_t* surface, const char* string, int x, int y, std::uint32_t colour,
                int newHeight);

  std::uint32_t GetHeight() const { return height; }

 private:
  GXDisplayProperties display;
  HFONT font;
  std::uint32_t height;
  std::uint8_t* bits;
  HBITMAP bitmap;
  HDC dc;
};
