#include "player/graphics/jbp_transform_avx2.h"

#include "player/graphics/jbp_movie_decoder.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTREL_JBP_AVX2 1
#endif

#if defined(KESTREL_JBP_AVX2)

#define KESTREL_AVX2 __attribute__((target("avx2")))

namespace {

// The transform's product: 32-bit wrapping multiplication, then an arithmetic shift by 16.
KESTREL_AVX2 inline __m256i MulShift(__m256i a, int k) {
  return _mm256_srai_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(k)), 16);
}

// The last stage of both transforms: the even and odd halves summed and taken apart.
KESTREL_AVX2 inline void Butterfly(__m256i e0, __m256i e1, __m256i e2, __m256i e3, __m256i o0,
                                   __m256i o1, __m256i o2, __m256i o3, __m256i y[8]) {
  y[0] = _mm256_add_epi32(e0, o0);
  y[7] = _mm256_sub_epi32(e0, o0);
  y[1] = _mm256_add_epi32(e1, o1);
  y[6] = _mm256_sub_epi32(e1, o1);
  y[2] = _mm256_add_epi32(e2, o2);
  y[5] = _mm256_sub_epi32(e2, o2);
  y[3] = _mm256_add_epi32(e3, o3);
  y[4] = _mm256_sub_epi32(e3, o3);
}

// One 8-point inverse transform in each of eight lanes, the factors of JbpIdct.
KESTREL_AVX2 inline void Idct8(const __m256i x[8], __m256i y[8]) {
  const __m256i z = MulShift(_mm256_add_epi32(x[2], x[6]), 35467);
  const __m256i t2 = _mm256_add_epi32(z, MulShift(x[6], -121094));
  const __m256i t3 = _mm256_add_epi32(z, MulShift(x[2], 50159));
  const __m256i t0 = _mm256_add_epi32(x[0], x[4]);
  const __m256i t1 = _mm256_sub_epi32(x[0], x[4]);
  const __m256i e0 = _mm256_add_epi32(t0, t3), e3 = _mm256_sub_epi32(t0, t3);
  const __m256i e1 = _mm256_add_epi32(t1, t2), e2 = _mm256_sub_epi32(t1, t2);
  const __m256i z5 = MulShift(
      _mm256_add_epi32(_mm256_add_epi32(x[1], x[3]), _mm256_add_epi32(x[5], x[7])), 77062);
  const __m256i za = _mm256_add_epi32(z5, MulShift(_mm256_add_epi32(x[7], x[3]), -128553));
  const __m256i zb = _mm256_add_epi32(z5, MulShift(_mm256_add_epi32(x[5], x[1]), -25570));
  const __m256i p = MulShift(_mm256_add_epi32(x[7], x[1]), -58980);
  const __m256i q = MulShift(_mm256_add_epi32(x[5], x[3]), -167963);
  const __m256i o0 = _mm256_add_epi32(_mm256_add_epi32(zb, MulShift(x[1], 98390)), p);
  const __m256i o1 = _mm256_add_epi32(_mm256_add_epi32(za, MulShift(x[3], 201373)), q);
  const __m256i o2 = _mm256_add_epi32(_mm256_add_epi32(zb, MulShift(x[5], 134553)), q);
  const __m256i o3 = _mm256_add_epi32(_mm256_add_epi32(za, MulShift(x[7], 19571)), p);
  Butterfly(e0, e1, e2, e3, o0, o1, o2, o3, y);
}

// Rows of eight 32-bit values become columns.
KESTREL_AVX2 inline void Transpose(__m256i r[8]) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// One 8-point transform of the movie decoder in each of eight lanes: JbpMovieIdct's sums of
// arithmetic shifts, term for term.
KESTREL_AVX2 inline __m256i Sra(__m256i a, int n) { return _mm256_srai_epi32(a, n); }
KESTREL_AVX2 inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
KESTREL_AVX2 inline __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }

KESTREL_AVX2 inline void MovieIdct8(const __m256i x[8], __m256i y[8]) {
  const __m256i s = Add(x[2], x[6]);
  const __m256i z1 = Add(Add(Sra(s, 7), Sra(s, 5)), Sra(s, 1));
  const __m256i t2 =
      Sub(Sub(Sub(Sub(z1, Sra(x[6], 4)), Sra(x[6], 2)), Sra(x[6], 1)), x[6]);
  const __m256i t3 = Add(Add(Add(z1, Sra(x[2], 7)), Sra(x[2], 2)), Sra(x[2], 1));
  const __m256i t0 = Add(x[0], x[4]);
  const __m256i t1 = Sub(x[0], x[4]);
  const __m256i e0 = Add(t0, t3), e3 = Sub(t0, t3), e1 = Add(t1, t2), e2 = Sub(t1, t2);

  const __m256i sum = Add(Add(x[1], x[3]), Add(x[5], x[7]));
  const __m256i z5 = Add(Add(Sra(sum, 5), Sra(sum, 3)), sum);
  const __m256i u = Add(x[7], x[3]);
  const __m256i za = Sub(Sub(Sub(Sub(z5, Sra(u, 4)), Sra(u, 2)), Sra(u, 1)), u);
  const __m256i w = Add(x[5], x[1]);
  const __m256i zb = Sub(Sub(Sub(z5, Sra(w, 7)), Sra(w, 3)), Sra(w, 2));
  const __m256i v = Add(x[7], x[1]);
  const __m256i p =
      Sub(_mm256_setzero_si256(), Add(Add(Sra(v, 6), Sra(v, 3)), Add(Sra(v, 2), Sra(v, 1))));
  const __m256i r = Add(x[5], x[3]);
  const __m256i q = Add(Add(Sra(r, 5), Sra(r, 1)), Add(r, r));
  const __m256i o0 = Add(Add(Add(zb, x[1]), Sra(x[1], 1)), p);
  const __m256i o1 = Sub(Add(Add(za, Add(Add(x[3], x[3]), x[3])), Sra(x[3], 4)), q);
  const __m256i o2 =
      Sub(Add(Add(Add(zb, Add(x[5], x[5])), Sra(x[5], 5)), Sra(x[5], 6)), q);
  const __m256i o3 = Add(Add(Add(Add(za, Sra(x[7], 2)), Sra(x[7], 5)), Sra(x[7], 6)), p);

  Butterfly(e0, e1, e2, e3, o0, o1, o2, o3, y);
}

// Sixteen pixels of one row from their luma, and the chroma term of each pixel pair, clamped to
// 0..255 as the clamp tables do (the 32-bit sums saturate to 16 bits first, which keeps their
// side of the range).
KESTREL_AVX2 inline __m256i Field(__m256i lumaLow, __m256i lumaHigh, const std::int32_t* terms,
                                  bool subtract) {
  // Terms t0..t7 serve pixel pairs; lumaLow holds pixels 0-3 and 8-11, lumaHigh 4-7 and 12-15
  // (the lanes of the 16-bit unpack), which are exactly the pairs of t0 t1 | t4 t5 and
  // t2 t3 | t6 t7.
  const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(terms));
  const __m256i low = _mm256_unpacklo_epi32(t, t);
  const __m256i high = _mm256_unpackhi_epi32(t, t);
  const __m256i sumLow =
      subtract ? _mm256_sub_epi32(lumaLow, low) : _mm256_add_epi32(lumaLow, low);
  const __m256i sumHigh =
      subtract ? _mm256_sub_epi32(lumaHigh, high) : _mm256_add_epi32(lumaHigh, high);
  const __m256i v = _mm256_packs_epi32(sumLow, sumHigh);
  return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

// The picture decoder's coefficients, dequantised here with the factors of their table (16-bit
// products for the DC, 32-bit ones for the transform).
struct QuantisedCoefficients {
  const std::int16_t* quant;

  KESTREL_AVX2 std::int16_t Dc(const std::int16_t* block) const {
    return static_cast<std::int16_t>(block[0] * quant[0]);
  }
  // Row r of the block, lane c holding coefficient (r, c).
  KESTREL_AVX2 __m256i Row(const std::int16_t* block, int r) const {
    const __m128i coefficients = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    const __m128i factors = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * r));
    return _mm256_mullo_epi32(_mm256_cvtepi16_epi32(coefficients), _mm256_cvtepi16_epi32(factors));
  }
};

// The movie decoder's coefficients, dequantised already while they were placed.
struct DequantisedCoefficients {
  KESTREL_AVX2 std::int16_t Dc(const std::int16_t* block) const { return block[0]; }
  KESTREL_AVX2 __m256i Row(const std::int16_t* block, int r) const {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r)));
  }
};

