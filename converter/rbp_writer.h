// The RBP and KBP1 writers: the picture members of the picture archive and its chip image, read
// by the player's CImage::LoadRbp.
//
// RbpHeader, 36 bytes, little-endian: magic, type, width, height, dataOffset (36), sourceWidth,
// sourceHeight (i16, the picture's size in the 800x600 space), trimLeft, trimTop (i16),
// colourSize (bytes of the JBP1 picture), alphaSize (bytes of the packed alpha plane).
//   "RBP5" type 13: w x h RGB565 pixels, rows top-down.
//   "RBP5" type 1:  w x h entries of RGB565 pixel and alpha byte.
//   "RBP7" type 30: one JBP1 picture.
//   "RBP7" type 32: one JBP1 picture and the LZSS-packed alpha plane (non-zero alpha a as a | 3).
//   "KBP1" type 13: the chip image, magenta kept as 0xF81F.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/kernel/wintypes.h"

constexpr size_t kRbpWriterHeaderSize = 36;
constexpr uint32_t kRbpTypeRgb565Alpha8 = 1;
constexpr uint32_t kRbpTypeRgb565 = 13;
constexpr uint32_t kRbpTypeJbp = 30;
constexpr uint32_t kRbpTypeJbpAlpha = 32;

// Pictures narrower or lower than this are written raw: JBP1 needs a whole block.
constexpr int32_t kRbpMinJbpSide = 8;

// The job's quality choice: 0 raw RGB565, 1 -> JPEG quality 100, 2 -> 90, 3 -> 80, anything
// else -> 90 (so the dialog's "lowest" choice, type 4, is encoded at 90 too).
int JpegQualityOfType(int qualityType);

// RGB565 of a blue, green, red triple (the high bits of each channel).
inline uint16_t Rgb565FromBgr(BYTE blue, BYTE green, BYTE red) {
  return static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

// A 24- or 32-bit bitmap with padded rows (what the scalers and the trim make) -> RBP file
// image: RBP7 when the quality type is not 0 and the picture is at least 8x8, else RBP5. The
// source size (picture_pipeline.h) goes into the header. Empty for other depths.
std::vector<BYTE> MakeRbpImage(const BYTE* bmp, size_t size, int qualityType, int32_t trimLeft,
                               int32_t trimTop);

// RBP7 only; empty when the picture is smaller than 8 in either direction, of another depth, or
// when encoding fails.
std::vector<BYTE> MakeRbp7Image(const BYTE* bmp, size_t size, int qualityType, int32_t trimLeft,
                                int32_t trimTop);

// KBP1 chip image from a whole BMP file (8 bits with palette, or 24 bits; packed rows).
std::vector<BYTE> MakeChipImage(const BYTE* bmp, size_t size);
