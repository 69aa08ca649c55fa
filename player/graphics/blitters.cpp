#include "player/graphics/blitters.h"

#include <algorithm>
#include <cstring>

#include "player/graphics/blitters_avx2.h"
#include "player/graphics/blitters_sse2.h"

namespace {

// Channels widened to 8 bits, as the additive and 8-bit blending members work on them.
struct Wide {
  std::uint32_t r, g, b;
};

inline Wide Widen(std::uint32_t p) {
  return {(p >> 8) & 0xF8u, (p & 0x07E0u) >> 3, (p & 0x1Fu) << 3};
}

inline std::uint16_t Repack(std::uint32_t r8, std::uint32_t g8, std::uint32_t b8) {
  return static_cast<std::uint16_t>((b8 >> 3) | ((g8 & 0xFCu) << 3) | ((r8 & 0xF8u) << 8));
}

// The plain members are what the handheld runs, and it has no SIMD unit: this file is built with
// the compiler's auto-vectorizers off in every build type (kestrel_scalar_sources in
// player/CMakeLists.txt), so what is timed and tested as "plain" is scalar code. Their blends are
// the packed form (Blend565: two 32-bit multiplications per pixel); where one weight holds for a
// run of pixels they take four pixels at a time in one 64-bit integer word (Blend565Quad).

// Four pixels side by side in a 64-bit word, one per 16-bit lane: the blend of Blend565 on each
// lane with the same weight a (0..64). Green is taken down to the bottom of its lane and red with
// blue of every other lane together, so no lane's product (below 2^12 for green, 2^22 for the
// red-blue pair) reaches the next field it shares the word with; each field comes out exactly
// floor((d*(64-a) + s*a) / 64).
inline std::uint64_t Blend565Quad(std::uint64_t d, std::uint64_t s, std::uint64_t a) {
  constexpr std::uint64_t kGreen = 0x003F003F003F003Full;  // green after a shift by 5
  constexpr std::uint64_t kRedBlue = 0x0000F81F0000F81Full;  // lanes 0 and 2 (1 and 3 shifted)
  const std::uint64_t inv = 64 - a;
  const std::uint64_t g = ((((d >> 5) & kGreen) * inv + ((s >> 5) & kGreen) * a) >> 6) & kGreen;
  const std::uint64_t even = (((d & kRedBlue) * inv + (s & kRedBlue) * a) >> 6) & kRedBlue;
  const std::uint64_t odd =
      ((((d >> 16) & kRedBlue) * inv + ((s >> 16) & kRedBlue) * a) >> 6) & kRedBlue;
  return (g << 5) | even | (odd << 16);
}

inline std::uint64_t LoadQuad(const std::uint16_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StoreQuad(std::uint16_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

// A row blended toward `src` with one weight a (0..64), four pixels at a time.
inline void BlendRow(std::uint16_t* dst, const std::uint16_t* src, int from, int width,
                     std::uint32_t a) {
  int x = from;
  for (; x + 4 <= width; x += 4) {
    StoreQuad(dst + x, Blend565Quad(LoadQuad(dst + x), LoadQuad(src + x), a));
  }
  for (; x < width; ++x) dst[x] = Blend565(dst[x], src[x], a);
}

// A row blended toward one colour.
inline void BlendRowToColour(std::uint16_t* dst, std::uint16_t colour, int width,
                             std::uint32_t a) {
  const std::uint64_t quad = 0x0001000100010001ull * colour;
  int x = 0;
  for (; x + 4 <= width; x += 4) StoreQuad(dst + x, Blend565Quad(LoadQuad(dst + x), quad, a));
  for (; x < width; ++x) dst[x] = Blend565(dst[x], colour, a);
}

inline std::uint32_t Saturate(std::uint32_t v) { return v > 255 ? 255 : v; }

// Destination plus a term per channel, each clamped to 255.
inline std::uint16_t AddTerms(std::uint16_t d, std::uint32_t tr, std::uint32_t tg,
                              std::uint32_t tb) {
  const Wide w = Widen(d);
  return Repack(Saturate(w.r + tr), Saturate(w.g + tg), Saturate(w.b + tb));
}

// Saturating add of the source scaled by weight/256 (weight 256 and more: no scaling applied
// beyond the product, as the members define it).
inline std::uint16_t AddScaled(std::uint16_t d, std::uint16_t s, std::uint32_t weight) {
  const Wide w = Widen(s);
  return AddTerms(d, (w.r * weight) >> 8, (w.g * weight) >> 8, (w.b * weight) >> 8);
}

inline std::uint16_t AddPlain(std::uint16_t d, std::uint16_t s) {
  const Wide w = Widen(s);
  return AddTerms(d, w.r, w.g, w.b);
}

// 8-bit blend of widened channels with weight w of the source.
inline std::uint16_t Blend8(std::uint16_t d, std::uint16_t s, std::uint32_t w) {
  const Wide dw = Widen(d);
  const Wide sw = Widen(s);
  const std::uint32_t inv = 256 - w;
  return Repack((sw.r * w + dw.r * inv) >> 8, (sw.g * w + dw.g * inv) >> 8,
                (sw.b * w + dw.b * inv) >> 8);
}

}  // namespace

void Blt565Copy(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
                int width, int height) {
  if (width <= 0) return;
  for (int y = 0; y < height; ++y) {
    std::memcpy(dst, src, static_cast<std::size_t>(width) * sizeof(std::uint16_t));
    dst += dstStride;
    src += srcStride;
  }
}

void Blt565Blend(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
                 int width, int height, std::uint32_t alpha) {
  const std::uint32_t a = alpha >> 2;
  const bool fast = BlitFastPathsEnabled();
  for (int y = 0; y < height; ++y) {
    const int done = fast ? Blend565RowFast(dst, src, width, a) : 0;
    BlendRow(dst, src, done, width, a);
    dst += dstStride;
    src += srcStride;
  }
}

void Blt565RuleBlend(std::uint16_t* dst, const std::uint16_t* old, const std::uint8_t* rule,
                     int stride, int width, int height, std::uint32_t level) {
  if (width <= 0 || height <= 0) return;
  if (BlitFastPathsEnabled()) {
    // Sixteen at a time where the processor can, then eight; the few pixels left at a row's end
    // take their weight as they come.
    static const bool wide = BlitAvx2Supported();
    for (int y = 0; y < height; ++y) {
      int x = wide ? RuleBlendRowAvx2(dst, old, rule, width, level) : 0;
      x += RuleBlendRowFast(dst + x, old + x, rule + x, width - x, level);
      for (; x < width; ++x) {
        const std::uint32_t ahead = rule[x] < level ? level - rule[x] : 0;
        dst[x] = Blend565(old[x], dst[x], std::min<std::uint32_t>(ahead >> 2, 64));
      }
      dst += stride;
      old += stride;
      rule += stride;
    }
    return;
  }
  // The weight is a function of the rule byte alone at one level.
  std::uint8_t weights[256];
  for (std::uint32_t r = 0; r < 256; ++r) {
    weights[r] = static_cast<std::uint8_t>(r < level ? std::min<std::uint32_t>((level - r) >> 2, 64)
                                                     : 0);
  }
  for (int y = 0; y < height; ++y) {
    int x = 0;
    // Rule maps are smooth, so four neighbours mostly share a weight: where the new picture is
    // already in place (64) it stays as it is, the old one (0) is copied back whole, anything
    // between is blended four at a time.
    for (; x + 4 <= width; x += 4) {
      const std::uint32_t w0 = weights[rule[x]], w1 = weights[rule[x + 1]],
                          w2 = weights[rule[x + 2]], w3 = weights[rule[x + 3]];
      if (((w0 ^ w1) | (w0 ^ w2) | (w0 ^ w3)) == 0) {
        if (w0 == 64) continue;
        const std::uint64_t oldQuad = LoadQuad(old + x);
        StoreQuad(dst + x, w0 == 0 ? oldQuad : Blend565Quad(oldQuad, LoadQuad(dst + x), w0));
        continue;
      }
      dst[x] = Blend565(old[x], dst[x], w0);
      dst[x + 1] = Blend565(old[x + 1], dst[x + 1], w1);
      dst[x + 2] = Blend565(old[x + 2], dst[x + 2], w2);
      dst[x + 3] = Blend565(old[x + 3], dst[x + 3], w3);
    }
    for (; x < width; ++x) dst[x] = Blend565(old[x], dst[x], weights[rule[x]]);
    dst += stride;
    old += stride;
    rule += stride;
  }
}

void Blt565RuleBlendRuns(std::uint16_t* dst, const std::uint16_t* old, const RuleBlendRun* runs,
                         int count) {
  int x = 0;
  for (int i = 0; i < count; ++i) {
    const int end = runs[i].end;
    const std::uint32_t a = runs[i].weight;
    if (end <= x) continue;
    if (a >= 64) {
      x = end;
      continue;
    }
    if (a == 0) {
      std::memcpy(dst + x, old + x, static_cast<std::size_t>(end - x) * sizeof(std::uint16_t));
      x = end;
      continue;
    }
    for (; x + 4 <= end; x += 4) {
      StoreQuad(dst + x, Blend565Quad(LoadQuad(old + x), LoadQuad(dst + x), a));
    }
    for (; x < end; ++x) dst[x] = Blend565(old[x], dst[x], a);
  }
}

void Blt565RuleBlendRow(std::uint16_t* dst, const std::uint16_t* old, const std::uint8_t* rule,
                        int width, std::uint32_t level) {
  Blt565RuleBlend(dst, old, rule, width, width, 1, level);
}

void Blt565Add(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
               int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) dst[x] = AddPlain(dst[x], src[x]);
    dst += dstStride;
    src += srcStride;
  }
}

