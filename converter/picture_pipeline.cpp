#include "converter/picture_pipeline.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kOneSourcePixel = 1024;  // scaler positions are in 1/1024 of a source pixel
constexpr int kChannels = 4;           // working pixels: blue, green, red, alpha
constexpr int kTrimAlignment = 16;
constexpr BYTE kOpaque = 255;

// Each picture goes through all its steps on one thread, and the job converts pictures on
// several: per thread, the size is the one of the picture that thread is converting.
thread_local int32_t t_sourceWidth = 0;
thread_local int32_t t_sourceHeight = 0;

bool IsMagenta(const BYTE* bgr) { return bgr[0] == 255 && bgr[1] == 0 && bgr[2] == 255; }

// A picture in working form: rows in the bitmap's memory order, 4 bytes a pixel.
struct Plane {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<BYTE> pixels;
  BYTE* At(int32_t x, int32_t y) {
    return &pixels[(static_cast<size_t>(y) * width + x) * kChannels];
  }
};

// Which source pixels take part in an average, and with what.
enum class Counting {
  kSkipMagenta,        // magenta pixels count for nothing; nothing counted gives magenta
  kMagentaIsCoverage,  // every pixel weighs in; magenta adds colour 0 and alpha 0, others alpha 255
  kEverything,         // all four channels of every pixel
};

// One pass of the area-averaging scaler along x (horizontal) or y, from the plane's length to
// `target` pixels.
Plane ScalePass(Plane& in, bool horizontal, int32_t target, Counting counting) {
  const int32_t length = horizontal ? in.width : in.height;
  const int32_t lines = horizontal ? in.height : in.width;
  Plane out;
  out.width = horizontal ? target : in.width;
  out.height = horizontal ? in.height : target;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height * kChannels, 0);
  const uint32_t step =
      static_cast<uint32_t>(length) * kOneSourcePixel / static_cast<uint32_t>(target);
  const uint32_t visits = (step + kOneSourcePixel - 1) / kOneSourcePixel;
  for (int32_t line = 0; line < lines; ++line) {
    for (int32_t j = 0; j < target; ++j) {
      uint64_t start = static_cast<uint64_t>(j) * step;
      int64_t x0 = static_cast<int64_t>(start >> 10);
      uint32_t fraction = static_cast<uint32_t>(start & (kOneSourcePixel - 1));
      uint32_t remaining = step;
      uint64_t sums[kChannels] = {};
      uint64_t total = 0;
      for (uint32_t k = 0; k < visits; ++k) {
        uint32_t room = k == 0 ? kOneSourcePixel - fraction : kOneSourcePixel;
        uint32_t weight = std::min(remaining, room);
        remaining -= weight;
        int64_t position = x0 + k;
        if (position >= length) continue;
        const BYTE* p = horizontal ? in.At(static_cast<int32_t>(position), line)
                                   : in.At(line, static_cast<int32_t>(position));
        switch (counting) {
          case Counting::kSkipMagenta:
            if (IsMagenta(p)) continue;
            for (int c = 0; c < 3; ++c) sums[c] += uint64_t{weight} * p[c] / kOneSourcePixel;
            break;
          case Counting::kMagentaIsCoverage:
            if (!IsMagenta(p)) {
              for (int c = 0; c < 3; ++c) sums[c] += uint64_t{weight} * p[c] / kOneSourcePixel;
              sums[3] += uint64_t{weight} * kOpaque / kOneSourcePixel;
            }
            break;
          case Counting::kEverything:
            for (int c = 0; c < kChannels; ++c) {
              sums[c] += uint64_t{weight} * p[c] / kOneSourcePixel;
            }
            break;
        }
        total += weight;
      }
      BYTE* q = horizontal ? out.At(j, line) : out.At(line, j);
      if (total == 0) {
        if (counting == Counting::kSkipMagenta) {
          q[0] = 255;
          q[2] = 255;
        }
        continue;
      }
      for (int c = 0; c < kChannels; ++c) {
        q[c] = static_cast<BYTE>(std::min<uint64_t>(sums[c] * kOneSourcePixel / total, 255));
      }
    }
  }
  return out;
}

// Reads a 24- or 32-bit bitmap with packed rows (8-bit ones through ConvertBmp8To24) into a
// plane. Returns false for anything else.
bool LoadPlane(const BYTE* bmp, size_t size, int32_t wantBits, Plane* plane) {
  BmpView view;
  std::vector<BYTE> converted;
  if (!ParseBmp(bmp, size, BmpRows::kPacked, &view)) return false;
  if (view.bitsPerPixel == 8 && wantBits == 24) {
    converted = ConvertBmp8To24(bmp, size);
    if (converted.empty() ||
        !ParseBmp(converted.data(), converted.size(), BmpRows::kPacked, &view)) {
      return false;
    }
  }
  if (view.bitsPerPixel != wantBits) return false;
  plane->width = view.width;
  plane->height = view.height;
  plane->pixels.assign(static_cast<size_t>(view.width) * view.height * kChannels, 0);
  const int bytes = wantBits / 8;
  for (int32_t y = 0; y < view.height; ++y) {
    const BYTE* row = view.pixels + view.stride * y;
    for (int32_t x = 0; x < view.width; ++x) {
      BYTE* q = plane->At(x, y);
      std::memcpy(q, row + static_cast<size_t>(x) * bytes, static_cast<size_t>(bytes));
    }
  }
  return true;
}

