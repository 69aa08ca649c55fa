// DIB sections and the raster calls on them: pixel access, rectangle fills and block copies.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ce/coredll_gdi.h"
#include "platform/ce/device/device_context.h"
#include "platform/ce/device/font_lock.h"
#include "platform/ce/gdi_internal.h"

namespace {

// Bounds both sides of a DIB section. At 32 bits the largest row is 65536 bytes and the largest
// bitmap 1 GiB, so the stride fits an int.
constexpr LONG kLargestSide = 16384;
constexpr std::uint32_t kMask555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr std::uint32_t kMask888[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};

int LowestBit(std::uint32_t mask) {
  int shift = 0;
  // The test for a zero mask ends the loop when no bit is set; such a mask gives 0. For 0x7C00 the
  // result is 10.
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

int BitCount(std::uint32_t mask) {
  int count = 0;
  // Each round clears the lowest set bit, so the loop runs once per set bit: 5 times for 0x7C00.
  for (; mask; mask &= mask - 1) ++count;
  return count;
}

// One 8-bit channel scaled into a mask's field.
std::uint32_t PackChannel(unsigned value, std::uint32_t mask) {
  int bits = BitCount(mask);
  if (bits == 0) return 0;
  // Narrow fields keep the channel's top bits and wide ones are padded with zeros below. For value
  // 200 and mask 0xF800 the field has 5 bits: 200 >> 3 is 25, and 25 << 11 gives 0xC800.
  std::uint32_t field = bits >= 8 ? (value << (bits - 8)) : (value >> (8 - bits));
  return (field << LowestBit(mask)) & mask;
}

// The rectangle of `width` x `height` pixels at (x, y), worked out wide and cut to what a RECT
// holds: callers' positions and sizes may be anything, and the fills clip it to the bitmap.
RECT WideRect(int x, int y, int width, int height) {
  // The sum is made in 64 bits and then cut, so a position near the largest int plus a width
  // cannot wrap to a negative edge. A negative size gives a right or bottom edge before the left
  // or top one, which HostFillPixels treats as empty.
  const auto cut = [](long long v) {
    return static_cast<LONG>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
  };
  return RECT{x, y, cut(static_cast<long long>(x) + width),
              cut(static_cast<long long>(y) + height)};
}

// The offsets [first, last) of a copy of `length` pixels from `from` to `to` that land inside
// both a source of `fromSize` and a target of `toSize` pixels.
void CopySpan(int length, int from, int fromSize, int to, int toSize, int* first, int* last) {
  // The start skips pixels before either edge and the end stops at whichever side runs out first.
  // With length 10, from -2 of 5 and to 3 of 6, begin is 2 and end is min(10, 7, 3) = 3, so one
  // pixel is copied, from source 0 to target 5.
  const long long begin =
      std::max({0LL, -static_cast<long long>(from), -static_cast<long long>(to)});
  const long long end =
      std::min({static_cast<long long>(length), static_cast<long long>(fromSize) - from,
                static_cast<long long>(toSize) - to});
  // Without overlap both offsets become 0, so the caller's loop does not run.
  if (end <= begin) {
    *first = *last = 0;
    return;
  }
  *first = static_cast<int>(begin);
  *last = static_cast<int>(end);
}

std::uint8_t* RowOf(const HostGdiObject* bitmap, int y) {
  // Bottom-up bitmaps store the last picture row first: at height 4, y 0 is stored row 3. There is
  // no range check here, so y must already be inside the bitmap.
  int row = bitmap->bottomUp ? bitmap->height - 1 - y : y;
  return bitmap->bits + static_cast<std::ptrdiff_t>(row) * bitmap->stride;
}

}  // namespace

std::uint32_t HostColourToPixel(const HostGdiObject* bitmap, COLORREF colour) {
  unsigned r = GetRValue(colour);
  unsigned g = GetGValue(colour);
  unsigned b = GetBValue(colour);
  switch (bitmap->bitsPerPixel) {
    case 1:
    case 4:
    case 8: {
      // The nearest palette entry, as GDI maps a colour into a palette bitmap.
      std::uint32_t best = 0;
      // A negative distance marks that no entry has been tried yet, so the first one is always
      // taken. An empty palette leaves index 0 as the answer.
      long bestDistance = -1;
      for (int i = 0; i < bitmap->paletteSize; ++i) {
        const RGBQUAD& entry = bitmap->palette[i];
        long dr = static_cast<long>(entry.rgbRed) - r;
        long dg = static_cast<long>(entry.rgbGreen) - g;
        long db = static_cast<long>(entry.rgbBlue) - b;
        long distance = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index when several entries are equally near.
        if (bestDistance < 0 || distance < bestDistance) {
          bestDistance = distance;
          best = static_cast<std::uint32_t>(i);
        }
      }
      return best;
    }
    case 16:
    case 32:
      return PackChannel(r, bitmap->masks[0]) | PackChannel(g, bitmap->masks[1]) |
             PackChannel(b, bitmap->masks[2]);
    case 24:
      // The value is 0xRRGGBB, with red and blue swapped against a COLORREF; HostPutPixel then
      // stores its low byte, blue, first.
      return (r << 16) | (g << 8) | b;
    default:
      return 0;
  }
}

std::uint32_t HostGetPixel(const HostGdiObject* bitmap, int x, int y) {
  // Outside the bitmap the answer is 0, which is also a valid pixel value, so callers that must
  // tell the two apart check the range themselves.
  if (x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) return 0;
  const std::uint8_t* row = RowOf(bitmap, y);
  switch (bitmap->bitsPerPixel) {
    case 1:
      // The leftmost pixel is the byte's highest bit: x 10 reads bit 5 of byte 1.
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      // Even columns sit in the high half of the byte, odd ones in the low half.
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    case 8:
      return row[x];
    case 16:
      return static_cast<std::uint32_t>(row[x * 2] | (row[x * 2 + 1] << 8));
    case 24:
      return static_cast<std::uint32_t>(row[x * 3] | (row[x * 3 + 1] << 8) |
                                        (row[x * 3 + 2] << 16));
    case 32:
      return static_cast<std::uint32_t>(row[x * 4] | (row[x * 4 + 1] << 8) |
                                        (row[x * 4 + 2] << 16)) |
             (static_cast<std::uint32_t>(row[x * 4 + 3]) << 24);
    default:
      return 0;
  }
}

void HostPutPixel(HostGdiObject* bitmap, int x, int y, std::uint32_t pixel) {
  // Writes outside the bitmap are dropped silently, so callers may pass positions that are not
  // clipped.
  if (x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) return;
  std::uint8_t* row = RowOf(bitmap, y);
  switch (bitmap->bitsPerPixel) {
    case 1: {
      // Only this pixel's bit changes; the other seven in the byte belong to its neighbours and
      // must survive.
      std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      if (pixel & 1) {
        row[x >> 3] |= bit;
      } else {
        row[x >> 3] &= static_cast<std::uint8_t>(~bit);
      }
      break;
    }
    case 4: {
      // The shift matches the one in HostGetPixel. The old half byte is cleared before the new one
      // is merged, and pixel bits above the low four are ignored.
      int shift = (x & 1) ? 0 : 4;
      row[x >> 1] =
          static_cast<std::uint8_t>((row[x >> 1] & ~(15 << shift)) | ((pixel & 15) << shift));
      break;
    }
    case 8:
      row[x] = static_cast<std::uint8_t>(pixel);
      break;
    case 16:
      row[x * 2] = static_cast<std::uint8_t>(pixel);
      row[x * 2 + 1] = static_cast<std::uint8_t>(pixel >> 8);
      break;
    case 24:
      row[x * 3] = static_cast<std::uint8_t>(pixel);
      row[x * 3 + 1] = static_cast<std::uint8_t>(pixel >> 8);
      row[x * 3 + 2] = static_cast<std::uint8_t>(pixel >> 16);
      break;
    case 32:
      row[x * 4] = static_cast<std::uint8_t>(pixel);
      row[x * 4 + 1] = static_cast<std::uint8_t>(pixel >> 8);
      row[x * 4 + 2] = static_cast<std::uint8_t>(pixel >> 16);
      row[x * 4 + 3] = static_cast<std::uint8_t>(pixel >> 24);
      break;
    default:
      break;
  }
}

void HostFillPixels(HostGdiObject* bitmap, RECT rect, std::uint32_t pixel) {
  LONG left = std::max<LONG>(rect.left, 0);
  LONG top = std::max<LONG>(rect.top, 0);
  LONG right = std::min<LONG>(rect.right, bitmap->width);
  LONG bottom = std::min<LONG>(rect.bottom, bitmap->height);
  // The right and bottom edges are exclusive. This also catches inverted rectangles and those
  // wholly outside the bitmap, which the byte count below relies on being gone.
  if (left >= right || top >= bottom) return;
  // When both clipped edges fall on byte borders, whole bytes can be set: columns 8 to 24 are 2
  // bytes from offset 1. Other edges take the pixel loop, which leaves neighbouring bits alone.
  if (bitmap->bitsPerPixel == 1 && (left & 7) == 0 && (right & 7) == 0) {
    std::uint8_t fill = (pixel & 1) ? 0xFF : 0x00;
    for (LONG y = top; y < bottom; ++y) {
      std::memset(RowOf(bitmap, y) + left / 8, fill, static_cast<std::size_t>(right - left) / 8);
    }
    return;
  }
  for (LONG y = top; y < bottom; ++y) {
    for (LONG x = left; x < right; ++x) HostPutPixel(bitmap, x, y, pixel);
  }
}

HostGdiObject* HostTargetOf(HDC dc) {
  if (!HostDcIsLive(dc) || dc->kind != HostDcKind::kMemory) return nullptr;
  HostGdiObject* bitmap = dc->bitmap;
  // The stock bitmap of a fresh memory context is not a target, so drawing before a DIB section is
  // selected changes no pixels. Callers must expect null even for a live context.
  if (!bitmap || bitmap->stock || !bitmap->bits) return nullptr;
  return bitmap;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
  // Cleared before the checks, so every failure leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  if (!info || usage != DIB_RGB_COLORS || section) return nullptr;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1) return nullptr;
  long long width = header.biWidth;
  // A negative height marks a top-down bitmap. It is widened before the sign is flipped because
  // the smallest 32-bit value has no positive counterpart.
  long long height =
      header.biHeight < 0 ? -static_cast<long long>(header.biHeight) : header.biHeight;
  if (width <= 0 || width > kLargestSide || height <= 0 || height > kLargestSide) return nullptr;
  int depth = header.biBitCount;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
    return nullptr;
  }
  const auto* tableBytes = reinterpret_cast<const std::uint8_t*>(info) + header.biSize;
  std::uint32_t masks[3];
  if (header.biCompression == BI_BITFIELDS) {
    if (depth != 16 && depth != 32) return nullptr;
    // The three masks follow the header.
    for (int i = 0; i < 3; ++i) std::memcpy(&masks[i], tableBytes + 4 * i, 4);
    if (!masks[0] || !masks[1] || !masks[2]) return nullptr;
  } else if (header.biCompression == BI_RGB) {
    // Palette and 24-bit bitmaps also receive the 888 masks, though their pixels are not packed
    // with them. Bitmaps of the same such depth therefore always pass the mask comparison in
    // BitBlt.
    const std::uint32_t* defaults = depth == 16 ? kMask555 : kMask888;
    std::copy(defaults, defaults + 3, masks);
  } else {
    return nullptr;
  }
  // Rows are padded to whole 32-bit words: 3 pixels at 16 bits are 48 bits, which round up to 64,
  // a stride of 8 bytes.
  int stride = static_cast<int>(((width * depth + 31) / 32) * 4);
  std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  // The pixels start as zero. They are allocated before the GDI object is made, so running out of
  // memory here leaves no half-built object.
  auto* pixels = static_cast<std::uint8_t*>(std::calloc(size, 1));
  if (!pixels) return nullptr;
  HostGdiObject* bitmap = HostNewGdiObject(HostGdiKind::kBitmap);
  bitmap->width = static_cast<int>(width);
  bitmap->height = static_cast<int>(height);
  bitmap->bitsPerPixel = depth;
  bitmap->stride = stride;
  bitmap->bottomUp = header.biHeight > 0;
  bitmap->bits = pixels;
  std::copy(masks, masks + 3, bitmap->masks);
  if (depth <= 8) {
    int entries = 1 << depth;
    // A count of zero, or one not below the depth's full size, means the full table: 16 entries at
    // 4 bits, while a count of 10 gives 10. The caller's table must hold that many 4-byte entries.
    if (header.biClrUsed > 0 && header.biClrUsed < static_cast<DWORD>(entries)) {
      entries = static_cast<int>(header.biClrUsed);
    }
    bitmap->paletteSize = entries;
    for (int i = 0; i < entries; ++i) {
      const std::uint8_t* entry = tableBytes + 4 * i;
      // The stored order is blue, green, red. The fourth byte is forced to 0 so that BitBlt's byte
      // comparison of palettes depends on the colours alone.
      bitmap->palette[i] = RGBQUAD{entry[0], entry[1], entry[2], 0};
    }
  }
  // The caller shares this memory with the drawing calls, so writes through the pointer show up
  // without any further call.
  if (bits) *bits = pixels;
  return bitmap;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  // DeleteObject takes the same mutex, so the brush cannot be deleted through it in the middle of
  // a fill.
  std::lock_guard lock(HostFontMutex());
  HostGdiObject* object = HostLiveObject(brush);
  if (!HostDcIsLive(dc) || !rect || !object || object->kind != HostGdiKind::kBrush) return 0;
  HostGdiObject* target = HostTargetOf(dc);
  // A live context without a target, or a null brush, draws nothing but still counts as success.
  if (target && !object->nullBrush) {
    HostFillPixels(target, *rect, HostColourToPixel(target, object->colour));
  }
  return 1;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
  std::lock_guard lock(HostFontMutex());
  if (!HostDcIsLive(dest)) return FALSE;
  HostGdiObject* target = HostTargetOf(dest);
  // These two operations need no source, so they are handled before the source handle is checked
  // and it may be null.
  if (rop == BLACKNESS || rop == WHITENESS) {
    if (target) {
      COLORREF colour = rop == BLACKNESS ? 0x000000 : 0xFFFFFF;
      HostFillPixels(target, WideRect(x, y, width, height), HostColourToPixel(target, colour));
    }
    return TRUE;
  }
  if (rop != SRCCOPY || !HostDcIsLive(source)) return FALSE;
  HostGdiObject* from = HostTargetOf(source);
  if (!target || !from) return TRUE;  // nothing visible either way
  // With equal formats the raw pixel value can be copied as it is. Depth alone is not enough:
  // 16-bit bitmaps may have different masks, and equal palette indexes may stand for different
  // colours.
  bool sameFormat =
      from->bitsPerPixel == target->bitsPerPixel &&
      std::equal(from->masks, from->masks + 3, target->masks) &&
      (from->bitsPerPixel > 8 ||
       (from->paletteSize == target->paletteSize &&
        std::memcmp(from->palette, target->palette, sizeof(RGBQUAD) * from->paletteSize) == 0));
  // Only the rows and columns inside both bitmaps are visited: a huge size or a far position
  // costs nothing and cannot overflow.
  int firstRow, lastRow, firstColumn, lastColumn;
  CopySpan(height, sourceY, from->height, y, target->height, &firstRow, &lastRow);
  CopySpan(width, sourceX, from->width, x, target->width, &firstColumn, &lastColumn);
  for (int row = firstRow; row < lastRow; ++row) {
    int sy = sourceY + row;
    int dy = y + row;
    for (int column = firstColumn; column < lastColumn; ++column) {
      int sx = sourceX + column;
      int dx = x + column;
      std::uint32_t pixel = HostGetPixel(from, sx, sy);
      if (!sameFormat) {
        COLORREF colour;
        if (from->bitsPerPixel <= 8) {
          // An index can exceed a shortened palette, so it is wrapped: pixel 200 with 16 entries
          // uses entry 8. The lower limit of 1 avoids a division by zero.
          const RGBQUAD& entry = from->palette[pixel % std::max(from->paletteSize, 1)];
          colour = RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
        } else if (from->bitsPerPixel == 24) {
          colour = RGB(pixel >> 16, pixel >> 8, pixel);
        } else {
          auto channel = [&](int i) {
            int bits = BitCount(from->masks[i]);
            unsigned v = (pixel & from->masks[i]) >> LowestBit(from->masks[i]);
            if (bits >= 8) return v >> (bits - 8);
            // The field's top bits are repeated below it so that full intensity stays full: 5-bit
            // 31 becomes 248 | 7 = 255, and 25 becomes 200 | 6 = 206. Under 4 bits the right shift
            // count would be negative, so those fields are only shifted up.
            if (bits >= 4) return (v << (8 - bits)) | (v >> (2 * bits - 8));
            return v << (8 - bits);
          };
          colour = RGB(channel(0), channel(1), channel(2));
        }
        // For a palette target this searches the whole palette for each pixel, which makes such
        // conversions much slower than copies in one format.
        pixel = HostColourToPixel(target, colour);
      }
      HostPutPixel(target, dx, dy, pixel);
    }
  }
  return TRUE;
}
