/*
 * Checks BMP bytes and describes them as a view, and builds blank BMP files with the same row step
 * calculation. ParseBmp copies no pixels or palette: the view points into the caller's buffer,
 * which must outlive it.
 */
#include "converter/bmp_image.h"

#include <cstring>

namespace {

constexpr uint32_t kPaletteEntryBytes = 4;
constexpr uint32_t kMaxPaletteEntries = 256;

}  // namespace

bool ParseBmp(const BYTE* data, size_t size, BmpRows rows, BmpView* view) {
  if (data == nullptr || size < kBmpHeadersSize || data[0] != 'B' || data[1] != 'M') return false;
  const BYTE* info = data + kBmpFileHeaderSize;
  uint32_t infoSize = le::Read32(info);
  int32_t width = static_cast<int32_t>(le::Read32(info + 4));
  int32_t height = static_cast<int32_t>(le::Read32(info + 8));
  int32_t bits = le::Read16(info + 14);
  uint32_t compression = le::Read32(info + 16);
  uint32_t coloursUsed = le::Read32(info + 32);
  uint32_t pixelOffset = le::Read32(data + 10);
  if (infoSize < kBmpInfoHeaderSize || compression != 0) return false;
  // Refuses top-down pictures too, whose height is negative. A positive width also keeps the
  // stride used as a divisor below from being 0.
  if (width <= 0 || height <= 0 || width > kBmpMaxSide || height > kBmpMaxSide) return false;
  if (bits != 8 && bits != 24 && bits != 32) return false;
  // Filled locally, so a failed parse leaves *view untouched.
  BmpView v;
  v.width = width;
  v.height = height;
  v.bitsPerPixel = bits;
  v.stride = BmpStride(width, bits, rows);
  if (bits == 8) {
    uint32_t entries = coloursUsed == 0 ? kMaxPaletteEntries : coloursUsed;
    if (entries > kMaxPaletteEntries) return false;
    size_t paletteStart = kBmpFileHeaderSize + infoSize;
    // Dividing the remaining bytes avoids an overflowing product. The palette must also end before
    // the pixels: 256 entries after a 40-byte header end at 54 + 1024 = 1078.
    if (paletteStart > size || (size - paletteStart) / kPaletteEntryBytes < entries ||
        paletteStart + entries * kPaletteEntryBytes > pixelOffset) {
      return false;
    }
    v.palette = data + paletteStart;
    v.paletteEntries = entries;
  }
  if (pixelOffset < kBmpHeadersSize || pixelOffset > size) return false;
  // Ten packed rows of 100 pixels at 24 bits need 3000 bytes after pixelOffset.
  if ((size - pixelOffset) / v.stride < static_cast<size_t>(height)) return false;
  v.pixels = data + pixelOffset;
  *view = v;
  return true;
}

std::vector<BYTE> MakeBmp(int32_t width, int32_t height, int32_t bitsPerPixel, BmpRows rows,
                          size_t* stride) {
  size_t rowBytes = BmpStride(width, bitsPerPixel, rows);
  size_t imageSize = rowBytes * static_cast<size_t>(height);
  // The zero fill also supplies the header fields not written below, such as compression and
  // colours used.
  std::vector<BYTE> bmp(kBmpHeadersSize + imageSize, 0);
  BYTE* p = bmp.data();
  p[0] = 'B';
  p[1] = 'M';
  le::Write32(p + 2, static_cast<uint32_t>(bmp.size()));
  le::Write32(p + 10, static_cast<uint32_t>(kBmpHeadersSize));
  BYTE* info = p + kBmpFileHeaderSize;
  le::Write32(info, static_cast<uint32_t>(kBmpInfoHeaderSize));
  le::Write32(info + 4, static_cast<uint32_t>(width));
  le::Write32(info + 8, static_cast<uint32_t>(height));
  le::Write16(info + 12, 1);
  le::Write16(info + 14, static_cast<uint16_t>(bitsPerPixel));
  le::Write32(info + 20, static_cast<uint32_t>(imageSize));
  if (stride != nullptr) *stride = rowBytes;
  return bmp;
}
