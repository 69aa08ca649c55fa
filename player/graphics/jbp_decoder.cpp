#include "player/graphics/jbp_decoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/kernel/heap.h"
#include "platform/kernel/setting_number.h"
#include "player/graphics/jbp_bit_reading.h"
#include "player/graphics/jbp_transform_avx2.h"
#include "player/graphics/rgb565_clamp.h"

namespace {

using jbp_bits::CategoryOf;
using jbp_bits::ReverseBits;
using jbp_bits::SignedValue;
using jbp_bits::ReadSymbolValue;
using jbp_bits::Refill;
using jbp_bits::TakeBits;

constexpr std::uint32_t kDcTableBytes = 4 * kJbpDcSymbols;
constexpr std::uint32_t kAcTableBytes = 4 * kJbpAcSymbols;
constexpr std::uint32_t kQuantTableBytes = 64;
// Counts at or above this bound take no part in merging (merged entries get the bound plus one).
constexpr std::int64_t kCountBound = 2099999999;

std::uint32_t ReadU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// 32-bit two's complement arithmetic as the transform defines it: wrapping sums, and products
// shifted right arithmetically by 16 right after the multiplication.
inline std::int32_t Add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t Sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t M(std::int32_t a, std::int32_t k) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(k)) >>
         16;
}

// The last stage of the transform: the even and odd halves summed and taken apart.
inline void Butterfly(std::int32_t e0, std::int32_t e1, std::int32_t e2, std::int32_t e3,
                      std::int32_t o0, std::int32_t o1, std::int32_t o2, std::int32_t o3,
                      std::int32_t y[8]) {
  y[0] = Add(e0, o0);
  y[7] = Sub(e0, o0);
  y[1] = Add(e1, o1);
  y[6] = Sub(e1, o1);
  y[2] = Add(e2, o2);
  y[5] = Sub(e2, o2);
  y[3] = Add(e3, o3);
  y[4] = Sub(e3, o3);
}

// One 8-point inverse transform (Loeffler-Ligtenberg-Moschytz factors in 16-bit fixed point).
inline void Idct8(const std::int32_t x[8], std::int32_t y[8]) {
  const std::int32_t z = M(Add(x[2], x[6]), 35467);
  const std::int32_t t2 = Add(z, M(x[6], -121094));
  const std::int32_t t3 = Add(z, M(x[2], 50159));
  const std::int32_t t0 = Add(x[0], x[4]);
  const std::int32_t t1 = Sub(x[0], x[4]);
  const std::int32_t e0 = Add(t0, t3), e3 = Sub(t0, t3), e1 = Add(t1, t2), e2 = Sub(t1, t2);

  const std::int32_t z5 = M(Add(Add(x[1], x[3]), Add(x[5], x[7])), 77062);
  const std::int32_t za = Add(z5, M(Add(x[7], x[3]), -128553));
  const std::int32_t zb = Add(z5, M(Add(x[5], x[1]), -25570));
  const std::int32_t p = M(Add(x[7], x[1]), -58980);
  const std::int32_t q = M(Add(x[5], x[3]), -167963);
  const std::int32_t o0 = Add(Add(zb, M(x[1], 98390)), p);
  const std::int32_t o1 = Add(Add(za, M(x[3], 201373)), q);
  const std::int32_t o2 = Add(Add(zb, M(x[5], 134553)), q);
  const std::int32_t o3 = Add(Add(za, M(x[7], 19571)), p);

  Butterfly(e0, e1, e2, e3, o0, o1, o2, o3, y);
}

// Idct8 for inputs whose last four values are 0: each product of 0 is 0 and each sum with it
// the other term, so the result is Idct8's, with three multiplications fewer.
inline void Idct8FirstFour(const std::int32_t x[8], std::int32_t y[8]) {
  const std::int32_t z = M(x[2], 35467);
  const std::int32_t t3 = Add(z, M(x[2], 50159));
  const std::int32_t e0 = Add(x[0], t3), e3 = Sub(x[0], t3), e1 = Add(x[0], z), e2 = Sub(x[0], z);

  const std::int32_t z5 = M(Add(x[1], x[3]), 77062);
  const std::int32_t za = Add(z5, M(x[3], -128553));
  const std::int32_t zb = Add(z5, M(x[1], -25570));
  const std::int32_t p = M(x[1], -58980);
  const std::int32_t q = M(x[3], -167963);
  const std::int32_t o0 = Add(Add(zb, M(x[1], 98390)), p);
  const std::int32_t o1 = Add(Add(za, M(x[3], 201373)), q);
  const std::int32_t o2 = Add(zb, q);
  const std::int32_t o3 = Add(za, p);

  Butterfly(e0, e1, e2, e3, o0, o1, o2, o3, y);
}

// Idct8 for inputs whose last six values are 0, on the same grounds.
inline void Idct8FirstTwo(const std::int32_t x[8], std::int32_t y[8]) {
  const std::int32_t z5 = M(x[1], 77062);
  const std::int32_t zb = Add(z5, M(x[1], -25570));
  const std::int32_t p = M(x[1], -58980);
  const std::int32_t o0 = Add(Add(zb, M(x[1], 98390)), p);
  const std::int32_t o3 = Add(z5, p);
  y[0] = Add(x[0], o0);
  y[7] = Sub(x[0], o0);
  y[1] = Add(x[0], z5);
  y[6] = Sub(x[0], z5);
  y[2] = Add(x[0], zb);
  y[5] = Sub(x[0], zb);
  y[3] = Add(x[0], o3);
  y[4] = Sub(x[0], o3);
}

// The colour conversion's clamp, indexed by a sample plus 384.
constexpr auto kClamp = MakeRgb565Clamp<768, 256>();

inline std::int32_t ClampIndex(std::int32_t i) { return decltype(kClamp)::Index(i); }

