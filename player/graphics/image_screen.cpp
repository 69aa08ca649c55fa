// Images made in memory: blank images and captures of the back buffer.
#include <cstring>

#include "platform/kernel/heap.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/image.h"
#include "player/system/display.h"

namespace {

// A blank image is at most a few screens; a larger request is a script error, refused before
// its size can wrap.
constexpr std::uint64_t kMaxBlankPixels = 4096ull * 4096ull;

}  // namespace

std::uint32_t CImage::CreateBlank(std::uint32_t w, std::uint32_t h, std::uint8_t fill,
                                  std::uint32_t mode) {
  Release();
  const std::uint64_t count = static_cast<std::uint64_t>(w) * h;
  if (count > kMaxBlankPixels) return 0;
  flags = kImageFlagKeep;
  const std::uint32_t screenW = GetScreenWidth();
  const std::uint32_t screenH = GetScreenHeight();
  // Wide products: a long strip times the virtual width passes 32 bits.
  virtualWidth =
      screenW != 0 ? static_cast<std::uint32_t>(std::uint64_t{GetVirtualWidth()} * w / screenW) : 0;
  virtualHeight = screenH != 0
                      ? static_cast<std::uint32_t>(std::uint64_t{GetVirtualHeight()} * h / screenH)
                      : 0;
  width = w;
  height = h;
  auto* block = static_cast<std::uint16_t*>(LocalAlloc(LMEM_FIXED, count * 2));
  if (block == nullptr) return 0;
  std::memset(block, fill, count * 2);
  allocation = block;
  pixels = block;
  if (mode == 2) {
    format = kImageRgb565;
    return 1;
  }
  // The pixels allocated so far stay with the image when the plane cannot be had.
  alpha = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, count));
  if (alpha == nullptr) {
    format = kImageRgb565;
    return 0;
  }
  std::memset(alpha, fill, count);
  format = kImageRgb565Alpha8;
  return 1;
}

std::uint32_t CImage::HoldsScreenCopy(const CBackBuffer& backBuffer) const {
  return format == kImageRgb565 && allocation != nullptr && allocation == pixels &&
                 alpha == nullptr && palette == nullptr && mask == nullptr &&
                 width == backBuffer.GetWidth() && height == backBuffer.GetHeight()
             ? 1
             : 0;
}

std::uint32_t CImage::CreateFromBackBuffer(const CBackBuffer& backBuffer) {
  const std::size_t count =
      static_cast<std::size_t>(backBuffer.GetWidth()) * backBuffer.GetHeight();
  // Transitions capture the screen again and again: an earlier capture's block is written over
  // instead of handing a block of a screen's size back to the heap and taking another.
  if (HoldsScreenCopy(backBuffer) != 0) {
    if (count != 0) std::memcpy(pixels, backBuffer.GetBits(), count * 2);
  } else {
    auto* block = static_cast<std::uint16_t*>(LocalAlloc(LMEM_FIXED, count * 2));
    if (block == nullptr) return 0;
    if (count != 0) std::memcpy(block, backBuffer.GetBits(), count * 2);
    LocalFree(allocation);
    LocalFree(alpha);
    LocalFree(mask);
    alpha = nullptr;
    mask = nullptr;
    maskStride = 0;
    palette = nullptr;
    allocation = block;
    pixels = block;
    width = backBuffer.GetWidth();
    height = backBuffer.GetHeight();
  }
  // Nothing of what the image held before stays: a capture has no name and no virtual size.
  std::memset(name, 0, sizeof name);
  virtualWidth = 0;
  virtualHeight = 0;
  flags = 0;
  format = kImageRgb565;
  return 1;
}
