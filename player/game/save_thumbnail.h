// The thumbnail that follows the snapshot in every save file: a complete 16-bit BMP file image
// (54-byte header, RGB565 pixels, rows bottom-up) of the screen at 160x120 virtual units. Making
// one from the back buffer, and checking one read from a file before anything is drawn from it.
#pragma once

#include <cstdint>

class CBackBuffer;

// The thumbnail's size in the 800x600 space; in pixels 128x96 on a 640x480 screen, 64x48 on
// 320x240. No screen the player runs on is larger than the virtual space, so a thumbnail is never
// more than this many pixels either way.
inline constexpr std::uint32_t kThumbnailVirtualWidth = 160;
inline constexpr std::uint32_t kThumbnailVirtualHeight = 120;
inline constexpr std::uint32_t kBmpHeaderSize = 54;

// A fresh thumbnail of the back buffer as a BMP file image in a new LocalAlloc block (the caller
// frees it); *size receives its length. nullptr when there is no picture or no memory.
std::uint8_t* MakeSaveThumbnail(const CBackBuffer* backBuffer, std::uint32_t* size);

enum class ThumbnailFailure {
  kNone,
  kOffsetOutside,  // the BMP does not start inside the file with room for its header
  kBadHeader,      // not "BM", not a 40-byte info header, not 16 bits, compressed or planes != 1
  kBadSize,        // width or height 0, negative or above the 160x120-unit maximum
  kPixelsOutside,  // the pixel rows do not lie inside the file
};

// A thumbnail found good inside a file's bytes (pointers into those bytes).
struct SaveThumbnailView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const std::uint8_t* rows = nullptr;  // bottom-up, width * 2 bytes each
};

// Checks the BMP at `offset` of the `size` bytes of a save file: header, sizes against the
// maximum and pixel rows against the end of the file.
ThumbnailFailure CheckSaveThumbnail(const std::uint8_t* file, std::uint32_t size,
                                    std::uint32_t offset, SaveThumbnailView* view);

// The checked thumbnail's pixels top-down in a new LocalAlloc block (the caller frees it), or
// nullptr when there is no memory.
std::uint16_t* DecodeSaveThumbnail(const SaveThumbnailView& view);