// Converts one macroblock's samples (after the transform) to RGB565 at `out` (row stride in
// pixels) through the clamp tables, pixel by pixel, clamping every index. Y0..Y3 cover the four
// 8x8 quarters; C1 and C2 cover the macroblock at half resolution.
void ConvertMacroblockClamped(const std::int16_t blocks[kJbpBlocksPerMacroblock][64],
                              std::uint16_t* out, std::uint32_t stride) {
  // The three chroma terms of each of the 64 chroma samples, computed once for their 2x2 pixels.
  std::int32_t redTerm[64], greenTerm[64], blueTerm[64];
  for (int i = 0; i < 64; ++i) {
    const std::int32_t u = blocks[4][i];
    const std::int32_t v = blocks[5][i];
    redTerm[i] = M(v, 116129);
    greenTerm[i] = Add(v * 22553, u * 46801) >> 16;
    blueTerm[i] = M(u, 91881);
  }
  for (int quarter = 0; quarter < 4; ++quarter) {
    const std::int16_t* luma = blocks[quarter];
    const int top = (quarter >> 1) * 8, left = (quarter & 1) * 8;
    for (int y = 0; y < 8; ++y) {
      std::uint16_t* row = out + static_cast<std::size_t>(top + y) * stride + left;
      const int chromaRow = ((top + y) >> 1) * 8 + (left >> 1);
      for (int x = 0; x < 8; ++x) {
        const std::int32_t l = luma[y * 8 + x] + 384;
        const int c = chromaRow + (x >> 1);
        row[x] = static_cast<std::uint16_t>(kClamp.red[ClampIndex(l + redTerm[c])] |
                                            kClamp.green[ClampIndex(l - greenTerm[c])] |
                                            kClamp.blue[ClampIndex(l + blueTerm[c])]);
      }
    }
  }
}

// The bounds within which pixels take the unclamped way: luma samples in -512..511 and chroma
// terms in -256..255, whose sums (with the level shift) index the wide table below without a
// check. Real pictures stay far inside them; anything else takes the clamped way.
constexpr std::int32_t kLumaBound = 512;
constexpr std::int32_t kTermBound = 256;
constexpr int kWideTableOffset = 1024;
// Entry i: the fields of value i - 1024, clamped to 0..255 by the table itself.
constexpr auto kWideClamp = MakeRgb565Clamp<2 * kWideTableOffset, kWideTableOffset>();
// Index of luma sample 0 plus term 0: the level shift of 128 folded in.
constexpr std::int32_t kWideZero = kWideTableOffset + 128;
static_assert(kWideZero - kLumaBound - kTermBound >= 0 &&
              kWideZero + (kLumaBound - 1) + (kTermBound - 1) < 2 * kWideTableOffset);

// True when every sample of the 64 at `samples` lies in -(bound)..bound-1 for a power of two
// `bound` up to 1 << 14: its bits from log2(bound) to 15 are all equal. Four samples to a 64-bit
// word: a sample's bit 15 shifted into its neighbour's bit 0 is never tested.
template <std::int32_t kBound>
bool SamplesWithinBound(const std::int16_t* samples) {
  static_assert(kBound >= 2 && kBound <= (1 << 14) && (kBound & (kBound - 1)) == 0);
  constexpr std::uint64_t kLane = static_cast<std::uint16_t>(~(2 * kBound - 1));
  constexpr std::uint64_t kTested = kLane | kLane << 16 | kLane << 32 | kLane << 48;
  std::uint64_t differing = 0;
  for (int i = 0; i < 16; ++i) {
    std::uint64_t w;
    std::memcpy(&w, samples + 4 * i, sizeof w);
    differing |= w ^ (w << 1);
  }
  return (differing & kTested) == 0;
}

// The 2x2 pixels of one chroma sample (u, v) over the luma samples at `luma` (two of a row and
// the two below them) as two pair words (top row, bottom row; the left pixel of each pair in the
// low half). With kChecked the terms are tested against the unclamped way's bounds first and the
// clamped way taken outside them; without, the caller knows they hold.
template <bool kChecked>
inline void ConvertChromaSample(std::int32_t u, std::int32_t v, const std::int16_t* luma,
                                std::uint32_t* top, std::uint32_t* bottom) {
  const std::int32_t redTerm = M(v, 116129);
  const std::int32_t greenTerm = Add(v * 22553, u * 46801) >> 16;
  const std::int32_t blueTerm = M(u, 91881);
  const std::int32_t l0 = luma[0], l1 = luma[1], l2 = luma[8], l3 = luma[9];
  static_assert((kTermBound & (kTermBound - 1)) == 0);
  if (!kChecked || (static_cast<std::uint32_t>(redTerm + kTermBound) |
                    static_cast<std::uint32_t>(greenTerm + kTermBound) |
                    static_cast<std::uint32_t>(blueTerm + kTermBound)) < 2 * kTermBound) {
    const std::uint16_t* red = kWideClamp.red + (kWideZero + redTerm);
    const std::uint16_t* green = kWideClamp.green + (kWideZero - greenTerm);
    const std::uint16_t* blue = kWideClamp.blue + (kWideZero + blueTerm);
    *top = static_cast<std::uint32_t>(red[l0] | green[l0] | blue[l0]) |
           static_cast<std::uint32_t>(red[l1] | green[l1] | blue[l1]) << 16;
    *bottom = static_cast<std::uint32_t>(red[l2] | green[l2] | blue[l2]) |
              static_cast<std::uint32_t>(red[l3] | green[l3] | blue[l3]) << 16;
    return;
  }
  auto pixel = [&](std::int32_t l) -> std::uint32_t {
    const std::int32_t at = l + 384;
    return kClamp.red[ClampIndex(at + redTerm)] | kClamp.green[ClampIndex(at - greenTerm)] |
           kClamp.blue[ClampIndex(at + blueTerm)];
  };
  *top = pixel(l0) | pixel(l1) << 16;
  *bottom = pixel(l2) | pixel(l3) << 16;
}

// Quarter by quarter (each luma block with the 4x4 chroma samples over it), so that within a
// quarter every sample's luma, chroma and output places are fixed offsets from pointers moved
// once per chroma row.
template <bool kChecked>
void ConvertChromaSamples(const std::int16_t blocks[kJbpBlocksPerMacroblock][64],
                          std::uint16_t* out, std::uint32_t stride) {
  for (int quarter = 0; quarter < 4; ++quarter) {
    const int qy = quarter >> 1, qx = quarter & 1;
    const std::int16_t* luma = blocks[quarter];
    const std::int16_t* u = blocks[4] + qy * 32 + qx * 4;
    const std::int16_t* v = blocks[5] + qy * 32 + qx * 4;
    std::uint16_t* row0 = out + static_cast<std::size_t>(qy) * 8 * stride + qx * 8;
    for (int cy = 0; cy < 4; ++cy) {
      std::uint16_t* row1 = row0 + stride;
      for (int cx = 0; cx < 4; ++cx) {
        std::uint32_t top, bottom;
        ConvertChromaSample<kChecked>(u[cx], v[cx], luma + 2 * cx, &top, &bottom);
        std::memcpy(row0 + 2 * cx, &top, sizeof top);
        std::memcpy(row1 + 2 * cx, &bottom, sizeof bottom);
      }
      luma += 16;
      u += 8;
      v += 8;
      row0 += 2 * static_cast<std::size_t>(stride);
    }
  }
}

