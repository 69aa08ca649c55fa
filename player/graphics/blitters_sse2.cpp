/*
 * Blends rows eight pixels per step by splitting RGB565 into 16-bit channel lanes, mixing them by
 * weights that add up to 64 and packing them again. The weight is one constant, an alpha plane
 * byte or a rule level, depending on the row function. A process-wide switch, settled on first
 * query or by an explicit call, says whether these forms should be used. The row functions do not
 * consult it, so the caller has to; without SSE2 they return 0 and leave the whole row to the
 * plain loop.
 */
#include "player/graphics/blitters_sse2.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/setting_number.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// -1 until decided.
std::atomic<int> gFastPaths{-1};

#if defined(__SSE2__)
constexpr bool kCompiledIn = true;

// Channels of eight pixels in 16-bit lanes.
struct Channels8 {
  __m128i r, g, b;
};

// Red needs no mask because the logical shift by 11 leaves just its five bits.
inline Channels8 Split(__m128i p) {
  const __m128i low5 = _mm_set1_epi16(0x1F);
  const __m128i low6 = _mm_set1_epi16(0x3F);
  return {_mm_srli_epi16(p, 11), _mm_and_si128(_mm_srli_epi16(p, 5), low6), _mm_and_si128(p, low5)};
}

// floor((d*(64-a) + s*a) / 64) per channel; every sum stays below 2^12, so 16-bit lanes hold it.
inline __m128i Blend8(__m128i d, __m128i s, __m128i a, __m128i inv) {
  const Channels8 dc = Split(d), sc = Split(s);
  const __m128i r =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dc.r, inv), _mm_mullo_epi16(sc.r, a)), 6);
  const __m128i g =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dc.g, inv), _mm_mullo_epi16(sc.g, a)), 6);
  const __m128i b =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dc.b, inv), _mm_mullo_epi16(sc.b, a)), 6);
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), b);
}
#else
constexpr bool kCompiledIn = false;
#endif

}  // namespace

bool BlitFastPathsEnabled() {
  int state = gFastPaths.load(std::memory_order_relaxed);
  if (state < 0) {
    // The answer is kept, so later changes to the environment variable have no effect. Without
    // SSE2 the variable is not read at all.
    state = kCompiledIn && !HostSettingSwitchFromEnvironment("KESTREL_PLAIN_BLITTERS");
    gFastPaths.store(state, std::memory_order_relaxed);
  }
  return state == 1;
}

// Asking for the fast forms in a build without SSE2 still stores 0. A call before the first query
// also keeps the environment from being read.
void BlitUseFastPaths(bool on) { gFastPaths.store(kCompiledIn && on ? 1 : 0); }

int Blend565RowFast(std::uint16_t* dst, const std::uint16_t* src, int width, std::uint32_t a) {
#if defined(__SSE2__)
  // With a = 16, a red of 10 under a source red of 31 gives (10 * 48 + 31 * 16) / 64 = 15, rounded
  // down.
  const __m128i weight = _mm_set1_epi16(static_cast<short>(a));
  const __m128i inverse = _mm_set1_epi16(static_cast<short>(64 - a));
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), Blend8(d, s, weight, inverse));
  }
  return x;
#else
  return 0;
#endif
}

int AlphaPlaneRowFast(std::uint16_t* dst, const std::uint16_t* src, const std::uint8_t* plane,
                      int width) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(64);
  const __m128i opaque = _mm_set1_epi16(63);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    std::uint64_t bytes;
    // Copying the eight plane bytes into an integer needs no alignment and lets one comparison
    // test the whole group.
    std::memcpy(&bytes, plane + x, sizeof bytes);
    // Skipped pixels still count as handled, since x advances and is what the function returns.
    if (bytes == 0) continue;  // wholly transparent: nothing to write
    if (bytes == ~std::uint64_t{0}) {  // wholly opaque: a copy
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)));
      continue;
    }
    // Widens each byte to a 16-bit lane and drops its low two bits, so weights run 0..63 and bytes
    // 252 to 255 all become 63.
    const __m128i p = _mm_srli_epi16(
        _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(bytes)), zero), 2);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    // Weight 0 leaves the destination by itself; 63 must copy, which the blend does not.
    const __m128i blended = Blend8(d, s, p, _mm_sub_epi16(full, p));
    // Blending at 63 would keep a trace of the destination: a source channel of 31 over 0 gives 31
    // * 63 / 64 = 30. The mask picks the source pixel unchanged in those lanes.
    const __m128i copy = _mm_cmpeq_epi16(p, opaque);
    const __m128i out = _mm_or_si128(_mm_and_si128(copy, s), _mm_andnot_si128(copy, blended));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), out);
  }
  return x;
#else
  return 0;
#endif
}

int RuleBlendRowFast(std::uint16_t* dst, const std::uint16_t* old, const std::uint8_t* rule,
                     int width, std::uint32_t level) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // Levels above 32767 turn negative in the cast, but the unsigned subtraction reads the same bits
  // correctly. At level 300 a rule byte of 100 gives weight 50, and one of 20 gives 70, which is
  // capped at 64.
  const __m128i top = _mm_set1_epi16(static_cast<short>(level));
  const __m128i full = _mm_set1_epi16(64);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, rule + x, sizeof bytes);
    const __m128i r = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(bytes)), zero);
    // The unsigned saturating difference is 0 wherever the rule byte has not been reached.
    const __m128i w = _mm_min_epi16(_mm_srli_epi16(_mm_subs_epu16(top, r), 2), full);
    // The old picture is the blend's base and dst its source, so weight 64 leaves dst as it was
    // and weight 0 puts the old pixel back.
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(old + x));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), Blend8(d, s, w, _mm_sub_epi16(full, w)));
  }
  return x;
#else
  return 0;
#endif
}
