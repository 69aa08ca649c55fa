// RBP, the picture file of the data set: a 36-byte header and the pixels in one of six
// encodings. CImage::LoadRbp (rbp_loader.cpp) turns one into an image; the helpers here serve
// the loader and the rule-image transition.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kRbpHeaderSize = 36;
inline constexpr std::uint32_t kRbpPaletteOffset = 36;
inline constexpr std::uint32_t kRbpPaletteSize = 1024;
inline constexpr std::uint32_t kRbpIndicesOffset = 1060;

enum RbpType : std::uint32_t {
  kRbpRgb565Alpha8 = 1,
  kRbpRgb565 = 13,
  kRbpJbp = 30,
  kRbpJbpAlpha = 32,
  kRbpPalette8 = 80,
  kRbpGrey8 = 90,
};

struct RbpHeader {
  char magic[4];  // "RBP5", "RBP7" or "KBP1"; byte 3 == '1' marks 6-bit type-1 alpha
  std::uint32_t type;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t dataOffset;
  std::int16_t sourceWidth;
  std::int16_t sourceHeight;
  std::int16_t trimLeft;
  std::int16_t trimTop;
  std::uint32_t colourSize;
  std::uint32_t alphaSize;
};

// False when fewer than 36 bytes are given.
bool RbpParseHeader(const std::uint8_t* file, std::uint32_t size, RbpHeader* header);

// Unpacks the LZSS alpha plane of a type-32 file into `plane` (width*height bytes) and sets the
// two low bits of every non-zero byte. False when the plane lies outside the file or its stream
// is damaged or short.
bool RbpUnpackAlphaPlane(const std::uint8_t* file, std::uint32_t size, const RbpHeader& header,
                         std::uint8_t* plane);
