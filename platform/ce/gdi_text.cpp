// Text output: glyphs of the selected font drawn into the selected DIB section.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/ce/coredll_gdi.h"
#include "platform/ce/device/device_context.h"
#include "platform/ce/device/font_face.h"
#include "platform/ce/device/font_lock.h"
#include "platform/ce/gdi_internal.h"

namespace {

RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

void FillClipped(HostGdiObject* target, const RECT& box, const RECT& clip, std::uint32_t pixel) {
  RECT area = Intersect(box, clip);
  if (area.left < area.right && area.top < area.bottom) HostFillPixels(target, area, pixel);
}

}  // namespace

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const int* dx) {
  std::lock_guard lock(HostFontMutex());
  if (!HostDcIsLive(dc) || (count > 0 && !text)) return FALSE;
  HostGdiObject* target = HostTargetOf(dc);
  if (!target) return TRUE;  // screen and window contexts show nothing
  RECT clip{0, 0, target->width, target->height};
  if ((options & ETO_CLIPPED) && rect) clip = Intersect(clip, *rect);
  if ((options & ETO_OPAQUE) && rect) {
    FillClipped(target, *rect, RECT{0, 0, target->width, target->height},
                HostColourToPixel(target, dc->backgroundColour));
  }
  if (count == 0) return TRUE;
  std::shared_ptr<HostFont> font = HostFontOf(dc->font);
  if (!font) return FALSE;

  // Characters and their advances (a surrogate pair is one character; its advance is the sum of
  // both units' entries in dx).
  struct Placed {
    char32_t character;
    int advance;
  };
  std::vector<Placed> characters;
  characters.reserve(count);
  int total = 0;
  for (UINT i = 0; i < count; ++i) {
    char32_t c = text[i];
    int advance = dx ? dx[i] : 0;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
      if (dx) advance += dx[i];
    }
    if (!dx) advance = font->Glyph(c).advance;
    characters.push_back(Placed{c, advance});
    total += advance;
  }

  if (dc->backgroundMode == OPAQUE) {
    RECT box{x, y, x + total, y + font->CellHeight()};
    FillClipped(target, box, clip, HostColourToPixel(target, dc->backgroundColour));
  }
  std::uint32_t ink = HostColourToPixel(target, dc->textColour);
  int baseline = y + font->Ascent();
  int pen = x;
  for (const Placed& placed : characters) {
    const HostGlyph& glyph = font->Glyph(placed.character);
    int left = pen + glyph.left;
    int top = baseline - glyph.top;
    int firstRow = std::max(0, static_cast<int>(clip.top) - top);
    int lastRow = std::min(glyph.rows, static_cast<int>(clip.bottom) - top);
    int firstColumn = std::max(0, static_cast<int>(clip.left) - left);
    int lastColumn = std::min(glyph.width, static_cast<int>(clip.right) - left);
    for (int row = firstRow; row < lastRow; ++row) {
      for (int column = firstColumn; column < lastColumn; ++column) {
        if (glyph.Bit(column, row)) HostPutPixel(target, left + column, top + row, ink);
      }
    }
    pen += placed.advance;
  }
  return TRUE;
}