// True when all 64 samples at `samples` equal the first (a block that held only its first
// coefficient). Most other blocks differ within their first four samples.
bool SamplesUniform(const std::int16_t* samples) {
  const std::uint64_t first = 0x0001000100010001ull * static_cast<std::uint16_t>(samples[0]);
  for (int i = 0; i < 16; ++i) {
    std::uint64_t w;
    std::memcpy(&w, samples + 4 * i, sizeof w);
    if (w != first) return false;
  }
  return true;
}

// ConvertChromaSamples<false> for a macroblock whose chroma samples are all alike: the three
// table rows are the same for every pixel, so each pixel is its luma sample's three entries.
void ConvertUniformChroma(const std::int16_t blocks[kJbpBlocksPerMacroblock][64],
                          const std::uint16_t* red, const std::uint16_t* green,
                          const std::uint16_t* blue, std::uint16_t* out, std::uint32_t stride) {
  for (int quarter = 0; quarter < 4; ++quarter) {
    const std::int16_t* luma = blocks[quarter];
    std::uint16_t* row =
        out + static_cast<std::size_t>(quarter >> 1) * 8 * stride + (quarter & 1) * 8;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; x += 2) {
        const std::int32_t l0 = luma[x], l1 = luma[x + 1];
        const std::uint32_t pair = static_cast<std::uint32_t>(red[l0] | green[l0] | blue[l0]) |
                                   static_cast<std::uint32_t>(red[l1] | green[l1] | blue[l1]) << 16;
        std::memcpy(row + x, &pair, sizeof pair);
      }
      luma += 8;
      row += stride;
    }
  }
}

// The same pixels as ConvertMacroblockClamped, the handheld's way: with every luma sample of the
// macroblock in -512..511 (every macroblock of a real picture), each chroma sample whose three
// terms lie in -256..255 gives its 2x2 pixels through the wide table without clamping, two
// pixels to a 32-bit store; a chroma sample outside takes the clamped way for its four pixels.
// Chroma samples in -128..127 (most macroblocks) give terms inside those bounds (red's, the
// widest, lie in -227..225): such a macroblock needs no test per sample.
void ConvertMacroblockPlain(const std::int16_t blocks[kJbpBlocksPerMacroblock][64],
                            std::uint16_t* out, std::uint32_t stride) {
  static_assert(kLumaBound == 512);
  if (!SamplesWithinBound<kLumaBound>(blocks[0]) || !SamplesWithinBound<kLumaBound>(blocks[1]) ||
      !SamplesWithinBound<kLumaBound>(blocks[2]) || !SamplesWithinBound<kLumaBound>(blocks[3])) {
    ConvertMacroblockClamped(blocks, out, stride);
    return;
  }
  if (SamplesUniform(blocks[4]) && SamplesUniform(blocks[5])) {
    const std::int32_t u = blocks[4][0];
    const std::int32_t v = blocks[5][0];
    const std::int32_t redTerm = M(v, 116129);
    const std::int32_t greenTerm = Add(v * 22553, u * 46801) >> 16;
    const std::int32_t blueTerm = M(u, 91881);
    if ((static_cast<std::uint32_t>(redTerm + kTermBound) |
         static_cast<std::uint32_t>(greenTerm + kTermBound) |
         static_cast<std::uint32_t>(blueTerm + kTermBound)) < 2 * kTermBound) {
      ConvertUniformChroma(blocks, kWideClamp.red + (kWideZero + redTerm),
                           kWideClamp.green + (kWideZero - greenTerm),
                           kWideClamp.blue + (kWideZero + blueTerm), out, stride);
      return;
    }
  }
  if (SamplesWithinBound<128>(blocks[4]) && SamplesWithinBound<128>(blocks[5])) {
    ConvertChromaSamples<false>(blocks, out, stride);
  } else {
    ConvertChromaSamples<true>(blocks, out, stride);
  }
}

// The chroma terms of a macroblock's 64 chroma samples.
struct ChromaTerms {
  alignas(16) std::int32_t red[64];
  alignas(16) std::int32_t green[64];
  alignas(16) std::int32_t blue[64];
};

void ComputeChromaTerms(const std::int16_t* c1, const std::int16_t* c2, ChromaTerms* t) {
  for (int i = 0; i < 64; ++i) {
    const std::int32_t u = c1[i];
    const std::int32_t v = c2[i];
    t->red[i] = M(v, 116129);
    t->green[i] = Add(v * 22553, u * 46801) >> 16;
    t->blue[i] = M(u, 91881);
  }
}

#if defined(__SSE2__)
// Eight pixels of one row: luma plus a chroma term, clamped to 0..255 exactly as the clamp
// tables do (the 32-bit sums saturate to 16 bits first, which keeps their side of the range).
inline __m128i Field(__m128i lumaLow, __m128i lumaHigh, const std::int32_t* terms, bool subtract) {
  const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(terms));
  const __m128i low = _mm_unpacklo_epi32(t, t);  // each term serves two pixels
  const __m128i high = _mm_unpackhi_epi32(t, t);
  const __m128i sumLow = subtract ? _mm_sub_epi32(lumaLow, low) : _mm_add_epi32(lumaLow, low);
  const __m128i sumHigh = subtract ? _mm_sub_epi32(lumaHigh, high) : _mm_add_epi32(lumaHigh, high);
  const __m128i v = _mm_packs_epi32(sumLow, sumHigh);
  return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}
#endif

