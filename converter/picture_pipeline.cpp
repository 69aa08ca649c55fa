#include "converter/picture_pipeline.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <utility>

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
  const BYTE* At(int32_t x, int32_t y) const {
    return &pixels[(static_cast<size_t>(y) * width + x) * kChannels];
  }
};

// Which source pixels take part in an average, and with what.
enum class Counting {
  kSkipMagenta,        // magenta pixels count for nothing; nothing counted gives magenta
  kMagentaIsCoverage,  // every pixel weighs in; magenta adds colour 0 and alpha 0, others alpha 255
  kEverything,         // all four channels of every pixel
};

// One axis of the area-averaging scaler, worked out once per picture: target pixel j averages
// up to `visits` source pixels from first[j] on, with the weights (in 1/1024 of a source pixel)
// that cover its `step`-long span. Taps past the source's end weigh 0, as they count for nothing.
struct AxisTaps {
  int32_t target = 0;
  uint32_t step = 0;
  uint32_t visits = 0;
  std::vector<int32_t> first;
  std::vector<uint32_t> weights;    // target x visits
  std::vector<uint32_t> fullTotal;  // the sum of a target's weights: its total when all count
  std::vector<uint32_t> inside;     // a target's taps that lie inside the source

  AxisTaps(int32_t length, int32_t targetLength) : target(targetLength) {
    step = static_cast<uint32_t>(length) * kOneSourcePixel / static_cast<uint32_t>(target);
    visits = (step + kOneSourcePixel - 1) / kOneSourcePixel;
    first.resize(static_cast<size_t>(target));
    weights.assign(static_cast<size_t>(target) * visits, 0);
    fullTotal.assign(static_cast<size_t>(target), 0);
    inside.assign(static_cast<size_t>(target), 0);
    for (int32_t j = 0; j < target; ++j) {
      const uint64_t start = static_cast<uint64_t>(j) * step;
      const int64_t x0 = static_cast<int64_t>(start >> 10);
      const uint32_t fraction = static_cast<uint32_t>(start & (kOneSourcePixel - 1));
      uint32_t remaining = step;
      // A span that starts past the end reads nothing; its first tap still names a real pixel.
      first[static_cast<size_t>(j)] = static_cast<int32_t>(std::min<int64_t>(x0, length - 1));
      for (uint32_t k = 0; k < visits; ++k) {
        const uint32_t room = k == 0 ? kOneSourcePixel - fraction : kOneSourcePixel;
        const uint32_t weight = std::min(remaining, room);
        remaining -= weight;
        if (x0 + k >= length) continue;
        ++inside[static_cast<size_t>(j)];
        weights[static_cast<size_t>(j) * visits + k] = weight;
        fullTotal[static_cast<size_t>(j)] += weight;
      }
    }
  }
  const uint32_t* WeightsOf(int32_t j) const { return &weights[static_cast<size_t>(j) * visits]; }
};

// n / d for every d a pass can meet (1..step) and every n it can meet (the channel sums times
// 1024, below 256 x step), by a multiplication and a shift: with 2^l >= step and
// m = floor(2^(8 + 2l) / d) + 1, floor(n * m / 2^(8 + 2l)) = floor(n / d) for all n < 2^(8 + l)
// (Granlund and Montgomery). Spans too long for 64-bit products divide plainly.
class ExactDivider {
 public:
  explicit ExactDivider(uint32_t step) {
    while ((1u << bits_) < step) ++bits_;
    if (bits_ > kMaxBits) return;
    shift_ = 8 + 2 * bits_;
    multipliers_.resize(static_cast<size_t>(step) + 1);
    for (uint32_t d = 1; d <= step; ++d) {
      multipliers_[d] = ((uint64_t{1} << shift_) / d) + 1;
    }
  }
  uint32_t Divide(uint64_t n, uint32_t d) const {
    if (multipliers_.empty()) return static_cast<uint32_t>(n / d);
    return static_cast<uint32_t>((n * multipliers_[d]) >> shift_);
  }

 private:
  // n < 2^(8 + l) and m <= 2^(8 + 2l) + 1 keep n * m below 2^64 up to l = 15.
  static constexpr uint32_t kMaxBits = 15;
  uint32_t bits_ = 0;
  uint32_t shift_ = 0;
  std::vector<uint64_t> multipliers_;
};