void Blt565AddBlend(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
                    int width, int height, std::uint32_t alpha) {
  const std::uint32_t w = alpha & 0xFFFF;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) dst[x] = AddScaled(dst[x], src[x], w);
    dst += dstStride;
    src += srcStride;
  }
}

void Fill565(std::uint16_t* dst, int dstStride, std::uint32_t colour, int width, int height) {
  const std::uint16_t p = Rgb565FromColour(colour);
  if (width <= 0) return;
  for (int y = 0; y < height; ++y) {
    std::fill_n(dst, width, p);
    dst += dstStride;
  }
}

void Fill565Blend(std::uint16_t* dst, int dstStride, std::uint32_t colour, int width, int height,
                  std::uint32_t alpha) {
  const std::uint16_t p = Rgb565FromColour(colour);
  const std::uint32_t a = alpha >> 2;
  for (int y = 0; y < height; ++y) {
    BlendRowToColour(dst, p, width, a);
    dst += dstStride;
  }
}

void Fill565Add(std::uint16_t* dst, int dstStride, std::uint32_t colour, int width, int height) {
  // The colour's own 8-bit channels are added; they are not reduced to 5 or 6 bits first.
  const std::uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) dst[x] = AddTerms(dst[x], r, g, b);
    dst += dstStride;
  }
}