void ConvertMacroblockFast(const std::int16_t blocks[kJbpBlocksPerMacroblock][64],
                           std::uint16_t* out, std::uint32_t stride) {
#if defined(__SSE2__)
  ChromaTerms t;
  ComputeChromaTerms(blocks[4], blocks[5], &t);
  const __m128i shift = _mm_set1_epi32(128);
  const __m128i redMask = _mm_set1_epi16(0xF8);
  const __m128i greenMask = _mm_set1_epi16(0xFC);
  for (int quarter = 0; quarter < 4; ++quarter) {
    const std::int16_t* luma = blocks[quarter];
    const int top = (quarter >> 1) * 8, left = (quarter & 1) * 8;
    for (int y = 0; y < 8; ++y) {
      const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + y * 8));
      // Sign-extended to 32 bits, level-shifted.
      const __m128i lumaLow = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(l, l), 16), shift);
      const __m128i lumaHigh = _mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(l, l), 16), shift);
      const int c = ((top + y) >> 1) * 8 + (left >> 1);
      const __m128i red = Field(lumaLow, lumaHigh, t.red + c, false);
      const __m128i green = Field(lumaLow, lumaHigh, t.green + c, true);
      const __m128i blue = Field(lumaLow, lumaHigh, t.blue + c, false);
      const __m128i pixels =
          _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(red, redMask), 8),
                                    _mm_slli_epi16(_mm_and_si128(green, greenMask), 3)),
                       _mm_srli_epi16(blue, 3));
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(top + y) * stride + left),
          pixels);
    }
  }
#else
  ConvertMacroblockPlain(blocks, out, stride);
#endif
}

}  // namespace

const std::uint8_t kJbpZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

bool Jbp1ParseHeader(const std::uint8_t* b, std::uint32_t size, Jbp1Header* h) {
  if (b == nullptr || size < kJbp1HeaderSize) return false;
  std::memcpy(h->magic, b, 4);
  h->tableOffset = ReadU32(b + 4);
  h->flags = ReadU32(b + 8);
  h->quality = ReadU32(b + 12);
  h->width = ReadU16(b + 16);
  h->height = ReadU16(b + 18);
  h->bitsPerPixel = ReadU32(b + 20);
  h->reserved24 = ReadU32(b + 24);
  h->dcSize = ReadU32(b + 28);
  h->acSize = ReadU32(b + 32);
  h->reserved36 = ReadU32(b + 36);
  h->reserved40 = ReadU32(b + 40);
  return true;
}

// --- Bit reader ---

void JbpBitReaderStart(JbpBitReader* r, const std::uint8_t* begin, const std::uint8_t* end) {
  r->next = begin;
  r->end = end;
  r->buffer = 0;
  r->count = 0;
  r->overrun = false;
}

std::uint32_t JbpReadBit(JbpBitReader* r) {
  if (r->count == 0) {
    Refill(r);
    if (r->count == 0) {
      r->overrun = true;
      return 0;
    }
  }
  return TakeBits(r, 1);
}

namespace {

}  // namespace

std::int32_t JbpReadValue(JbpBitReader* r, std::uint32_t category) {
  if (category == 0) return 0;
  std::uint32_t v = 0;
  if (r->count < category) Refill(r);
  if (r->count >= category) {
    // The extra bits come most significant first, the reverse of the stream's bit order.
    v = ReverseBits(TakeBits(r, category), category);
  } else {
    for (std::uint32_t i = 0; i < category; ++i) v = (v << 1) | JbpReadBit(r);
  }
  return SignedValue(v, category);
}

// --- Huffman trees ---

std::int32_t JbpBuildTree(JbpTree* tree, const std::int32_t* counts, std::int32_t n) {
  tree->symbols = n;
  tree->nodeCount = 0;
  if (n < 1 || n > kJbpAcSymbols) return 0;
  // The rule picks the smallest count, the lower index winning ties, and new nodes take rising
  // indices: exactly the order of (count, index) pairs, so a heap of them makes the same tree.
  // Each pair is one key, the biased count above the index, so that one comparison of keys
  // orders them as the pairs. Forged counts may be negative: every count and sum of the search
  // lies between 256 * -2^31 = -2^39 and 2 * kCountBound, so the count plus 2^40 fits in 42 bits
  // and the key in 58.
  static_assert(kCountBound < (std::int64_t{1} << 31) && kJbpMaxNodes < (1 << 16) &&
                kJbpAcSymbols <= 256);
  constexpr int kIndexBits = 16;
  constexpr std::int64_t kBias = std::int64_t{1} << 40;
  const auto key = [](std::int64_t count, std::int32_t index) {
    return (static_cast<std::uint64_t>(count + kBias) << kIndexBits) |
           static_cast<std::uint32_t>(index);
  };
  const auto countOf = [](std::uint64_t k) {
    return static_cast<std::int64_t>(k >> kIndexBits) - kBias;
  };
  std::array<std::uint64_t, kJbpMaxNodes> heap;
  std::size_t size = 0;
  const auto greater = std::greater<std::uint64_t>();
  for (std::int32_t i = 0; i < n; ++i) {
    if (counts[i] < kCountBound) {
      heap[size++] = key(counts[i], i);
    }
  }
  std::make_heap(heap.begin(), heap.begin() + size, greater);
  constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;
  std::int32_t next = n;
  while (next < 2 * n - 1 && size >= 2) {
    std::pop_heap(heap.begin(), heap.begin() + size--, greater);
    const std::uint64_t first = heap[size];
    std::pop_heap(heap.begin(), heap.begin() + size--, greater);
    const std::uint64_t second = heap[size];
    tree->child0[next] = static_cast<std::int16_t>(first & kIndexMask);
    tree->child1[next] = static_cast<std::int16_t>(second & kIndexMask);
    const std::int64_t sum = countOf(first) + countOf(second);
    // A sum at the bound leaves the search, as a merged entry does.
    if (sum < kCountBound) {
      heap[size++] = key(sum, next);
      std::push_heap(heap.begin(), heap.begin() + size, greater);
    }
    ++next;
  }
  tree->nodeCount = next;
  return next;
}

std::int32_t JbpReadSymbol(const JbpTree& tree, JbpBitReader* reader) {
  // Children always have lower numbers than their node, so the walk ends within nodeCount steps.
  std::int32_t node = tree.nodeCount - 1;
  while (node >= tree.symbols) {
    node = JbpReadBit(reader) ? tree.child1[node] : tree.child0[node];
  }
  return node;
}