// The two-pass inverse transform both decoders share, in place: Transform8 (one 8-point
// transform in each of eight lanes) down the columns of the coefficients that `coefficients`
// gives, its results kept as 16-bit values, then along the rows, shifted by 3 and kept as 16-bit
// values again. Inlined into each entry point, whose call is the only one a block pays.
template <void (*Transform8)(const __m256i[8], __m256i[8]), typename Coefficients>
KESTREL_AVX2 __attribute__((always_inline)) inline void TwoPassIdct(std::int16_t* block,
                                                                    Coefficients coefficients) {
  const __m256i* rows = reinterpret_cast<const __m256i*>(block);
  const __m256i r01 = _mm256_loadu_si256(rows), r23 = _mm256_loadu_si256(rows + 1);
  const __m256i r45 = _mm256_loadu_si256(rows + 2), r67 = _mm256_loadu_si256(rows + 3);
  const __m256i allButFirst = _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                -1, -1, -1);
  const __m256i rest = _mm256_or_si256(_mm256_and_si256(r01, allButFirst),
                                       _mm256_or_si256(r23, _mm256_or_si256(r45, r67)));
  __m256i* out = reinterpret_cast<__m256i*>(block);
  if (_mm256_testz_si256(rest, rest)) {
    // Only the DC: pass one carries it (as a 16-bit value) down column 0, pass two spreads it.
    const __m256i flat =
        _mm256_set1_epi16(static_cast<std::int16_t>(coefficients.Dc(block) >> 3));
    for (int i = 0; i < 4; ++i) _mm256_storeu_si256(out + i, flat);
    return;
  }
  // Pass one, all eight columns at once: lane c of row r is coefficient (r, c).
  __m256i x[8], y[8];
  for (int r = 0; r < 8; ++r) x[r] = coefficients.Row(block, r);
  Transform8(x, y);
  // Its results are kept as 16-bit values, then turned so that lanes run down the rows.
  for (int r = 0; r < 8; ++r) y[r] = _mm256_srai_epi32(_mm256_slli_epi32(y[r], 16), 16);
  Transpose(y);
  // Pass two, all eight rows at once, and the final shift by 3 kept as a 16-bit value.
  Transform8(y, x);
  for (int c = 0; c < 8; ++c) x[c] = _mm256_srai_epi32(_mm256_slli_epi32(x[c], 13), 16);
  Transpose(x);
  for (int r = 0; r < 8; r += 2) {
    // The values fit 16 bits, so the saturating pack only interleaves the two rows' halves.
    const __m256i packed = _mm256_packs_epi32(x[r], x[r + 1]);
    _mm256_storeu_si256(out + r / 2, _mm256_permute4x64_epi64(packed, 0xD8));
  }
}

}  // namespace

bool JbpAvx2Supported() { return __builtin_cpu_supports("avx2"); }

KESTREL_AVX2 void JbpIdctAvx2(std::int16_t* block, const std::int16_t* quant) {
  TwoPassIdct<Idct8>(block, QuantisedCoefficients{quant});
}

KESTREL_AVX2 void JbpMovieIdctAvx2(std::int16_t* block) {
  TwoPassIdct<MovieIdct8>(block, DequantisedCoefficients{});
}

KESTREL_AVX2 void JbpConvertMacroblockAvx2(
    const std::int16_t blocks[kJbpBlocksPerMacroblock][64], std::uint16_t* out,
    std::uint32_t stride) {
  // The three chroma terms of each of the 64 chroma samples, computed once for their 2x2 pixels:
  // M(v, 116129), (v*22553 + u*46801) >> 16 and M(u, 91881) with 32-bit wrapping products.
  alignas(32) std::int32_t red[64], green[64], blue[64];
  for (int i = 0; i < 64; i += 8) {
    const __m256i u = _mm256_cvtepi16_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[4] + i)));
    const __m256i v = _mm256_cvtepi16_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[5] + i)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(red + i), MulShift(v, 116129));
    const __m256i g = _mm256_add_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(22553)),
                                       _mm256_mullo_epi32(u, _mm256_set1_epi32(46801)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(green + i), _mm256_srai_epi32(g, 16));
    _mm256_store_si256(reinterpret_cast<__m256i*>(blue + i), MulShift(u, 91881));
  }
  const __m256i shift = _mm256_set1_epi32(128);
  const __m256i redMask = _mm256_set1_epi16(0xF8);
  const __m256i greenMask = _mm256_set1_epi16(0xFC);
  for (int y = 0; y < 16; ++y) {
    // Sixteen luma samples: eight of the left quarter, eight of the right one.
    const int quarter = (y >> 3) * 2;
    const __m128i left =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[quarter] + (y & 7) * 8));
    const __m128i right =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[quarter + 1] + (y & 7) * 8));
    const __m256i l = _mm256_set_m128i(right, left);
    const __m256i lumaLow =
        _mm256_add_epi32(_mm256_srai_epi32(_mm256_unpacklo_epi16(l, l), 16), shift);
    const __m256i lumaHigh =
        _mm256_add_epi32(_mm256_srai_epi32(_mm256_unpackhi_epi16(l, l), 16), shift);
    const int c = (y >> 1) * 8;
    const __m256i r = Field(lumaLow, lumaHigh, red + c, false);
    const __m256i g = Field(lumaLow, lumaHigh, green + c, true);
    const __m256i b = Field(lumaLow, lumaHigh, blue + c, false);
    const __m256i pixels = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r, redMask), 8),
                        _mm256_slli_epi16(_mm256_and_si256(g, greenMask), 3)),
        _mm256_srli_epi16(b, 3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(y) * stride),
                        pixels);
  }
}

#else

bool JbpAvx2Supported() { return false; }
void JbpIdctAvx2(std::int16_t* block, const std::int16_t* quant) { JbpIdct(block, quant); }
void JbpConvertMacroblockAvx2(const std::int16_t blocks[kJbpBlocksPerMacroblock][64],
                              std::uint16_t* out, std::uint32_t stride) {
  JbpConvertMacroblock(blocks, out, stride);
}
void JbpMovieIdctAvx2(std::int16_t* block) { JbpMovieIdct(block); }

#endif