void Fill565AddBlend(std::uint16_t* dst, int dstStride, std::uint32_t colour, int width, int height,
                     std::uint32_t alpha) {
  const std::uint32_t w = alpha & 0xFFFF;
  const std::uint32_t r = (((colour >> 16) & 0xFF) * w) >> 8;
  const std::uint32_t g = (((colour >> 8) & 0xFF) * w) >> 8;
  const std::uint32_t b = ((colour & 0xFF) * w) >> 8;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) dst[x] = AddTerms(dst[x], r, g, b);
    dst += dstStride;
  }
}

void Blt565AlphaPlane(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
                      const std::uint8_t* plane, int planeStride, int width, int height) {
  const bool fast = BlitFastPathsEnabled();
  for (int y = 0; y < height; ++y) {
    int x = fast ? AlphaPlaneRowFast(dst, src, plane, width) : 0;
    // Characters are mostly wholly transparent or wholly opaque around a thin rim: a group of
    // eight plane bytes is tested at once (bytes from 252 up are opaque, below 4 transparent).
    for (; x + 8 <= width; x += 8) {
      std::uint64_t bytes;
      std::memcpy(&bytes, plane + x, sizeof bytes);
      constexpr std::uint64_t kTop6 = 0xFCFCFCFCFCFCFCFCull;
      if ((bytes & kTop6) == 0) continue;
      if ((bytes & kTop6) == kTop6) {
        std::memcpy(dst + x, src + x, 8 * sizeof(std::uint16_t));
        continue;
      }
      for (int k = x; k < x + 8; ++k) {
        const std::uint32_t p = plane[k] >> 2;
        if (p == 0) continue;
        dst[k] = p == 63 ? src[k] : Blend565(dst[k], src[k], p);
      }
    }
    for (; x < width; ++x) {
      const std::uint32_t p = plane[x] >> 2;
      if (p == 0) continue;
      dst[x] = p == 63 ? src[x] : Blend565(dst[x], src[x], p);
    }
    dst += dstStride;
    src += srcStride;
    plane += planeStride;
  }
}