void JbpBuildLookup(const JbpTree& tree, JbpLookup* lookup) {
  for (std::uint32_t prefix = 0; prefix < 256; ++prefix) {
    std::int32_t node = tree.nodeCount - 1;
    std::uint32_t used = 0;
    while (node >= tree.symbols && used < 8) {
      node = ((prefix >> used) & 1) ? tree.child1[node] : tree.child0[node];
      ++used;
    }
    lookup->node[prefix] = static_cast<std::int16_t>(node);
    lookup->length[prefix] = static_cast<std::uint8_t>(used);
  }
}

std::int32_t JbpReadSymbolFast(const JbpTree& tree, const JbpLookup& lookup, JbpBitReader* reader) {
  if (reader->count < 8) Refill(reader);
  // Near the end of the stream the plain walk keeps the overrun rule exact.
  if (reader->count < 8) return JbpReadSymbol(tree, reader);
  const std::uint32_t prefix = static_cast<std::uint32_t>(reader->buffer) & 0xFF;
  std::int32_t node = lookup.node[prefix];
  TakeBits(reader, lookup.length[prefix]);
  while (node >= tree.symbols) {
    node = JbpReadBit(reader) ? tree.child1[node] : tree.child0[node];
  }
  return node;
}

void JbpBuildValueLookup(const JbpTree& tree, bool acCode, JbpValueLookup* lookup) {
  constexpr std::uint32_t kPrefixes = 1u << kJbpValueLookupBits;
  for (std::uint32_t prefix = 0; prefix < kPrefixes; ++prefix) {
    std::int32_t node = tree.nodeCount - 1;
    std::uint32_t used = 0;
    while (node >= tree.symbols && used < kJbpValueLookupBits) {
      node = ((prefix >> used) & 1) ? tree.child1[node] : tree.child0[node];
      ++used;
    }
    std::uint32_t entry = 0;  // a longer code
    if (node < tree.symbols) {
      const std::uint32_t category = CategoryOf(node, acCode);
      entry = static_cast<std::uint32_t>(node) | (used << 8);
      if (category == 0) {
        entry |= kJbpValueIncluded;
      } else if (used + category <= kJbpValueLookupBits) {
        const std::uint32_t bits = (prefix >> used) & ((1u << category) - 1);
        const std::int32_t value = SignedValue(ReverseBits(bits, category), category);
        entry = static_cast<std::uint32_t>(node) | ((used + category) << 8) | kJbpValueIncluded |
                (static_cast<std::uint32_t>(value) << 16);
      }
    }
    lookup->entry[prefix] = entry;
  }
}

std::int32_t JbpReadSymbolValue(const JbpTree& tree, const JbpLookup& lookup,
                                const JbpValueLookup& values, bool acCode, JbpBitReader* reader,
                                std::int32_t* value) {
  return ReadSymbolValue(tree, lookup, values, acCode, reader, value);
}

// --- Transform ---

// The column tests read four 16-bit coefficients at a time out of one 64-bit word.
static_assert(std::endian::native == std::endian::little);

namespace {

// Which columns of a block hold anything below their first row: rows 1-7 ORed together, four
// columns to a 64-bit word (column c in bits 16c..16c+15 of word c / 4).
struct ColumnsInUse {
  std::uint64_t word[2];
  bool Any(int c) const { return ((word[c >> 2] >> (16 * (c & 3))) & 0xFFFF) != 0; }
};

// Word `i` of a block (four coefficients), loaded in place rather than through a copy.
inline std::uint64_t BlockWord(const std::int16_t* block, int i) {
  std::uint64_t w;
  std::memcpy(&w, block + 4 * i, sizeof w);
  return w;
}

inline ColumnsInUse FindColumnsInUse(const std::int16_t* block) {
  ColumnsInUse used{{0, 0}};
  for (int r = 1; r < 8; ++r) {
    used.word[0] |= BlockWord(block, 2 * r);
    used.word[1] |= BlockWord(block, 2 * r + 1);
  }
  return used;
}

}  // namespace

void JbpIdct(std::int16_t* block, const std::int16_t* quant) {
  std::int32_t x[8];
  std::int32_t y[8];
  // Most columns of a real picture hold nothing below their first coefficient: one pass over
  // the rows finds them all.
  const ColumnsInUse used = FindColumnsInUse(block);
  // A block with nothing but its first coefficient (flat areas, much of the colour planes):
  // both passes take their short cuts everywhere, which leaves the dequantised value shifted
  // down by 3 in all 64 places.
  if ((used.word[0] | used.word[1] | (BlockWord(block, 0) & ~std::uint64_t{0xFFFF}) |
       BlockWord(block, 1)) == 0) {
    const auto dc = static_cast<std::int16_t>(block[0] * quant[0]);
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(dc >> 3));
    const std::uint64_t word = 0x0001000100010001ull * v;
    for (int i = 0; i < 16; ++i) std::memcpy(block + 4 * i, &word, sizeof word);
    return;
  }
  // Most of the rest hold nothing in their last four rows (the high frequencies a picture's
  // quantisation drops): the same columns of rows 4-7 ORed together.
  const ColumnsInUse lower{
      {BlockWord(block, 8) | BlockWord(block, 10) | BlockWord(block, 12) | BlockWord(block, 14),
       BlockWord(block, 9) | BlockWord(block, 11) | BlockWord(block, 13) | BlockWord(block, 15)}};
  for (int c = 0; c < 8; ++c) {
    if (!used.Any(c)) {
      const std::int16_t dc = static_cast<std::int16_t>(block[c] * quant[c]);
      for (int r = 0; r < 8; ++r) block[r * 8 + c] = dc;
      continue;
    }
    if (!lower.Any(c)) {
      for (int r = 0; r < 4; ++r) x[r] = block[r * 8 + c] * quant[r * 8 + c];
      if ((x[2] | x[3]) == 0) {
        Idct8FirstTwo(x, y);
      } else {
        Idct8FirstFour(x, y);
      }
    } else {
      for (int r = 0; r < 8; ++r) x[r] = block[r * 8 + c] * quant[r * 8 + c];
      Idct8(x, y);
    }
    for (int r = 0; r < 8; ++r) block[r * 8 + c] = static_cast<std::int16_t>(y[r]);
  }
  for (int r = 0; r < 8; ++r) {
    std::int16_t* row = block + r * 8;
    std::uint64_t halves[2];
    std::memcpy(halves, row, sizeof halves);
    // A row with only its first value transforms to that value everywhere (every product of the
    // transform is then a product of 0): the same result, computed without the transform.
    if (((halves[0] & ~std::uint64_t{0xFFFF}) | halves[1]) == 0) {
      const std::int16_t v = static_cast<std::int16_t>(row[0] >> 3);
      for (int c = 0; c < 8; ++c) row[c] = v;
      continue;
    }
    for (int c = 0; c < 8; ++c) x[c] = row[c];
    if (halves[1] == 0 && (halves[0] >> 32) == 0) {
      Idct8FirstTwo(x, y);
    } else if (halves[1] == 0) {
      Idct8FirstFour(x, y);
    } else {
      Idct8(x, y);
    }
    for (int c = 0; c < 8; ++c) row[c] = static_cast<std::int16_t>(y[c] >> 3);
  }
}

