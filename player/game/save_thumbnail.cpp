/*
 * Makes, checks and unpacks the small picture stored in a save. MakeSaveThumbnail scales the back
 * buffer down into a BMP image, CheckSaveThumbnail tests such an image inside a loaded file and
 * notes where its rows lie, and DecodeSaveThumbnail copies those rows out. The decoder does no
 * bounds checks of its own, so it must be given a view that the check has filled, while the file's
 * bytes are still in memory.
 */
#include "player/game/save_thumbnail.h"

#include <bit>
#include <cstring>

#include "platform/kernel/heap.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/image.h"
#include "player/system/display.h"

namespace {

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBitsPerPixel = 16;

std::uint32_t Le32(const std::uint8_t* p) {
  // Only the top byte needs the cast: the lower three fit a signed int after their shifts, the top
  // one may not.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

}  // namespace

std::uint8_t* MakeSaveThumbnail(const CBackBuffer* backBuffer, std::uint32_t* size) {
  if (backBuffer == nullptr || backBuffer->GetBits() == nullptr) return nullptr;
  // Multiplied before dividing, since 640 / 800 alone would be 0: 160 * 640 / 800 = 128, and 120 *
  // 480 / 600 = 96.
  const std::uint32_t w = kThumbnailVirtualWidth * GetScreenWidth() / GetVirtualWidth();
  const std::uint32_t h = kThumbnailVirtualHeight * GetScreenHeight() / GetVirtualHeight();
  return MakeBmpThumbnail(backBuffer->GetBits(), backBuffer->GetWidth(), backBuffer->GetHeight(), w,
                          h, size);
}

ThumbnailFailure CheckSaveThumbnail(const std::uint8_t* file, std::uint32_t size,
                                    std::uint32_t offset, SaveThumbnailView* view) {
  // The offset is compared before the subtraction, because size - offset is unsigned and would
  // wrap to a huge number.
  if (file == nullptr || offset > size || size - offset < kBmpHeaderSize) {
    return ThumbnailFailure::kOffsetOutside;
  }
  const std::uint8_t* bmp = file + offset;
  const std::uint8_t* info = bmp + 14;
  if (bmp[0] != 'B' || bmp[1] != 'M' || Le32(info) != kInfoHeaderSize || Le16(info + 12) != 1 ||
      Le16(info + 14) != kBitsPerPixel || Le32(info + 16) != 0) {
    return ThumbnailFailure::kBadHeader;
  }
  // Read as unsigned, so a height of -96 becomes 4294967200 and fails the upper limit together
  // with the oversized ones.
  const std::uint32_t width = Le32(info + 4), height = Le32(info + 8);
  // Height is signed in a BMP; a negative (top-down) one is not what a save holds.
  if (width == 0 || height == 0 || width > kThumbnailVirtualWidth ||
      height > kThumbnailVirtualHeight) {
    return ThumbnailFailure::kBadSize;
  }
  const std::uint32_t pixels = Le32(bmp + 10);
  const std::uint64_t bytes = static_cast<std::uint64_t>(width) * height * 2;
  // Each test makes the next subtraction possible without wrapping. A 128x96 picture needs 24576
  // bytes, so with its pixels at 54 at least 24630 bytes must remain from the offset on.
  if (pixels < kBmpHeaderSize || pixels > size - offset || bytes > size - offset - pixels) {
    return ThumbnailFailure::kPixelsOutside;
  }
  if (view != nullptr) {
    view->width = width;
    view->height = height;
    view->rows = bmp + pixels;
  }
  return ThumbnailFailure::kNone;
}

std::uint16_t* DecodeSaveThumbnail(const SaveThumbnailView& view) {
  if (view.rows == nullptr || view.width == 0 || view.height == 0) return nullptr;
  auto* out = static_cast<std::uint16_t*>(
      LocalAlloc(LMEM_FIXED, static_cast<std::size_t>(view.width) * view.height * 2));
  if (out == nullptr) return nullptr;
  for (std::uint32_t y = 0; y < view.height; ++y) {
    // Turns the rows over: output row 0 comes from the last file row, which for 128x96 starts at
    // 95 * 256 = 24320.
    const std::uint8_t* from =
        view.rows + static_cast<std::size_t>(view.height - 1 - y) * view.width * 2;
    std::uint16_t* to = out + static_cast<std::size_t>(y) * view.width;
    // The save page loads a page of these in one frame: on a little-endian host (the handheld)
    // a row of the file is already the row of pixels.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(to, from, static_cast<std::size_t>(view.width) * 2);
    } else {
      for (std::uint32_t x = 0; x < view.width; ++x) {
        to[x] = static_cast<std::uint16_t>(from[2 * x] | (from[2 * x + 1] << 8));
      }
    }
  }
  return out;
}
