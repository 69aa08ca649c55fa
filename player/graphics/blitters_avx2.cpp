/*
 * Blends a row of the rule wipe in place, sixteen pixels per step, turning the level and the rule
 * bytes into a weight for each pixel. The row function does not test the processor itself, so
 * BlitAvx2Supported must have answered true first. Pixels after the last full group stay untouched
 * for the caller; the stubs for other processors leave it the whole row.
 */
#include "player/graphics/blitters_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Enables AVX2 for the marked functions only, so the rest of the file needs no such compiler flag.
#define KESTREL_AVX2 __attribute__((target("avx2")))

namespace {

// floor((d*(64-a) + s*a) / 64) per channel of sixteen pixels; every sum stays below 2^12, so
// 16-bit lanes hold it.
KESTREL_AVX2 inline __m256i Blend16(__m256i d, __m256i s, __m256i a, __m256i inv) {
  const __m256i low5 = _mm256_set1_epi16(0x1F);
  const __m256i low6 = _mm256_set1_epi16(0x3F);
  const __m256i r =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(d, 11), inv),
                                         _mm256_mullo_epi16(_mm256_srli_epi16(s, 11), a)),
                        6);
  const __m256i g = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(d, 5), low6), inv),
                       _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(s, 5), low6), a)),
      6);
  const __m256i b =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(d, low5), inv),
                                         _mm256_mullo_epi16(_mm256_and_si256(s, low5), a)),
                        6);
  return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(r, 11), _mm256_slli_epi16(g, 5)), b);
}

}  // namespace

bool BlitAvx2Supported() { return __builtin_cpu_supports("avx2"); }

KESTREL_AVX2 int RuleBlendRowAvx2(std::uint16_t* dst, const std::uint16_t* old,
                                  const std::uint8_t* rule, int width, std::uint32_t level) {
  // The cast keeps the low 16 bits, and the subtraction reads them as unsigned, so levels from
  // 32768 up still work. After the shift a weight is at most 16383, which the signed minimum
  // handles correctly.
  const __m256i top = _mm256_set1_epi16(static_cast<short>(level));
  const __m256i full = _mm256_set1_epi16(64);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i r =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rule + x)));
    // The unsigned saturating difference is 0 wherever the rule byte has not been reached.
    const __m256i w = _mm256_min_epi16(_mm256_srli_epi16(_mm256_subs_epu16(top, r), 2), full);
    // The weight belongs to the new picture, so the old one takes the destination role in the
    // blend although the result goes to dst.
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(old + x));
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                        Blend16(d, s, w, _mm256_sub_epi16(full, w)));
  }
  return x;
}

#else

bool BlitAvx2Supported() { return false; }
int RuleBlendRowAvx2(std::uint16_t*, const std::uint16_t*, const std::uint8_t*, int,
                     std::uint32_t) {
  return 0;
}

#endif