// The finished channel value for every sum a target of counted weight `total` can reach:
// min(sum x 1024 / total, 255). A pass meets only a few different totals (the spans repeat), so
// one table per total replaces a division per channel.
class QuotientTables {
 public:
  const BYTE* For(uint32_t total) {
    for (const auto& [t, table] : tables_) {
      if (t == total) return table.data();
    }
    const ExactDivider divider(total);
    std::vector<BYTE> table(static_cast<size_t>(uint64_t{255} * total / kOneSourcePixel) + 1);
    for (size_t sum = 0; sum < table.size(); ++sum) {
      table[sum] = static_cast<BYTE>(
          std::min<uint32_t>(divider.Divide(uint64_t{sum} * kOneSourcePixel, total), 255));
    }
    tables_.emplace_back(total, std::move(table));
    return tables_.back().second.data();
  }

 private:
  std::vector<std::pair<uint32_t, std::vector<BYTE>>> tables_;
};

// The contribution of one source channel value: truncated on its own, as the sums always were.
inline uint32_t Share(uint32_t weight, uint32_t value) { return (weight * value) >> 10; }

// Adds one source pixel into a target pixel's channel sums and counted weight.
template <Counting kCounting>
inline void Accumulate(const BYTE* p, uint32_t weight, uint32_t* sums, uint32_t* total) {
  if constexpr (kCounting == Counting::kSkipMagenta) {
    if (IsMagenta(p)) return;
    for (int c = 0; c < 3; ++c) sums[c] += Share(weight, p[c]);
  } else if constexpr (kCounting == Counting::kMagentaIsCoverage) {
    if (!IsMagenta(p)) {
      for (int c = 0; c < 3; ++c) sums[c] += Share(weight, p[c]);
      sums[3] += Share(weight, kOpaque);
    }
  } else {
    for (int c = 0; c < kChannels; ++c) sums[c] += Share(weight, p[c]);
  }
  *total += weight;
}

template <Counting kCounting>
inline void Finish(const uint32_t* sums, uint32_t total, const ExactDivider& divider, BYTE* q) {
  if (total == 0) {
    if (kCounting == Counting::kSkipMagenta) {
      q[0] = 255;
      q[2] = 255;
    }
    return;
  }
  for (int c = 0; c < kChannels; ++c) {
    q[c] = static_cast<BYTE>(
        std::min<uint32_t>(divider.Divide(uint64_t{sums[c]} * kOneSourcePixel, total), 255));
  }
}

// Spans up to this long keep every channel sum below 2^16 (255 x 64 source pixels).
constexpr uint32_t kMaxSixteenBitStep = 64 * kOneSourcePixel;

#if defined(__SSE2__)
// The plain pass along x with the four channels of a pixel side by side: with the value doubled
// and the weight times 32, the high half of their 16-bit product is (weight x value) >> 10, the
// same truncated share as Share gives.
void ScaleAcrossSse2(const Plane& in, const AxisTaps& taps,
                     const std::vector<const BYTE*>& finished, Plane* out) {
  const __m128i zero = _mm_setzero_si128();
  // Each weight spread over the eight lanes; a wrapper, because the vector type's attributes do
  // not carry into a container's template argument.
  struct Spread {
    __m128i lanes;
  };
  std::vector<Spread> weights(taps.weights.size());
  for (size_t i = 0; i < weights.size(); ++i) {
    weights[i].lanes = _mm_set1_epi16(static_cast<short>(taps.weights[i] << 5));
  }
  for (int32_t y = 0; y < in.height; ++y) {
    const BYTE* row = in.At(0, y);
    BYTE* q = out->At(0, y);
    for (int32_t j = 0; j < taps.target; ++j, q += kChannels) {
      const Spread* w = &weights[static_cast<size_t>(j) * taps.visits];
      const BYTE* p = row + static_cast<size_t>(taps.first[static_cast<size_t>(j)]) * kChannels;
      const uint32_t count = taps.inside[static_cast<size_t>(j)];
      __m128i sums = zero;
      for (uint32_t k = 0; k < count; ++k, p += kChannels) {
        int32_t bits;
        std::memcpy(&bits, p, sizeof bits);
        const __m128i doubled = _mm_slli_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero), 1);
        sums = _mm_add_epi16(sums, _mm_mulhi_epu16(doubled, w[k].lanes));
      }
      const uint64_t packed = static_cast<uint64_t>(_mm_cvtsi128_si64(sums));
      const BYTE* table = finished[static_cast<size_t>(j)];
      q[0] = table[packed & 0xFFFF];
      q[1] = table[(packed >> 16) & 0xFFFF];
      q[2] = table[(packed >> 32) & 0xFFFF];
      q[3] = table[packed >> 48];
    }
  }
}
#endif

