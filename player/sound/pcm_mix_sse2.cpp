// The mixer's sums eight samples at a time. The percentage product s x p stays below 2^22 in
// magnitude, so it and its quotient by 100 are exact in single precision, and a correctly
// rounded division never carries a quotient's fraction (a multiple of 1/100) over the next
// integer: truncating the float quotient gives exactly ScaleByPercent.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/setting_number.h"
#include "player/sound/pcm_mix.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// -1 until decided.
std::atomic<int> gFastMix{-1};

#if defined(__SSE2__)
constexpr bool kCompiledIn = true;
#else
constexpr bool kCompiledIn = false;
#endif

}  // namespace

bool MixFastPathEnabled() {
  int state = gFastMix.load(std::memory_order_relaxed);
  if (state < 0) {
    state = kCompiledIn && !HostSettingSwitchFromEnvironment("KESTREL_PLAIN_MIXER");
    gFastMix.store(state, std::memory_order_relaxed);
  }
  return state == 1;
}

void MixUseFastPath(bool on) { gFastMix.store(kCompiledIn && on ? 1 : 0); }

void MixSamplesFast(std::int16_t* target, const std::int16_t* source, std::uint32_t count,
                    std::uint32_t percent) {
  if (percent == 0) return;
  std::uint32_t i = 0;
#if defined(__SSE2__)
  if (percent >= 100) {
    for (; i + 8 <= count; i += 8) {
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + i));
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_adds_epi16(t, s));
    }
  } else {
    const __m128i factor = _mm_set1_epi16(static_cast<short>(percent));
    const __m128 hundred = _mm_set1_ps(100.0f);
    for (; i + 8 <= count; i += 8) {
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + i));
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
      // The 32-bit products from their low and high halves.
      const __m128i low = _mm_mullo_epi16(s, factor);
      const __m128i high = _mm_mulhi_epi16(s, factor);
      const __m128i first = _mm_unpacklo_epi16(low, high);
      const __m128i second = _mm_unpackhi_epi16(low, high);
      const __m128i q1 = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(first), hundred));
      const __m128i q2 = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(second), hundred));
      // |quotient| < 32768, so the pack does not saturate; the add saturates like the plain sum.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i),
                       _mm_adds_epi16(t, _mm_packs_epi32(q1, q2)));
    }
  }
#endif
  MixSamples(target + i, source + i, count - i, percent);
}
