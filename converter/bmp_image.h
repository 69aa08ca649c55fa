// Whole BMP files in memory, as the CRX readers make them and the picture steps pass them on:
// a 14-byte file header ("BM", file size, 0, 0, pixel offset), a 40-byte information header
// (size 40, width, positive height, 1 plane, bits per pixel, compression 0, image size, 0, 0,
// colours used, 0), a palette of 4-byte entries (blue, green, red, 0) for 8-bit pictures, then
// the rows bottom-up (the top row of the picture last).
//
// Rows come in two layouts that the header cannot tell apart: packed (exactly width x bytes per
// pixel) and padded (rounded up to 4 bytes). Every step says which one it reads, and the parser
// is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/kernel/wintypes.h"

constexpr size_t kBmpFileHeaderSize = 14;
constexpr size_t kBmpInfoHeaderSize = 40;
constexpr size_t kBmpHeadersSize = kBmpFileHeaderSize + kBmpInfoHeaderSize;  // 54

// Largest side the picture steps accept. The game's pictures are at most 800x600 and the chip
// sheets 128x128; the limit keeps every size product far from overflow.
constexpr int32_t kBmpMaxSide = 16384;

enum class BmpRows { kPacked, kPadded };

struct BmpView {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;       // 8, 24 or 32
  size_t stride = 0;              // bytes from one row to the next in memory
  const BYTE* palette = nullptr;  // 8-bit pictures: 4 bytes an entry
  uint32_t paletteEntries = 0;    // entries present in the file (colours used, 256 when 0)
  const BYTE* pixels = nullptr;   // the bottom row

  // Row `y` counted from the top of the picture.
  const BYTE* TopRow(int32_t y) const {
    return pixels + static_cast<size_t>(height - 1 - y) * stride;
  }
};

inline size_t BmpStride(int32_t width, int32_t bitsPerPixel, BmpRows rows) {
  size_t packed = static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel / 8);
  return rows == BmpRows::kPadded ? (packed + 3) & ~static_cast<size_t>(3) : packed;
}

// Checks a BMP file of `size` bytes and describes it. Fails for anything the steps cannot read
// safely: a short or foreign header, a size of 0 or above kBmpMaxSide, a depth other than 8, 24
// or 32, compression, a palette or pixel area that does not lie inside the file.
bool ParseBmp(const BYTE* data, size_t size, BmpRows rows, BmpView* view);

// A new BMP file of the given size and depth (24 or 32, no palette) with zeroed rows in the given
// layout; `stride` receives the row step. The pixels start at offset 54.
std::vector<BYTE> MakeBmp(int32_t width, int32_t height, int32_t bitsPerPixel, BmpRows rows,
                          size_t* stride);

// Little-endian fields of the headers the converter reads and writes.
namespace le {
inline uint32_t Read32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t Read16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void Write32(BYTE* p, uint32_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}
inline void Write16(BYTE* p, uint16_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
}  // namespace le
