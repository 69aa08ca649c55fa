/*
 * Allocates the 16-bit landscape surface and copies it to the screen a quarter turned, reading
 * along a surface row while stepping through a frame-buffer column. Present takes its pitches from
 * displayProperties, which start at zero and must be filled in first, or every pixel would land on
 * one address. The frame-buffer pointer is used only during the call and not kept.
 */
#include "player/graphics/back_buffer.h"

#include <cstring>

#include "platform/kernel/heap.h"
#include "player/sound/movie_player.h"
#include "player/system/display.h"

namespace {

// The common 480x640 portrait panel, packed: its loop runs with constant pitches.
constexpr LONG kPortraitXPitch = 2;
// Bytes from one portrait row to the next: 480 pixels of 2 bytes.
constexpr LONG kPortraitYPitch = 960;
// Counted in pixels, not bytes, because it advances a uint16_t pointer.
constexpr std::uint32_t kPortraitRow = 640;

}  // namespace

CBackBuffer::CBackBuffer() {
  const std::uint32_t w = GetScreenWidth();
  const std::uint32_t h = GetScreenHeight();
  pixels = static_cast<std::uint16_t*>(
      LocalAlloc(LMEM_FIXED, static_cast<std::size_t>(w) * h * sizeof(std::uint16_t)));
  // Without pixels the buffer reads as 0x0, so every drawing user and Present do nothing.
  if (pixels != nullptr) {
    width = w;
    height = h;
  }
}

CBackBuffer::~CBackBuffer() {
  // The mixer may be gone already: the owner stops a movie's sound before that.
  delete movie;
  movie = nullptr;
  LocalFree(pixels);
  pixels = nullptr;
}

void CBackBuffer::Present(std::uint32_t unused, void* frameBuffer, const RECT* dest,
                          const POINT* source) const {
  if (frameBuffer == nullptr || pixels == nullptr) return;
  auto* base = static_cast<std::uint8_t*>(frameBuffer);
  const std::ptrdiff_t xPitch = displayProperties.cbxPitch;
  const std::ptrdiff_t yPitch = displayProperties.cbyPitch;
  const std::ptrdiff_t w = width;

  if (dest == nullptr || source == nullptr) {
    // Whole copy: each landscape row becomes a frame-buffer column.
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint16_t* from = pixels + static_cast<std::size_t>(y) * width;
      // Landscape x = 0 belongs in the last portrait row, so with width 640 and yPitch 960 each
      // column starts 639 * 960 = 613440 bytes in and moves back 960 per pixel.
      std::uint8_t* to = base + (w - 1) * yPitch + static_cast<std::ptrdiff_t>(y) * xPitch;
      for (std::uint32_t x = 0; x < width; ++x) {
        std::memcpy(to, from + x, sizeof(std::uint16_t));
        to -= yPitch;
      }
    }
    return;
  }

  const LONG rectWidth = dest->right - dest->left;
  const LONG rectHeight = dest->bottom - dest->top;
  if (rectWidth <= 0 || rectHeight <= 0) return;
  // Only dest decides where pixels land; source only decides where they are read.
  std::uint8_t* to =
      base + (w - 1 - dest->left) * yPitch + static_cast<std::ptrdiff_t>(dest->top) * xPitch;
  const std::uint16_t* from = pixels + static_cast<std::ptrdiff_t>(source->y) * width + source->x;
  // Gives the same pixels as the general loop below, so a change to one must be made in both.
  if (xPitch == kPortraitXPitch && yPitch == kPortraitYPitch && width == kPortraitRow) {
    for (LONG row = 0; row < rectHeight; ++row) {
      std::uint8_t* column = to;
      for (LONG i = 0; i < rectWidth; ++i) {
        std::memcpy(column, from + i, sizeof(std::uint16_t));
        column -= kPortraitYPitch;
      }
      to += kPortraitXPitch;
      from += kPortraitRow;
    }
    return;
  }
  for (LONG row = 0; row < rectHeight; ++row) {
    std::uint8_t* column = to;
    for (LONG i = 0; i < rectWidth; ++i) {
      std::memcpy(column, from + i, sizeof(std::uint16_t));
      column -= yPitch;
    }
    to += xPitch;
    from += width;
  }
}