std::vector<BYTE> StorePlane(const Plane& plane, int32_t bits) {
  BmpRows rows = bits == 24 ? BmpRows::kPadded : BmpRows::kPacked;
  size_t stride;
  std::vector<BYTE> bmp = MakeBmp(plane.width, plane.height, bits, rows, &stride);
  const int bytes = bits / 8;
  for (int32_t y = 0; y < plane.height; ++y) {
    BYTE* row = &bmp[kBmpHeadersSize + stride * y];
    for (int32_t x = 0; x < plane.width; ++x) {
      std::memcpy(row + static_cast<size_t>(x) * bytes,
                  &plane.pixels[(static_cast<size_t>(y) * plane.width + x) * kChannels],
                  static_cast<size_t>(bytes));
    }
  }
  return bmp;
}

// Target length of a side: at least one pixel, so that tiny pictures never divide by zero.
int32_t ScaledLength(int32_t length, int percent) {
  return std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(length) * percent / 100));
}

std::vector<BYTE> Scale(const BYTE* bmp, size_t size, int percent, int32_t inputBits,
                        Counting firstPass, Counting secondPass, int32_t outputBits) {
  if (percent < 1 || percent > 100) return {};
  Plane plane;
  if (!LoadPlane(bmp, size, inputBits, &plane)) return {};
  SetSourceSize(plane.width, plane.height);
  if (inputBits == 32) {
    // A keyed pixel that is not fully opaque must not bleed magenta into its neighbours.
    for (size_t i = 0; i < plane.pixels.size(); i += kChannels) {
      BYTE* p = &plane.pixels[i];
      if (IsMagenta(p) && p[3] != kOpaque) p[0] = p[1] = p[2] = 0;
    }
  }
  Plane across = ScalePass(plane, true, ScaledLength(plane.width, percent), firstPass);
  Plane down = ScalePass(across, false, ScaledLength(plane.height, percent), secondPass);
  return StorePlane(down, outputBits);
}

}  // namespace

void SetSourceSize(int32_t width, int32_t height) {
  t_sourceWidth = width;
  t_sourceHeight = height;
}

void GetSourceSize(int32_t* width, int32_t* height) {
  if (width != nullptr) *width = t_sourceWidth;
  if (height != nullptr) *height = t_sourceHeight;
}

namespace {

// The picture of `view` without a palette and with packed rows: 8-bit pixels become their
// palette entry's blue, green and red (an index past the palette reads as black), 24- and 32-bit
// rows are copied.
std::vector<BYTE> UnpackedCopy(const BmpView& view) {
  const int32_t outBits = view.bitsPerPixel == 32 ? 32 : 24;
  size_t stride;
  std::vector<BYTE> out = MakeBmp(view.width, view.height, outBits, BmpRows::kPacked, &stride);
  for (int32_t y = 0; y < view.height; ++y) {
    const BYTE* src = view.pixels + view.stride * y;
    BYTE* dst = &out[kBmpHeadersSize + stride * y];
    if (view.bitsPerPixel != 8) {
      std::memcpy(dst, src, stride);
      continue;
    }
    for (int32_t x = 0; x < view.width; ++x) {
      if (src[x] < view.paletteEntries) std::memcpy(dst + 3 * x, view.palette + 4 * src[x], 3);
    }
  }
  return out;
}

}  // namespace

std::vector<BYTE> NormalizeBmp(const BYTE* bmp, size_t size) {
  BmpView view;
  if (!ParseBmp(bmp, size, BmpRows::kPadded, &view)) return {};
  return UnpackedCopy(view);
}

std::vector<BYTE> ConvertBmp8To24(const BYTE* bmp, size_t size) {
  BmpView view;
  if (!ParseBmp(bmp, size, BmpRows::kPacked, &view) || view.bitsPerPixel != 8) return {};
  return UnpackedCopy(view);
}

std::vector<BYTE> ScaleImage24(const BYTE* bmp, size_t size, int percent) {
  return Scale(bmp, size, percent, 24, Counting::kSkipMagenta, Counting::kSkipMagenta, 24);
}

std::vector<BYTE> ScaleImage24ToAlpha(const BYTE* bmp, size_t size, int percent) {
  return Scale(bmp, size, percent, 24, Counting::kMagentaIsCoverage, Counting::kEverything, 32);
}

std::vector<BYTE> ScaleImage32(const BYTE* bmp, size_t size, int percent) {
  return Scale(bmp, size, percent, 32, Counting::kEverything, Counting::kEverything, 32);
}

std::vector<BYTE> TrimTransparentColumns(const BYTE* bmp, size_t size, int percent, int32_t* trim) {
  BmpView view;
  if (percent < 1 || !ParseBmp(bmp, size, BmpRows::kPacked, &view) || view.bitsPerPixel != 32) {
    return {};
  }
  const int32_t w = view.width;
  int32_t cut = w / 2;
  for (int32_t y = 0; y < view.height && cut > 0; ++y) {
    const BYTE* row = view.pixels + view.stride * y;
    int32_t k = 0;
    while (k < cut && row[4 * k + 3] == 0 && row[4 * (w - 1 - k) + 3] == 0) ++k;
    cut = k;
  }
  // The kept width must be a whole number of 16-pixel blocks, and a wholly transparent picture
  // keeps at least one such block rather than becoming empty.
  while (cut > 0 && ((w - 2 * cut) % kTrimAlignment != 0 || w - 2 * cut == 0)) --cut;
  const int32_t kept = w - 2 * cut;
  size_t stride;
  std::vector<BYTE> out = MakeBmp(kept, view.height, 32, BmpRows::kPacked, &stride);
  for (int32_t y = 0; y < view.height; ++y) {
    std::memcpy(&out[kBmpHeadersSize + stride * y], view.pixels + view.stride * y + 4 * cut,
                stride);
  }
  SetSourceSize(static_cast<int32_t>(static_cast<int64_t>(kept) * 100 / percent),
                static_cast<int32_t>(static_cast<int64_t>(view.height) * 100 / percent));
  if (trim != nullptr) *trim = cut;
  return out;
}