// The same transform on eight lanes at once: pass one runs over all columns together, pass two
// over all rows together. Every lane does exactly the scalar arithmetic (wrapping 32-bit sums,
// products shifted right by 16), so the result is bit-identical to JbpIdct; the zero short cuts
// of JbpIdct change no value and are not needed here.
namespace {

typedef std::uint32_t Lanes __attribute__((vector_size(16)));
typedef std::int32_t SignedLanes __attribute__((vector_size(16)));

inline Lanes MulShift(Lanes a, std::int32_t k) {
  const Lanes product = a * static_cast<std::uint32_t>(k);
  return reinterpret_cast<Lanes>(reinterpret_cast<SignedLanes>(product) >> 16);
}

inline void Idct8Lanes(const Lanes x[8], Lanes y[8]) {
  const Lanes z = MulShift(x[2] + x[6], 35467);
  const Lanes t2 = z + MulShift(x[6], -121094);
  const Lanes t3 = z + MulShift(x[2], 50159);
  const Lanes t0 = x[0] + x[4];
  const Lanes t1 = x[0] - x[4];
  const Lanes e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;
  const Lanes z5 = MulShift(x[1] + x[3] + x[5] + x[7], 77062);
  const Lanes za = z5 + MulShift(x[7] + x[3], -128553);
  const Lanes zb = z5 + MulShift(x[5] + x[1], -25570);
  const Lanes p = MulShift(x[7] + x[1], -58980);
  const Lanes q = MulShift(x[5] + x[3], -167963);
  const Lanes o0 = zb + MulShift(x[1], 98390) + p;
  const Lanes o1 = za + MulShift(x[3], 201373) + q;
  const Lanes o2 = zb + MulShift(x[5], 134553) + q;
  const Lanes o3 = za + MulShift(x[7], 19571) + p;
  y[0] = e0 + o0;
  y[7] = e0 - o0;
  y[1] = e1 + o1;
  y[6] = e1 - o1;
  y[2] = e2 + o2;
  y[5] = e2 - o2;
  y[3] = e3 + o3;
  y[4] = e3 - o3;
}

}  // namespace


void JbpIdctFast(std::int16_t* block, const std::int16_t* quant) {
  // Which columns hold anything below their first row: rows 1-7 ORed together, four columns to a
  // 64-bit word.
  std::uint64_t rowWords[16];
  std::memcpy(rowWords, block, sizeof rowWords);
  std::uint64_t lowColumns = 0, highColumns = 0;
  for (int r = 1; r < 8; ++r) {
    lowColumns |= rowWords[2 * r];
    highColumns |= rowWords[2 * r + 1];
  }
  if ((lowColumns | highColumns | (rowWords[0] & ~std::uint64_t{0xFFFF}) | rowWords[1]) == 0) {
    // Pass one gives the dequantised DC (as a 16-bit value) down column 0, pass two spreads it.
    const std::int16_t v =
        static_cast<std::int16_t>(static_cast<std::int16_t>(block[0] * quant[0]) >> 3);
    for (int i = 0; i < 64; ++i) block[i] = v;
    return;
  }
  // Pass one column by column: most columns of a real picture hold nothing but their first
  // coefficient, and those need no transform. Its results are kept transposed (column c at
  // 8c), so that pass two, four rows at a time, reads them in order.
  std::int16_t middle[64];
  std::int32_t cx[8], cy[8];
  for (int c = 0; c < 8; ++c) {
    const std::uint64_t columns = c < 4 ? lowColumns : highColumns;
    if (((columns >> (16 * (c & 3))) & 0xFFFF) == 0) {
      const std::int16_t dc = static_cast<std::int16_t>(block[c] * quant[c]);
      for (int r = 0; r < 8; ++r) middle[c * 8 + r] = dc;
      continue;
    }
    for (int r = 0; r < 8; ++r) cx[r] = block[r * 8 + c] * quant[r * 8 + c];
    Idct8(cx, cy);
    for (int r = 0; r < 8; ++r) middle[c * 8 + r] = static_cast<std::int16_t>(cy[r]);
  }
  Lanes x[8], y[8];
  for (int half = 0; half < 8; half += 4) {
    for (int c = 0; c < 8; ++c) {
      const std::int16_t* from = middle + c * 8 + half;
      x[c] = Lanes{static_cast<std::uint32_t>(static_cast<std::int32_t>(from[0])),
                   static_cast<std::uint32_t>(static_cast<std::int32_t>(from[1])),
                   static_cast<std::uint32_t>(static_cast<std::int32_t>(from[2])),
                   static_cast<std::uint32_t>(static_cast<std::int32_t>(from[3]))};
    }
    Idct8Lanes(x, y);
    for (int c = 0; c < 8; ++c) {
      const SignedLanes out = reinterpret_cast<SignedLanes>(y[c]) >> 3;
      for (int lane = 0; lane < 4; ++lane) {
        block[(half + lane) * 8 + c] = static_cast<std::int16_t>(out[lane]);
      }
    }
  }
}

void JbpConvertMacroblock(const std::int16_t blocks[kJbpBlocksPerMacroblock][64],
                          std::uint16_t* out, std::uint32_t stride) {
  ConvertMacroblockPlain(blocks, out, stride);
}

