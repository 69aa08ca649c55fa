#include "converter/scale_kernels_avx2.h"

#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace picture_scale {

#if defined(__x86_64__)

bool ScaleKernelsHaveAvx2() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

namespace {

// The vector kernels of the plain passes (every pixel counts). Pixels are widened to 16-bit
// lanes with the unpack instructions, which work inside each 128-bit half; packing back with the
// matching pack instructions restores the pixel order, so weights and reciprocals are laid out
// in the same interleaved order: a register of 16-bit lanes holds pixels (0, 1 | 4, 5) of a
// group of eight, the other (2, 3 | 6, 7).

// The finished bytes of eight pixels from their 16-bit channel sums `a` (pixels 0, 1, 4, 5) and
// `b` (2, 3, 6, 7) and the reciprocals of their totals, one register a pair of pixels that share
// a position in the two halves: r[0] (0 | 4), r[1] (1 | 5), r[2] (2 | 6), r[3] (3 | 7).
__attribute__((target("avx2"))) inline __m256i FinishEight(__m256i a, __m256i b, const __m256i* r) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i q0 =
      _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_unpacklo_epi16(a, zero), r[0]), kReciprocalShift);
  const __m256i q1 =
      _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_unpackhi_epi16(a, zero), r[1]), kReciprocalShift);
  const __m256i q2 =
      _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_unpacklo_epi16(b, zero), r[2]), kReciprocalShift);
  const __m256i q3 =
      _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_unpackhi_epi16(b, zero), r[3]), kReciprocalShift);
  return _mm256_packus_epi16(_mm256_packus_epi32(q0, q1), _mm256_packus_epi32(q2, q3));
}

// Adds the shares of eight pixels (one 32-byte load) at the weights `wa` (pixels 0, 1, 4, 5) and
// `wb` (2, 3, 6, 7), each weight times 32 in 16-bit lanes; the doubled value times that in the
// high half of the product is (weight x value) >> 10, the truncated share.
__attribute__((target("avx2"))) inline void AddShares(__m256i pixels, __m256i wa, __m256i wb,
                                                      __m256i* a, __m256i* b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_slli_epi16(_mm256_unpacklo_epi8(pixels, zero), 1);
  const __m256i hi = _mm256_slli_epi16(_mm256_unpackhi_epi8(pixels, zero), 1);
  *a = _mm256_add_epi16(*a, _mm256_mulhi_epu16(lo, wa));
  *b = _mm256_add_epi16(*b, _mm256_mulhi_epu16(hi, wb));
}

// Eight consecutive targets of the pass along x, worked out once per picture: for each tap the
// source pixel of each target (inside the row) and the weights in the interleaved order, and the
// reciprocals of the targets' totals.
struct AcrossGroup {
  // When every tap of the group lies within 16 pixels from `window` on, the taps come from two
  // 8-pixel loads from there, picked by `index` (0..15); otherwise `index` holds the pixels.
  int32_t window = -1;
  std::vector<int32_t> index;     // visits x 8 pixels
  std::vector<uint16_t> weights;  // visits x 2 registers x 16 lanes
  uint32_t reciprocals[4][8];     // four registers of 8 lanes
};

inline __m256i Load256(const void* p) __attribute__((target("avx2")));
inline __m256i Load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

}  // namespace

