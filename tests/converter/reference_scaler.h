// The area-averaging scaler in its plain form: every target pixel walks its source span with
// 64-bit sums and a division, pass by pass along columns and rows. The converter's scaler works
// its weights out once per axis and divides by multiplication; the data set must stay what this
// form gives, byte for byte, so the tests compare the two.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "converter/bmp_image.h"

namespace reference_scaler {

// How a pass treats magenta pixels. kSkipMagenta leaves them out of sums and weight;
// kMagentaIsCoverage counts their weight but not their colour and makes the fourth channel the
// share of other pixels; kEverything averages all four channels and has no key colour.
enum class Counting { kSkipMagenta, kMagentaIsCoverage, kEverything };

inline bool IsMagenta(const BYTE* bgr) { return bgr[0] == 255 && bgr[1] == 0 && bgr[2] == 255; }

struct Plane {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<BYTE> pixels;
  // Pixels take four bytes whatever the bitmap's depth, with no row padding. Widening y first
  // keeps the product out of 32-bit arithmetic.
  BYTE* At(int32_t x, int32_t y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

inline Plane ScalePass(Plane& in, bool horizontal, int32_t target, Counting counting) {
  const int32_t length = horizontal ? in.width : in.height;
  const int32_t lines = horizontal ? in.height : in.width;
  Plane out;
  out.width = horizontal ? target : in.width;
  out.height = horizontal ? in.height : target;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
  // Positions are fixed-point with 1024 to one source pixel. Shrinking 5 pixels to 3 gives a step
  // of 5120 / 3 = 1706 and 2 visits. Target 1 starts at 1706, which is pixel 1 with fraction 682,
  // so it takes 342 of pixel 1 and 1024 of pixel 2; the remaining 340 would fall on pixel 3 and is
  // not visited.
  const uint32_t step = static_cast<uint32_t>(length) * 1024 / static_cast<uint32_t>(target);
  const uint32_t visits = (step + 1023) / 1024;
  for (int32_t line = 0; line < lines; ++line) {
    for (int32_t j = 0; j < target; ++j) {
      uint64_t start = static_cast<uint64_t>(j) * step;
      int64_t x0 = static_cast<int64_t>(start >> 10);
      uint32_t fraction = static_cast<uint32_t>(start & 1023);
      uint32_t remaining = step;
      uint64_t sums[4] = {};
      uint64_t total = 0;
      for (uint32_t k = 0; k < visits; ++k) {
        uint32_t room = k == 0 ? 1024 - fraction : 1024;
        uint32_t weight = std::min(remaining, room);
        remaining -= weight;
        int64_t position = x0 + k;
        if (position >= length) continue;
        const BYTE* p = horizontal ? in.At(static_cast<int32_t>(position), line)
                                   : in.At(line, static_cast<int32_t>(position));
        if (counting == Counting::kSkipMagenta) {
          // Skipped before the weight is added to `total`, so the key colour neither tints nor
          // darkens its neighbours.
          if (IsMagenta(p)) continue;
          // Each product is cut to a whole number before it is added, and the division by `total`
          // cuts again. The bytes depend on both: a lone 255 with weight 512 adds 127 and comes
          // out as 254.
          for (int c = 0; c < 3; ++c) sums[c] += uint64_t{weight} * p[c] / 1024;
        } else if (counting == Counting::kMagentaIsCoverage) {
          if (!IsMagenta(p)) {
            for (int c = 0; c < 3; ++c) sums[c] += uint64_t{weight} * p[c] / 1024;
            // With one magenta and one other pixel of full weight, this sum is 255 and the total
            // 2048, so the coverage comes out as 127.
            sums[3] += uint64_t{weight} * 255 / 1024;
          }
        } else {
          for (int c = 0; c < 4; ++c) sums[c] += uint64_t{weight} * p[c] / 1024;
        }
        // Adds up the weight really used, not `step`, so spans with skipped or unvisited parts are
        // still averaged correctly.
        total += weight;
      }
      BYTE* q = horizontal ? out.At(j, line) : out.At(line, j);
      if (total == 0) {
        // A span of nothing but magenta stays magenta; green and the fourth byte keep the zero
        // they were filled with.
        if (counting == Counting::kSkipMagenta) q[0] = q[2] = 255;
        continue;
      }
      for (int c = 0; c < 4; ++c) {
        q[c] = static_cast<BYTE>(std::min<uint64_t>(sums[c] * 1024 / total, 255));
      }
    }
  }
  return out;
}

// `bmp` has packed rows of 24 or 32 bits (inputBits); the result as the converter's scalers
// give it (24 bits padded, 32 bits packed).
inline std::vector<BYTE> Scale(const std::vector<BYTE>& bmp, int percent, int32_t inputBits,
                               Counting firstPass, Counting secondPass, int32_t outputBits) {
  BmpView view;
  if (!ParseBmp(bmp.data(), bmp.size(), BmpRows::kPacked, &view)) return {};
  Plane plane;
  plane.width = view.width;
  plane.height = view.height;
  plane.pixels.assign(static_cast<size_t>(view.width) * view.height * 4, 0);
  for (int32_t y = 0; y < view.height; ++y) {
    for (int32_t x = 0; x < view.width; ++x) {
      // For 24-bit input the fourth byte stays 0.
      std::memcpy(plane.At(x, y), view.pixels + view.stride * y + x * (inputBits / 8),
                  static_cast<size_t>(inputBits / 8));
    }
  }
  if (inputBits == 32) {
    for (size_t i = 0; i < plane.pixels.size(); i += 4) {
      BYTE* p = &plane.pixels[i];
      // Magenta that is not fully opaque is turned black with its alpha kept, so the passes treat
      // only opaque magenta as the key colour.
      if (IsMagenta(p) && p[3] != 255) p[0] = p[1] = p[2] = 0;
    }
  }
  auto scaled = [percent](int32_t length) {
    // Rounds down but never below one pixel: 33 at 50 percent is 16, and 1 at 50 percent is 1
    // instead of 0.
    return std::max<int32_t>(1, static_cast<int32_t>(int64_t{length} * percent / 100));
  };
  // Columns are averaged before rows, and the result is rounded to bytes in between, so swapping
  // the passes could change the output.
  Plane across = ScalePass(plane, true, scaled(plane.width), firstPass);
  Plane down = ScalePass(across, false, scaled(plane.height), secondPass);
  size_t stride;
  std::vector<BYTE> out = MakeBmp(down.width, down.height, outputBits,
                                  outputBits == 24 ? BmpRows::kPadded : BmpRows::kPacked, &stride);
  for (int32_t y = 0; y < down.height; ++y) {
    for (int32_t x = 0; x < down.width; ++x) {
      // A 24-bit result drops the fourth channel here.
      std::memcpy(&out[kBmpHeadersSize + stride * y + x * (outputBits / 8)], down.At(x, y),
                  static_cast<size_t>(outputBits / 8));
    }
  }
  return out;
}

}  // namespace reference_scaler
