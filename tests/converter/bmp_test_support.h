// Bitmaps for the picture-step and RBP writer tests, built from a picture given top row first.
#pragma once

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "converter/bmp_image.h"

namespace bmp_test {

using Bytes = std::vector<BYTE>;
using Pixel = std::array<BYTE, 4>;  // blue, green, red, alpha

// A bitmap of `bits` (24 or 32) in the given row layout, stored bottom-up as BMP files are.
inline Bytes MakePicture(int width, int height, int bits, BmpRows rows,
                         const std::function<Pixel(int x, int y)>& pixel) {
  size_t stride;
  Bytes bmp = MakeBmp(width, height, bits, rows, &stride);
  for (int y = 0; y < height; ++y) {
    BYTE* row = &bmp[kBmpHeadersSize + stride * (height - 1 - y)];
    for (int x = 0; x < width; ++x) {
      Pixel p = pixel(x, y);
      std::memcpy(row + x * (bits / 8), p.data(), bits / 8);
    }
  }
  return bmp;
}

}  // namespace bmp_test
