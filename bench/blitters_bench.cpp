// The blitters over a whole 640x480 surface against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "player/graphics/blitters.h"
#include "player/graphics/blitters_sse2.h"

namespace {

// Measures 16-bit blitters against a plain memory copy. Each benchmark fills its own Surfaces
// outside the timed loop, runs one full-surface operation per iteration and finishes through
// Report, so the rates share one byte count. The two blending benchmarks first choose the code
// path from their argument.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

struct Surfaces {
  std::vector<std::uint16_t> src, dst;
  std::vector<std::uint8_t> plane;
  Surfaces() : src(kPixels), dst(kPixels), plane(kPixels) {
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < kPixels; ++i) {
      // The fixed seed gives the same pixels on every run: the first step yields 1103527590, so
      // src[0] is 16838.
      seed = seed * 1103515245u + 12345u;
      src[i] = static_cast<std::uint16_t>(seed >> 16);
      dst[i] = static_cast<std::uint16_t>(seed >> 8);
      // A character plane: a third transparent, a third opaque, a third edge values.
      const int x = static_cast<int>(i % kWidth);
      // The column picks the value, so each row holds 213 zeros, then 213 values of 255, then 214
      // generated ones.
      plane[i] = static_cast<std::uint8_t>(x < 213 ? 0 : (x < 426 ? 255 : (seed >> 24)));
    }
  }
};

void Report(benchmark::State& state) {
  // 640 * 480 * 2 gives 614400 bytes per iteration. Leaving out the alpha plane's bytes keeps the
  // rate comparable with BM_Memcpy.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPixels * 2));
}

void BM_Memcpy(benchmark::State& state) {
  Surfaces s;
  for (auto _ : state) {
    std::memcpy(s.dst.data(), s.src.data(), kPixels * 2);
    benchmark::DoNotOptimize(s.dst.data());
  }
  Report(state);
}
BENCHMARK(BM_Memcpy);

void BM_Blt565Copy(benchmark::State& state) {
  Surfaces s;
  for (auto _ : state) {
    Blt565Copy(s.dst.data(), kWidth, s.src.data(), kWidth, kWidth, kHeight);
    benchmark::DoNotOptimize(s.dst.data());
  }
  Report(state);
}
BENCHMARK(BM_Blt565Copy);

void BM_Blt565Blend(benchmark::State& state) {
  Surfaces s;
  BlitUseFastPaths(state.range(0) != 0);
  for (auto _ : state) {
    // dst is not refilled, so each pass blends onto the previous result.
    Blt565Blend(s.dst.data(), kWidth, s.src.data(), kWidth, kWidth, kHeight, 128);
    benchmark::DoNotOptimize(s.dst.data());
  }
  Report(state);
}
BENCHMARK(BM_Blt565Blend)->Arg(0)->Arg(1)->ArgName("fast");

void BM_Blt565AlphaPlane(benchmark::State& state) {
  Surfaces s;
  BlitUseFastPaths(state.range(0) != 0);
  for (auto _ : state) {
    Blt565AlphaPlane(s.dst.data(), kWidth, s.src.data(), kWidth, s.plane.data(), kWidth, kWidth,
                     kHeight);
    benchmark::DoNotOptimize(s.dst.data());
  }
  Report(state);
}
BENCHMARK(BM_Blt565AlphaPlane)->Arg(0)->Arg(1)->ArgName("fast");

}  // namespace

BENCHMARK_MAIN();
