// JBP1 encoding of a 640x480 picture against libjpeg-turbo compressing the same bitmap (the JPEG
// step alone, which the encoder runs first). The ratio of the two times is the cost of reading
// the JPEG back and re-coding its entropy layer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "converter/jbp_encoder.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kQuality = 90;

// A painted-background stand-in: smooth shading, a hard-edged shape and light grain.
std::vector<BYTE> MakeScene() {
  std::vector<BYTE> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
  uint32_t seed = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1103515245u + 12345u;
      int grain = static_cast<int>((seed >> 16) % 5) - 2;
      bool disc = (x - 200) * (x - 200) + (y - 240) * (y - 240) < 150 * 150;
      BYTE* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 3];
      p[0] = static_cast<BYTE>(40 + 180 * y / (kHeight - 1) + (grain > 0 ? grain : 0));
      p[1] = static_cast<BYTE>(disc ? 200 - x / 8 : 90 + grain + 2);
      p[2] =
          static_cast<BYTE>(80 + 50 * std::sin(x * 0.05) * std::cos(y * 0.03) + (disc ? 100 : 0));
    }
  }
  return pixels;
}

const std::vector<BYTE>& Scene() {
  static const std::vector<BYTE> scene = MakeScene();
  return scene;
}

void BM_EncodeJbp1(benchmark::State& state) {
  const std::vector<BYTE>& pixels = Scene();
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<BYTE> jbp = EncodeJbp1(pixels.data(), kWidth, kHeight, kWidth * 3, kQuality);
    bytes = jbp.size();
    benchmark::DoNotOptimize(jbp.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeJbp1)->Unit(benchmark::kMillisecond);

void BM_LibjpegCompress(benchmark::State& state) {
  const std::vector<BYTE>& pixels = Scene();
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<BYTE> jpeg = CompressJpeg(pixels.data(), kWidth, kHeight, kWidth * 3, kQuality);
    bytes = jpeg.size();
    benchmark::DoNotOptimize(jpeg.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibjpegCompress)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
