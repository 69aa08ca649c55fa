// Text output: glyphs of the selected font drawn into the selected DIB section.
#include <algorithm>
#include <climits>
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

LONG Cut(long long value) {
  return static_cast<LONG>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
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
  // Positions are worked out wide: a pen far out, or many wide advances, must not overflow.
  long long total = 0;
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
    RECT box{x, y, Cut(x + total), Cut(static_cast<long long>(y) + font->CellHeight())};
    FillClipped(target, box, clip, HostColourToPixel(target, dc->backgroundColour));
  }
  std::uint32_t ink = HostColourToPixel(target, dc->textColour);
  const long long baseline = static_cast<long long>(y) + font->Ascent();
  long long pen = x;
  for (const Placed& placed : characters) {
    const HostGlyph& glyph = font->Glyph(placed.character);
    const long long left = pen + glyph.left;
    const long long top = baseline - glyph.top;
    // Inside the clip, so inside the bitmap: the pixel positions below fit in an int.
    const long long firstRow = std::max(0LL, clip.top - top);
    const long long lastRow = std::min<long long>(glyph.rows, clip.bottom - top);
    const long long firstColumn = std::max(0LL, clip.left - left);
    const long long lastColumn = std::min<long long>(glyph.width, clip.right - left);
    for (long long row = firstRow; row < lastRow; ++row) {
      for (long long column = firstColumn; column < lastColumn; ++column) {
        if (glyph.Bit(static_cast<int>(column), static_cast<int>(row))) {
          HostPutPixel(target, static_cast<int>(left + column), static_cast<int>(top + row), ink);
        }
      }
    }
    pen += placed.advance;
  }
  return TRUE;
}