// One pass along x: every row on its own, pixel after pixel.
template <Counting kCounting>
Plane ScaleAcross(const Plane& in, int32_t target) {
  const AxisTaps taps(in.width, target);
  const ExactDivider divider(taps.step);
  QuotientTables quotients;
  std::vector<const BYTE*> finished;  // kEverything: the table of each target's total
  if constexpr (kCounting == Counting::kEverything) {
    for (int32_t j = 0; j < target; ++j) {
      finished.push_back(quotients.For(taps.fullTotal[static_cast<size_t>(j)]));
    }
  }
  Plane out;
  out.width = target;
  out.height = in.height;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height * kChannels, 0);
#if defined(__SSE2__)
  if constexpr (kCounting == Counting::kEverything) {
    if (taps.step <= kMaxSixteenBitStep) {
      ScaleAcrossSse2(in, taps, finished, &out);
      return out;
    }
  }
#endif
  for (int32_t y = 0; y < in.height; ++y) {
    const BYTE* row = in.At(0, y);
    BYTE* q = out.At(0, y);
    for (int32_t j = 0; j < target; ++j, q += kChannels) {
      const uint32_t* w = taps.WeightsOf(j);
      const BYTE* p = row + static_cast<size_t>(taps.first[static_cast<size_t>(j)]) * kChannels;
      uint32_t sums[kChannels] = {};
      uint32_t total = 0;
      for (uint32_t k = 0; k < taps.visits; ++k, p += kChannels) {
        if (w[k] != 0) Accumulate<kCounting>(p, w[k], sums, &total);
      }
      if constexpr (kCounting == Counting::kEverything) {
        const BYTE* table = finished[static_cast<size_t>(j)];
        for (int c = 0; c < kChannels; ++c) q[c] = table[sums[c]];
      } else {
        Finish<kCounting>(sums, total, divider, q);
      }
    }
  }
  return out;
}

// One pass along y, walking the rows in memory order: every source row a target row takes is
// added into a row of sums at once.
template <Counting kCounting>
Plane ScaleDown(const Plane& in, int32_t target) {
  const AxisTaps taps(in.height, target);
  const ExactDivider divider(taps.step);
  QuotientTables quotients;
  Plane out;
  out.width = in.width;
  out.height = target;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height * kChannels, 0);
  const size_t rowValues = static_cast<size_t>(in.width) * kChannels;
  std::vector<uint32_t> sums(rowValues);
  std::vector<uint32_t> totals(static_cast<size_t>(in.width));
  std::vector<uint16_t> narrowSums(kCounting == Counting::kEverything ? rowValues : 0);
  for (int32_t j = 0; j < target; ++j) {
    const uint32_t* w = taps.WeightsOf(j);
    const int32_t first = taps.first[static_cast<size_t>(j)];
    BYTE* q = out.At(0, j);
    if constexpr (kCounting == Counting::kEverything) {
      // Every pixel counts: the sums are plain weighted rows, and the total is the span's.
      const BYTE* table = quotients.For(taps.fullTotal[static_cast<size_t>(j)]);
      if (taps.step <= kMaxSixteenBitStep) {
        // In 16 bits, as the pass along x (ScaleAcrossSse2) explains; in this form the compiler
        // does many values at a time.
        std::fill(narrowSums.begin(), narrowSums.end(), 0);
        for (uint32_t k = 0; k < taps.inside[static_cast<size_t>(j)]; ++k) {
          const BYTE* row = in.At(0, first + static_cast<int32_t>(k));
          const uint16_t weight32 = static_cast<uint16_t>(w[k] << 5);
          for (size_t i = 0; i < rowValues; ++i) {
            const uint16_t doubled = static_cast<uint16_t>(row[i] << 1);
            narrowSums[i] = static_cast<uint16_t>(
                narrowSums[i] + static_cast<uint16_t>((uint32_t{doubled} * weight32) >> 16));
          }
        }
        for (size_t i = 0; i < rowValues; ++i) q[i] = table[narrowSums[i]];
        continue;
      }
      std::fill(sums.begin(), sums.end(), 0);
      for (uint32_t k = 0; k < taps.visits; ++k) {
        if (w[k] == 0) continue;
        const BYTE* row = in.At(0, first + static_cast<int32_t>(k));
        const uint32_t weight = w[k];
        for (size_t i = 0; i < rowValues; ++i) sums[i] += Share(weight, row[i]);
      }
      for (size_t i = 0; i < rowValues; ++i) q[i] = table[sums[i]];
    } else {
      std::fill(sums.begin(), sums.end(), 0);
      std::fill(totals.begin(), totals.end(), 0);
      for (uint32_t k = 0; k < taps.visits; ++k) {
        if (w[k] == 0) continue;
        const BYTE* p = in.At(0, first + static_cast<int32_t>(k));
        for (int32_t x = 0; x < in.width; ++x, p += kChannels) {
          Accumulate<kCounting>(p, w[k], &sums[static_cast<size_t>(x) * kChannels],
                                &totals[static_cast<size_t>(x)]);
        }
      }
      for (int32_t x = 0; x < in.width; ++x, q += kChannels) {
        Finish<kCounting>(&sums[static_cast<size_t>(x) * kChannels], totals[static_cast<size_t>(x)],
                          divider, q);
      }
    }
  }
  return out;
}