void JbpConvertMacroblockFast(const std::int16_t blocks[kJbpBlocksPerMacroblock][64],
                              std::uint16_t* out, std::uint32_t stride) {
  ConvertMacroblockFast(blocks, out, stride);
}

// --- Choice of the transform forms ---

namespace {

// -1 until decided.
std::atomic<int> gTransformPath{-1};

JbpTransformPath WidestPath() {
  return JbpAvx2Supported() ? JbpTransformPath::kAvx2 : JbpTransformPath::kSse2;
}

}  // namespace

JbpTransformPath JbpActiveTransformPath() {
  int state = gTransformPath.load(std::memory_order_relaxed);
  if (state < 0) {
    const bool forcePlain = HostSettingSwitchFromEnvironment("KESTREL_PLAIN_DECODER");
    state = static_cast<int>(forcePlain ? JbpTransformPath::kPlain : WidestPath());
    gTransformPath.store(state, std::memory_order_relaxed);
  }
  return static_cast<JbpTransformPath>(state);
}

void JbpUseTransformPath(JbpTransformPath path) {
  if (path == JbpTransformPath::kAvx2 && !JbpAvx2Supported()) path = WidestPath();
  gTransformPath.store(static_cast<int>(path), std::memory_order_relaxed);
}

// --- Decoder state ---

CJbpDecoder::CJbpDecoder() = default;

bool JbpReadSymbolCounts(const std::uint8_t* bytes, std::uint32_t size, std::uint64_t* pos,
                         std::int32_t dcCounts[kJbpDcSymbols],
                         std::int32_t acCounts[kJbpAcSymbols]) {
  std::uint64_t p = *pos;
  if (p + kDcTableBytes > size) return false;
  for (int i = 0; i < kJbpDcSymbols; ++i) {
    dcCounts[i] = static_cast<std::int32_t>(ReadU32(bytes + p + 4 * i));
  }
  p += kDcTableBytes;

  std::uint8_t acBytes[kAcTableBytes];
  const std::uint64_t acTableStart = p;
  std::uint32_t produced = 0;
  while (produced < kAcTableBytes) {
    if (p >= size) return false;
    const std::uint8_t b = bytes[p++];
    if (b != 0) {
      acBytes[produced++] = b;
      continue;
    }
    if (p >= size) return false;
    std::uint32_t run = bytes[p++] + 1u;
    if (run > kAcTableBytes - produced) run = kAcTableBytes - produced;
    std::memset(acBytes + produced, 0, run);
    produced += run;
  }
  *pos = acTableStart + ((p - acTableStart + 3) & ~std::uint64_t{3});
  for (int i = 0; i < kJbpAcSymbols; ++i) {
    acCounts[i] = static_cast<std::int32_t>(ReadU32(acBytes + 4 * i));
  }
  return true;
}

void CJbpDecoder::InitPictureTables() {
  // The clamp tables are built at compile time; what is left is to clear the state.
  width = 0;
  height = 0;
  flag31 = 0;
  input = nullptr;
  inputSize = 0;
  output = nullptr;
  outputSize = 0;
  outputCapacity = 0;
  firstFrame = 0;
  bitsPerPixel = 24;
  quality = 80;
  aligned = 1;
}

std::uint32_t CJbpDecoder::ParseHeader() {
  Jbp1Header h;
  if (input == nullptr || !Jbp1ParseHeader(input, inputSize, &h)) return 0;
  flag31 = (h.flags & kJbpFlag31) ? 1 : 0;
  flag30 = (h.flags & kJbpFlag30) ? 1 : 0;
  quality = h.quality;
  width = h.width;
  height = h.height;
  bitsPerPixel = h.bitsPerPixel;
  aligned = (width % 16 == 0 && height % 16 == 0) ? 1 : 0;
  alignedWidth = (width + 15) & ~15u;
  alignedHeight = (height + 15) & ~15u;
  // Computed wide: a forged bitsPerPixel must not wrap the stride.
  const std::uint64_t stride =
      static_cast<std::uint64_t>(alignedWidth) * (bitsPerPixel & 0xFFFF) / 8;
  outputStride = static_cast<std::uint32_t>(stride);
  if (width == 0 || height == 0) return 0;
  if (static_cast<std::uint64_t>(alignedWidth) * alignedHeight > kJbpMaxAlignedPixels) return 0;
  return 1;
}

void CJbpDecoder::Reset() { firstFrame = 1; }

// --- Entropy stage ---

struct JbpCoefficientReader::Code {
  JbpTree tree;
  JbpLookup lookup;
  JbpValueLookup values;
};

JbpCoefficientReader::JbpCoefficientReader(CJbpDecoder* state) : state_(state) {}

JbpCoefficientReader::~JbpCoefficientReader() {
  LocalFree(dcValues_);
  delete code_;
}

