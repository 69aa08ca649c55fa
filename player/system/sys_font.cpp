// The system text drawer: one GDI call per character into a 32x32 one-bit bitmap, whose set
// pixels are written in one grey level into screen memory or a screen-ordered buffer.
#include "player/system/sys_font.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/sjis_string.h"
#include "platform/ce/coredll.h"
#include "player/system/display.h"
#include "player/system/glyph_bitmap.h"

namespace {

constexpr char16_t kSystemFace[] = u"ＭＳ ゴシック";

std::uint16_t GreyTo565(std::uint32_t colour) {
  std::uint32_t g = colour & 0xFF;
  return static_cast<std::uint16_t>(((g >> 3) << 11) | ((g >> 2) << 5) | (g >> 3));
}

}  // namespace

CSysFont::CSysFont()
    : display{},
      font(nullptr),
      height(kDefaultHeight),
      bits(nullptr),
      bitmap(nullptr),
      dc(nullptr) {
  CreateFont();
  CreateGlyphBitmap();
  FrameBufferGetProperties(&display);
}

CSysFont::~CSysFont() {
  if (font) DeleteObject(font);
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
}

int CSysFont::CreateFont() {
  if (font) {
    DeleteObject(font);
    font = nullptr;
  }
  LOGFONTW description{};
  description.lfHeight = static_cast<LONG>(height);
  description.lfWeight = FW_NORMAL;
  description.lfCharSet = SHIFTJIS_CHARSET;
  description.lfQuality = DEFAULT_QUALITY;
  description.lfPitchAndFamily = FIXED_PITCH;
  std::copy(std::begin(kSystemFace), std::end(kSystemFace), description.lfFaceName);
  font = CreateFontIndirectW(&description);
  return font ? 1 : 0;
}

int CSysFont::CreateGlyphBitmap() {
  return ::CreateGlyphBitmap(kGlyphSide, &bitmap, &bits, &dc);
}

void CSysFont::DrawText(std::uint16_t* surface, const char* string, int x, int y,
                        std::uint32_t colour, int newHeight) {
  const int screenWidth = static_cast<int>(GetScreenWidth());
  const int screenHeight = static_cast<int>(GetScreenHeight());
  if (newHeight >= 1 && static_cast<std::uint32_t>(newHeight) != height) {
    height = static_cast<std::uint32_t>(newHeight);
    CreateFont();
  }
  if (!dc || !bitmap || !bits || !string) return;
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  const std::uint16_t pixel = GreyTo565(colour);
  // Only the glyph bitmap's pixels exist, whatever height was asked for.
  const int rows = std::min(static_cast<int>(height), static_cast<int>(kGlyphSide));
  // Screen memory is only as large as the display says; a surface is screen-sized.
  const int rowLimit =
      surface ? screenWidth : std::min(screenWidth, static_cast<int>(display.cyHeight));
  const int columnLimit =
      surface ? screenHeight : std::min(screenHeight, static_cast<int>(display.cxWidth));
  const char* p = string;
  // Characters only move right: once the pen is past the screen nothing more can show, and
  // stopping there keeps the pen (and pen plus column) from overflowing.
  while (*p != '\0' && x < screenWidth) {
    SetBkColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, OPAQUE);
    SetTextColor(dc, RGB(255, 255, 255));
    int length;
    int cellWidth;
    if (IsSjisLeadByte(static_cast<unsigned char>(p[0]))) {
      // A caption cut at a byte count may end in a lone lead byte: half a character is not drawn.
      if (p[1] == '\0') break;
      length = 2;
      cellWidth = static_cast<int>(height);
    } else {
      length = 1;
      cellWidth = static_cast<int>(height) / 2;
    }
    char character[3] = {p[0], length == 2 ? p[1] : '\0', '\0'};
    p += length;
    // Each character starts from a clear bitmap, so no part of the one before shows through.
    std::memset(bits, 0, static_cast<std::size_t>(kGlyphStride) * kGlyphSide);
    const WCHAR* wide = SjisToWideTemp(character);
    int units = 0;
    while (wide[units] != 0) ++units;
    ExtTextOutW(dc, 0, 0, 0, nullptr, wide, static_cast<UINT>(units), nullptr);
    const int columns = std::min(cellWidth, static_cast<int>(kGlyphSide));
    std::uint8_t* screen = nullptr;
    if (!surface) screen = static_cast<std::uint8_t*>(FrameBufferBeginDraw());
    if (surface || screen) {
      for (int r = 0; r < rows; ++r) {
        const int py = y + r;
        if (py < 0 || py >= columnLimit) continue;
        const std::uint8_t* row = bits + r * kGlyphStride;
        for (int c = 0; c < columns; ++c) {
          if (!((row[c >> 3] >> (7 - (c & 7))) & 1)) continue;
          const int px = x + c;
          if (px < 0 || px >= screenWidth || screenWidth - 1 - px >= rowLimit) continue;
          if (surface) {
            surface[static_cast<std::ptrdiff_t>(screenWidth - 1 - px) * screenHeight + py] = pixel;
          } else {
            std::ptrdiff_t offset =
                static_cast<std::ptrdiff_t>(screenWidth - 1 - px) * display.cbyPitch +
                static_cast<std::ptrdiff_t>(py) * display.cbxPitch;
            std::memcpy(screen + offset, &pixel, sizeof pixel);
          }
        }
      }
    }
    // Only a bracket that was opened is ended (GAPI refuses an end without a begin).
    if (screen != nullptr) FrameBufferEndDraw();
    // A height asked for can be as large as an int: the step is taken wide.
    x = static_cast<int>(std::min<long long>(static_cast<long long>(x) + cellWidth, INT_MAX));
  }
  if (oldFont) SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
}