bool HasMagenta(const Plane& plane) {
  for (size_t i = 0; i < plane.pixels.size(); i += kChannels) {
    if (IsMagenta(&plane.pixels[i])) return true;
  }
  return false;
}

Plane ScalePass(Plane& in, bool horizontal, int32_t target, Counting counting) {
  // Without magenta the keyed rules count every pixel with its whole weight, and no target's
  // span is ever empty (the step is at least one source pixel): the plain sums give the same.
  if (counting != Counting::kEverything && !HasMagenta(in)) {
    if (counting == Counting::kMagentaIsCoverage) {
      // Every pixel is opaque: alpha is 255 everywhere before the pass and after it.
      for (size_t i = 3; i < in.pixels.size(); i += kChannels) {
        in.pixels[i] = kOpaque;
      }
    }
    counting = Counting::kEverything;
  }
  switch (counting) {
    case Counting::kSkipMagenta:
      return horizontal ? ScaleAcross<Counting::kSkipMagenta>(in, target)
                        : ScaleDown<Counting::kSkipMagenta>(in, target);
    case Counting::kMagentaIsCoverage:
      return horizontal ? ScaleAcross<Counting::kMagentaIsCoverage>(in, target)
                        : ScaleDown<Counting::kMagentaIsCoverage>(in, target);
    case Counting::kEverything:
      break;
  }
  return horizontal ? ScaleAcross<Counting::kEverything>(in, target)
                    : ScaleDown<Counting::kEverything>(in, target);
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
  for (int32_t y = 0; y < view.height; ++y) {
    const BYTE* p = view.pixels + view.stride * y;
    BYTE* q = plane->At(0, y);
    if (wantBits == 32) {
      std::memcpy(q, p, static_cast<size_t>(view.width) * kChannels);
      continue;
    }
    for (int32_t x = 0; x < view.width; ++x, p += 3, q += kChannels) {
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
    }
  }
  return true;
}

std::vector<BYTE> StorePlane(const Plane& plane, int32_t bits) {
  BmpRows rows = bits == 24 ? BmpRows::kPadded : BmpRows::kPacked;
  size_t stride;
  std::vector<BYTE> bmp = MakeBmp(plane.width, plane.height, bits, rows, &stride);
  for (int32_t y = 0; y < plane.height; ++y) {
    BYTE* q = &bmp[kBmpHeadersSize + stride * y];
    const BYTE* p = plane.At(0, y);
    if (bits == 32) {
      std::memcpy(q, p, static_cast<size_t>(plane.width) * kChannels);
      continue;
    }
    for (int32_t x = 0; x < plane.width; ++x, p += kChannels, q += 3) {
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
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
