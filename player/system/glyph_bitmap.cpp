/*
 * Builds the header and a two-entry colour table in one stack block, because GDI reads the palette
 * directly behind the header.
 */
#include "player/system/glyph_bitmap.h"

int CreateGlyphBitmap(int side, HBITMAP* bitmap, std::uint8_t** bits, HDC* dc) {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = side;
  info.header.biHeight = -side;  // top-down
  info.header.biPlanes = 1;
  info.header.biBitCount = 1;
  info.header.biCompression = BI_RGB;
  // DIB rows are padded to four bytes, so this matches the real size for multiples of 32: side 32
  // gives 4 * 32 = 128.
  info.header.biSizeImage = static_cast<DWORD>(side / 8 * side);
  info.colours[1] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
  void* pixels = nullptr;
  *bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                             &pixels, nullptr, 0);
  *bits = static_cast<std::uint8_t*>(pixels);
  *dc = CreateCompatibleDC(nullptr);
  return *bitmap && *dc ? 1 : 0;
}