void Blt565AlphaPlaneBlend(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                           int srcStride, const std::uint8_t* plane, int planeStride, int width,
                           int height, std::uint32_t alpha) {
  const std::uint32_t g = (alpha & 0xFFFF) >> 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = plane[x] >> 2;
      if (p == 0) continue;
      const std::uint32_t a = p < 63 ? (g * p) >> 6 : g;
      dst[x] = Blend565(dst[x], src[x], a);
    }
    dst += dstStride;
    src += srcStride;
    plane += planeStride;
  }
}

void Blt565AlphaPlaneMask(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                          int srcStride, const std::uint8_t* plane, int planeStride,
                          const std::uint8_t* mask, int maskStride, int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t w = (static_cast<std::uint32_t>(plane[x]) * mask[x]) >> 8;
      if (w == 0) continue;
      dst[x] = Blend8(dst[x], src[x], w);
    }
    dst += dstStride;
    src += srcStride;
    plane += planeStride;
    mask += maskStride;
  }
}

void Blt565AlphaPlaneMaskBlend(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                               int srcStride, const std::uint8_t* plane, int planeStride,
                               const std::uint8_t* mask, int maskStride, int width, int height,
                               std::uint32_t alpha) {
  const std::uint32_t g = alpha & 0xFFFF;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t w = (g * ((static_cast<std::uint32_t>(plane[x]) * mask[x]) >> 8)) >> 8;
      dst[x] = Blend8(dst[x], src[x], w);
    }
    dst += dstStride;
    src += srcStride;
    plane += planeStride;
    mask += maskStride;
  }
}

void Blt565AlphaPlaneAdd(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
                         const std::uint8_t* plane, int planeStride, int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t q = plane[x];
      if (q == 0) continue;
      dst[x] = q == 255 ? AddPlain(dst[x], src[x]) : AddScaled(dst[x], src[x], q);
    }
    dst += dstStride;
    src += srcStride;
    plane += planeStride;
  }
}

void Blt565AlphaPlaneAddBlend(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                              int srcStride, const std::uint8_t* plane, int planeStride, int width,
                              int height, std::uint32_t alpha) {
  const std::uint32_t g = alpha & 0xFFFF;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t q = plane[x];
      if (q == 0) continue;
      const std::uint32_t w = q < 255 ? (g * q) >> 8 : alpha;
      dst[x] = AddScaled(dst[x], src[x], w);
    }
    dst += dstStride;
    src += srcStride;
    plane += planeStride;
  }
}

// --- Palette members ---

namespace {

inline const std::uint8_t* Entry(const std::uint8_t* palette, std::uint8_t index) {
  return palette + 4u * index;  // blue, green, red, reserved
}

}  // namespace

void BltPal8Copy(std::uint16_t* dst, int dstStride, const std::uint8_t* indices, int indexStride,
                 const std::uint8_t* palette, int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* e = Entry(palette, indices[x]);
      dst[x] = Repack(e[2], e[1], e[0]);
    }
    dst += dstStride;
    indices += indexStride;
  }
}

void BltPal8Blend(std::uint16_t* dst, int dstStride, const std::uint8_t* indices, int indexStride,
                  const std::uint8_t* palette, int width, int height, std::uint32_t alpha) {
  const std::uint32_t a = alpha & 0xFFFF;
  const std::uint32_t inv = 256 - a;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* e = Entry(palette, indices[x]);
      const Wide d = Widen(dst[x]);
      dst[x] = Repack((e[2] * a + d.r * inv) >> 8, (e[1] * a + d.g * inv) >> 8,
                      (e[0] * a + d.b * inv) >> 8);
    }
    dst += dstStride;
    indices += indexStride;
  }
}

void BltPal8Add(std::uint16_t* dst, int dstStride, const std::uint8_t* indices, int indexStride,
                const std::uint8_t* palette, int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* e = Entry(palette, indices[x]);
      dst[x] = AddTerms(dst[x], e[2], e[1], e[0]);
    }
    dst += dstStride;
    indices += indexStride;
  }
}

void BltPal8AddBlend(std::uint16_t* dst, int dstStride, const std::uint8_t* indices,
                     int indexStride, const std::uint8_t* palette, int width, int height,
                     std::uint32_t alpha) {
  const std::uint32_t a = alpha & 0xFFFF;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* e = Entry(palette, indices[x]);
      dst[x] = AddTerms(dst[x], (e[2] * a) >> 8, (e[1] * a) >> 8, (e[0] * a) >> 8);
    }
    dst += dstStride;
    indices += indexStride;
  }
}