__attribute__((target("avx2"))) void ScaleAcrossAvx2(const Plane& in, const AxisTaps& taps,
                                                     Plane* out) {
  // Which pixels of a group each of the two registers of 16-bit lanes holds, in lane order.
  static constexpr int kPairA[4] = {0, 1, 4, 5};
  static constexpr int kPairB[4] = {2, 3, 6, 7};
  constexpr size_t kLanes = 16;
  const int32_t groups = (taps.target + 7) / 8;
  std::vector<AcrossGroup> plan(static_cast<size_t>(groups));
  for (int32_t g = 0; g < groups; ++g) {
    AcrossGroup& group = plan[static_cast<size_t>(g)];
    group.index.assign(static_cast<size_t>(taps.visits) * 8, 0);
    group.weights.assign(static_cast<size_t>(taps.visits) * 2 * kLanes, 0);
    for (uint32_t k = 0; k < taps.visits; ++k) {
      uint16_t* wa = &group.weights[k * 2 * kLanes];
      uint16_t* wb = wa + kLanes;
      for (int i = 0; i < 8; ++i) {
        const int32_t j = g * 8 + i;
        uint32_t weight = 0;
        int32_t x = 0;
        if (j < taps.target) {
          weight = taps.WeightsOf(j)[k];
          x = std::min<int32_t>(taps.first[static_cast<size_t>(j)] + static_cast<int32_t>(k),
                                in.width - 1);
        }
        group.index[k * 8 + static_cast<size_t>(i)] = x;
        uint16_t* lanes = nullptr;
        int slot = 0;
        for (int n = 0; n < 4; ++n) {
          if (kPairA[n] == i) lanes = wa, slot = n;
          if (kPairB[n] == i) lanes = wb, slot = n;
        }
        for (int c = 0; c < kChannels; ++c) {
          lanes[slot * kChannels + c] = static_cast<uint16_t>(weight << 5);
        }
      }
    }
    if (in.width >= 16) {
      const auto [low, high] = std::minmax_element(group.index.begin(), group.index.end());
      const int32_t window = std::min(*low, in.width - 16);
      if (*high - window < 16) {
        group.window = window;
        for (int32_t& x : group.index) x -= window;
      }
    }
    for (int i = 0; i < 8; ++i) {
      const int32_t j = g * 8 + i;
      const uint32_t m = j < taps.target ? ReciprocalOf(taps.fullTotal[static_cast<size_t>(j)]) : 0;
      // Pixel i sits in register i & 3, half i / 4.
      for (int c = 0; c < kChannels; ++c) group.reciprocals[i & 3][(i / 4) * 4 + c] = m;
    }
  }
  for (int32_t y = 0; y < in.height; ++y) {
    const int* row = reinterpret_cast<const int*>(in.At(0, y));
    BYTE* q = out->At(0, y);
    for (int32_t g = 0; g < groups; ++g) {
      const AcrossGroup& group = plan[static_cast<size_t>(g)];
      __m256i a = _mm256_setzero_si256();
      __m256i b = _mm256_setzero_si256();
      if (group.window >= 0) {
        const __m256i low = Load256(row + group.window);
        const __m256i high = Load256(row + group.window + 8);
        const __m256i eight = _mm256_set1_epi32(8);
        for (uint32_t k = 0; k < taps.visits; ++k) {
          const __m256i index = Load256(&group.index[k * 8]);
          const __m256i fromLow = _mm256_cmpgt_epi32(eight, index);
          const __m256i pixels =
              _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(high, index),
                                 _mm256_permutevar8x32_epi32(low, index), fromLow);
          const uint16_t* w = &group.weights[k * 2 * kLanes];
          AddShares(pixels, Load256(w), Load256(w + kLanes), &a, &b);
        }
      } else {
        for (uint32_t k = 0; k < taps.visits; ++k) {
          // Eight loads put together: the gather instruction is slower than that on some
          // processors that have it.
          const int32_t* x = &group.index[k * 8];
          const __m256i pixels = _mm256_setr_epi32(row[x[0]], row[x[1]], row[x[2]], row[x[3]],
                                                   row[x[4]], row[x[5]], row[x[6]], row[x[7]]);
          const uint16_t* w = &group.weights[k * 2 * kLanes];
          AddShares(pixels, Load256(w), Load256(w + kLanes), &a, &b);
        }
      }
      const __m256i reciprocals[4] = {Load256(group.reciprocals[0]), Load256(group.reciprocals[1]),
                                      Load256(group.reciprocals[2]), Load256(group.reciprocals[3])};
      const __m256i finished = FinishEight(a, b, reciprocals);
      const int32_t count = std::min<int32_t>(8, taps.target - g * 8);
      if (count == 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + static_cast<size_t>(g) * 32), finished);
      } else {
        BYTE last[32];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(last), finished);
        std::memcpy(q + static_cast<size_t>(g) * 32, last, static_cast<size_t>(count) * kChannels);
      }
    }
  }
}

// The pass along y for one target row: the rows it takes, their weights and its total.
__attribute__((target("avx2"))) void ScaleDownRowAvx2(const BYTE* const* rows,
                                                      const uint32_t* weights, uint32_t count,
                                                      uint32_t total, size_t values, BYTE* q) {
  const __m256i m = _mm256_set1_epi32(static_cast<int>(ReciprocalOf(total)));
  const __m256i reciprocals[4] = {m, m, m, m};
  __m256i w[kMaxReciprocalStep / kOneSourcePixel];
  for (uint32_t k = 0; k < count; ++k) {
    w[k] = _mm256_set1_epi16(static_cast<short>(weights[k] << 5));
  }
  size_t i = 0;
  for (; i + 32 <= values; i += 32) {
    __m256i a = _mm256_setzero_si256();
    __m256i b = _mm256_setzero_si256();
    for (uint32_t k = 0; k < count; ++k) {
      AddShares(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i)), w[k], w[k], &a,
                &b);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + i), FinishEight(a, b, reciprocals));
  }
  const uint64_t reciprocal = ReciprocalOf(total);
  for (; i < values; ++i) {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < count; ++k) sum += Share(weights[k], rows[k][i]);
    q[i] = static_cast<BYTE>((sum * reciprocal) >> kReciprocalShift);
  }
}

#else

bool ScaleKernelsHaveAvx2() { return false; }
void ScaleAcrossAvx2(const Plane&, const AxisTaps&, Plane*) {}
void ScaleDownRowAvx2(const BYTE* const*, const uint32_t*, uint32_t, uint32_t, size_t, BYTE*) {}

#endif

}  // namespace picture_scale