bool JbpCoefficientReader::Start() {
  CJbpDecoder& s = *state_;
  Jbp1Header h;
  if (s.input == nullptr || !Jbp1ParseHeader(s.input, s.inputSize, &h)) return false;
  if (h.width == 0 || h.height == 0) return false;
  const std::uint32_t alignedW = (h.width + 15u) & ~15u;
  const std::uint32_t alignedH = (h.height + 15u) & ~15u;
  if (static_cast<std::uint64_t>(alignedW) * alignedH > kJbpMaxAlignedPixels) return false;
  columns_ = alignedW / 16;
  rows_ = alignedH / 16;
  nextMacroblock_ = 0;

  const std::uint8_t* const begin = s.input;
  const std::uint8_t* const end = s.input + s.inputSize;
  std::uint64_t pos = h.tableOffset;
  std::int32_t dcCounts[kJbpDcSymbols], acCounts[kJbpAcSymbols];
  if (!JbpReadSymbolCounts(begin, s.inputSize, &pos, dcCounts, acCounts)) return false;

  if (h.flags & kJbpFlagQuantTables) {
    if (pos + 2 * kQuantTableBytes > s.inputSize) return false;
    for (std::uint32_t i = 0; i < kQuantTableBytes; ++i) {
      s.lumaQuant[i] = begin[pos + i];
      s.chromaQuant[i] = begin[pos + kQuantTableBytes + i];
    }
    pos += 2 * kQuantTableBytes;
    s.quantLoaded = 1;
  } else if (!s.quantLoaded) {
    return false;  // nothing to dequantise with
  }

  if (pos + h.dcSize > s.inputSize) return false;
  // Every code of a complete tree is at least one bit long, so the DC stream must hold a bit for
  // every block. This bounds the picture by its input: a forged size cannot make a few bytes
  // decode into millions of pixels.
  const std::uint64_t blocks =
      static_cast<std::uint64_t>(columns_) * rows_ * kJbpBlocksPerMacroblock;
  if (blocks > 8ull * h.dcSize) return false;
  const std::uint8_t* const dcBegin = begin + pos;
  acBegin_ = dcBegin + h.dcSize;

  // DC pass: one running sum through all blocks of all components, kept as 16-bit values.
  const std::size_t blockCount =
      static_cast<std::size_t>(columns_) * rows_ * kJbpBlocksPerMacroblock;
  LocalFree(dcValues_);
  dcValues_ = static_cast<std::int16_t*>(LocalAlloc(LMEM_FIXED, blockCount * sizeof(std::int16_t)));
  if (dcValues_ == nullptr) return false;
  if (code_ == nullptr) code_ = new Code;
  JbpTree* tree = &code_->tree;
  // Counts from a real encoder never reach the merge bound, so their trees are complete; an
  // incomplete one comes from forged counts.
  if (JbpBuildTree(tree, dcCounts, kJbpDcSymbols) != 2 * kJbpDcSymbols - 1) return false;
  JbpBuildLookup(*tree, &code_->lookup);
  JbpBuildValueLookup(*tree, false, &code_->values);
  JbpBitReader reader;
  JbpBitReaderStart(&reader, dcBegin, acBegin_);
  if (!jbp_bits::ReadDcValues(*tree, code_->lookup, code_->values, &reader, dcValues_,
                              blockCount)) {
    return false;
  }

  // The AC stream runs to the end of the picture: its stored size is not needed to decode, and
  // the end of the input bounds it.
  if (JbpBuildTree(tree, acCounts, kJbpAcSymbols) != 2 * kJbpAcSymbols - 1) return false;
  JbpBuildLookup(*tree, &code_->lookup);
  JbpBuildValueLookup(*tree, true, &code_->values);
  JbpBitReaderStart(&acReader_, acBegin_, end);
  return true;
}

bool JbpCoefficientReader::ReadMacroblock(std::int16_t blocks[kJbpBlocksPerMacroblock][64]) {
  if (dcValues_ == nullptr || nextMacroblock_ >= columns_ * rows_) return false;
  const std::int16_t* dc =
      dcValues_ + static_cast<std::size_t>(nextMacroblock_) * kJbpBlocksPerMacroblock;
  ++nextMacroblock_;
  // The reader is worked on in a local copy, which the compiler can keep in registers.
  JbpBitReader reader = acReader_;
  const Code& code = *code_;
  for (int b = 0; b < kJbpBlocksPerMacroblock; ++b) {
    std::int16_t* block = blocks[b];
    std::memset(block, 0, 64 * sizeof(std::int16_t));
    block[0] = dc[b];
    jbp_bits::ReadBlockAc(code.tree, code.lookup, code.values, &reader, block,
                          [](int, std::int32_t value) { return static_cast<std::int16_t>(value); });
    if (reader.overrun) break;
  }
  acReader_ = reader;
  return !reader.overrun;
}

// --- Picture decoder ---

JbpPictureRows::JbpPictureRows(CJbpDecoder* state) : state_(state), reader_(state) {}

bool JbpPictureRows::Start() {
  if (!reader_.Start()) return false;
  // The header was checked by Start; take its geometry again in case the caller skipped
  // ParseHeader.
  Jbp1Header h;
  Jbp1ParseHeader(state_->input, state_->inputSize, &h);
  state_->width = h.width;
  state_->height = h.height;
  state_->alignedWidth = reader_.MacroblockColumns() * 16;
  state_->alignedHeight = reader_.MacroblockRows() * 16;
  state_->bitsPerPixel = 16;
  state_->outputStride = state_->alignedWidth * 2;
  idct_ = JbpIdctFast;
  convert_ = ConvertMacroblockFast;
  switch (JbpActiveTransformPath()) {
    case JbpTransformPath::kPlain:
      idct_ = JbpIdct;
      convert_ = ConvertMacroblockPlain;
      break;
    case JbpTransformPath::kSse2:
      break;
    case JbpTransformPath::kAvx2:
      idct_ = JbpIdctAvx2;
      convert_ = JbpConvertMacroblockAvx2;
      break;
  }
  return true;
}

bool JbpPictureRows::DecodeRow() {
  if (row_ >= reader_.MacroblockRows() || state_->output == nullptr) return false;
  alignas(32) std::int16_t blocks[kJbpBlocksPerMacroblock][64];
  const std::uint32_t alignedWidth = state_->alignedWidth;
  std::uint16_t* out = state_->output + static_cast<std::size_t>(row_) * 16 * alignedWidth;
  for (std::uint32_t column = 0; column < reader_.MacroblockColumns(); ++column) {
    if (!reader_.ReadMacroblock(blocks)) return false;
    for (int b = 0; b < 4; ++b) idct_(blocks[b], state_->lumaQuant);
    idct_(blocks[4], state_->chromaQuant);
    idct_(blocks[5], state_->chromaQuant);
    convert_(blocks, out + column * 16, alignedWidth);
  }
  ++row_;
  return true;
}

std::uint32_t CJbpDecoder::DecodePicture() {
  JbpPictureRows rows(this);
  if (!rows.Start()) return 0;
  const std::uint32_t bytes = alignedWidth * alignedHeight * 2;  // bounded by the pixel limit

  bool allocated = false;
  if (output == nullptr) {
    output = static_cast<std::uint16_t*>(LocalAlloc(LMEM_FIXED, bytes));
    if (output == nullptr) return 0;
    allocated = true;
  } else if (outputCapacity < bytes) {
    return 0;
  }
  while (rows.RowsDone() < rows.Rows()) {
    if (!rows.DecodeRow()) {
      if (allocated) {
        LocalFree(output);
        output = nullptr;
      }
      return 0;
    }
  }
  outputSize = bytes;
  return 1;
}