// --- Scaled members ---

namespace {

inline std::uint16_t* BoxStart(std::uint16_t* dst, int dstStride, const AffineSetup& s) {
  return dst + static_cast<std::ptrdiff_t>(s.top) * dstStride + s.left;
}

inline std::size_t At(int stride, std::int32_t column, std::int32_t row) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(stride) +
         static_cast<std::size_t>(column);
}

// The four neighbours of a bilinear sample, with the edge rules of the format: the right
// neighbour falls back to the left one in the last column, and in the last column the lower
// right neighbour is the upper left pixel.
struct Quad {
  std::size_t i00, i01, i10, i11;
};

inline Quad Neighbours(std::int32_t xi, std::int32_t yi, int stride, int srcHeight) {
  Quad q;
  q.i00 = At(stride, xi, yi);
  const bool hasRight = xi < stride - 1;
  q.i01 = hasRight ? q.i00 + 1 : q.i00;
  if (yi < srcHeight - 1) {
    q.i10 = q.i00 + static_cast<std::size_t>(stride);
    q.i11 = hasRight ? q.i10 + 1 : q.i01;
  } else {
    q.i10 = q.i00;
    q.i11 = q.i01;
  }
  return q;
}

inline std::uint32_t Field(std::uint32_t p00, std::uint32_t p01, std::uint32_t p10,
                           std::uint32_t p11, std::uint32_t mask, std::uint32_t fx,
                           std::uint32_t fy) {
  const std::uint32_t top = (p00 & mask) * (64 - fx) + (p01 & mask) * fx;
  const std::uint32_t bottom = (p10 & mask) * (64 - fx) + (p11 & mask) * fx;
  return ((top * (64 - fy) + bottom * fy) >> 12) & mask;
}

inline std::uint16_t Bilinear(const std::uint16_t* src, const Quad& q, std::uint32_t fx,
                              std::uint32_t fy) {
  const std::uint32_t p00 = src[q.i00], p01 = src[q.i01], p10 = src[q.i10], p11 = src[q.i11];
  return static_cast<std::uint16_t>(Field(p00, p01, p10, p11, 0xF800, fx, fy) |
                                    Field(p00, p01, p10, p11, 0x07E0, fx, fy) |
                                    Field(p00, p01, p10, p11, 0x001F, fx, fy));
}

inline std::uint32_t BilinearPlane(const std::uint8_t* plane, const Quad& q, std::uint32_t fx,
                                   std::uint32_t fy) {
  const std::uint32_t top = plane[q.i00] * (64 - fx) + plane[q.i01] * fx;
  const std::uint32_t bottom = plane[q.i10] * (64 - fx) + plane[q.i11] * fx;
  return (top * (64 - fy) + bottom * fy) >> 14;
}

// Walks the box of an unrotated nearest draw, calling put(destination, source index).
template <typename Put>
void WalkNearest(std::uint16_t* dst, int dstStride, int srcStride, const BlitSourceRect& source,
                 const AffineSetup& s, const AffineStart& start, Put put) {
  const std::int32_t x0 = s.stepXX * s.skipX + (source.left << kAffineFractionBits) + start.x;
  std::int32_t y = s.stepYY * s.skipY + (source.top << kAffineFractionBits) + start.y;
  std::uint16_t* row = BoxStart(dst, dstStride, s);
  for (int j = 0; j < s.height; ++j) {
    std::int32_t x = x0;
    const std::size_t rowBase = At(srcStride, 0, y >> kAffineFractionBits);
    for (int i = 0; i < s.width; ++i) {
      put(row + i, rowBase + static_cast<std::size_t>(x >> kAffineFractionBits));
      x += s.stepXX;
    }
    y += s.stepYY;
    row += dstStride;
  }
}

