// JBP1 encoding of a 640x480 picture against libjpeg-turbo compressing the same bitmap (the JPEG
// step alone, which the encoder runs first). The ratio of the two times is the cost of reading
// the JPEG back and re-coding its entropy layer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/painted_scene.h"
#include "converter/jbp_encoder.h"
#include "platform/kernel/heap.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kQuality = 90;

const std::vector<BYTE>& Scene() {
  static const std::vector<BYTE> scene = MakePaintedScene(kWidth, kHeight);
  return scene;
}

// With the heap set up as the convKestrel program sets it.
void BM_EncodeJbp1(benchmark::State& state) {
  HostHeapKeepFreedBlocks();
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