// Walks the box of a bilinear draw, calling put(destination, neighbours, fx, fy).
template <typename Put>
void WalkBilinear(std::uint16_t* dst, int dstStride, int srcStride, int srcHeight,
                  const BlitSourceRect& source, const AffineSetup& s, Put put) {
  const std::int32_t x0 = s.stepXX * s.skipX + (source.left << kAffineFractionBits);
  std::int32_t y = s.stepYY * s.skipY + (source.top << kAffineFractionBits);
  std::uint16_t* row = BoxStart(dst, dstStride, s);
  for (int j = 0; j < s.height; ++j) {
    const std::int32_t yi = y >> kAffineFractionBits;
    const std::uint32_t fy = static_cast<std::uint32_t>(y >> 4) & 63;
    std::int32_t x = x0;
    for (int i = 0; i < s.width; ++i) {
      const std::int32_t xi = x >> kAffineFractionBits;
      const std::uint32_t fx = static_cast<std::uint32_t>(x >> 4) & 63;
      put(row + i, Neighbours(xi, yi, srcStride, srcHeight), fx, fy);
      x += s.stepXX;
    }
    y += s.stepYY;
    row += dstStride;
  }
}

}  // namespace

void Blt565Affine(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
                  int srcHeight, const BlitSourceRect& source, const AffineSetup& setup,
                  const AffineStart& start) {
  WalkNearest(dst, dstStride, srcStride, source, setup, start,
              [src](std::uint16_t* d, std::size_t i) { *d = src[i]; });
}

void Blt565AffineBlend(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
                       int srcHeight, const BlitSourceRect& source, const AffineSetup& s,
                       const AffineStart& start, std::uint32_t alpha) {
  const std::uint32_t a = alpha >> 2;
  // The whole matrix, with a test against the source rectangle: rotated boxes hold corners that
  // lie outside the source.
  std::int32_t rowX =
      s.stepXX * s.skipX + s.stepXY * s.skipY + start.x + (source.left << kAffineFractionBits);
  std::int32_t rowY =
      s.stepYX * s.skipX + s.stepYY * s.skipY + start.y + (source.top << kAffineFractionBits);
  std::uint16_t* row = BoxStart(dst, dstStride, s);
  for (int j = 0; j < s.height; ++j) {
    std::int32_t x = rowX;
    std::int32_t y = rowY;
    for (int i = 0; i < s.width; ++i) {
      const std::int32_t column = x >> kAffineFractionBits;
      const std::int32_t line = y >> kAffineFractionBits;
      if (column >= source.left && column < source.right && line >= source.top &&
          line < source.bottom) {
        row[i] = Blend565(row[i], src[At(srcStride, column, line)], a);
      }
      x += s.stepXX;
      y += s.stepYX;
    }
    rowX += s.stepXY;
    rowY += s.stepYY;
    row += dstStride;
  }
}

void Blt565AffineBilinear(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                          int srcStride, int srcHeight, const BlitSourceRect& source,
                          const AffineSetup& setup) {
  WalkBilinear(dst, dstStride, srcStride, srcHeight, source, setup,
               [src](std::uint16_t* d, const Quad& q, std::uint32_t fx, std::uint32_t fy) {
                 *d = Bilinear(src, q, fx, fy);
               });
}

void Blt565AffineBilinearBlend(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                               int srcStride, int srcHeight, const BlitSourceRect& source,
                               const AffineSetup& setup, std::uint32_t alpha) {
  const std::uint32_t a = alpha >> 2;
  WalkBilinear(dst, dstStride, srcStride, srcHeight, source, setup,
               [src, a](std::uint16_t* d, const Quad& q, std::uint32_t fx, std::uint32_t fy) {
                 *d = Blend565(*d, Bilinear(src, q, fx, fy), a);
               });
}

void Blt565AffineAlphaPlane(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                            int srcStride, int srcHeight, const std::uint8_t* plane,
                            const BlitSourceRect& source, const AffineSetup& setup,
                            const AffineStart& start) {
  WalkNearest(dst, dstStride, srcStride, source, setup, start,
              [src, plane](std::uint16_t* d, std::size_t i) {
                const std::uint32_t p = plane[i] >> 2;
                if (p == 0) return;
                *d = p == 63 ? src[i] : Blend565(*d, src[i], p);
              });
}

void Blt565AffineBilinearAlphaPlane(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                                    int srcStride, int srcHeight, const std::uint8_t* plane,
                                    const BlitSourceRect& source, const AffineSetup& setup) {
  WalkBilinear(dst, dstStride, srcStride, srcHeight, source, setup,
               [src, plane](std::uint16_t* d, const Quad& q, std::uint32_t fx, std::uint32_t fy) {
                 const std::uint32_t p = BilinearPlane(plane, q, fx, fy);
                 if (p == 0) return;
                 const std::uint16_t s = Bilinear(src, q, fx, fy);
                 *d = p == 63 ? s : Blend565(*d, s, p);
               });
}
