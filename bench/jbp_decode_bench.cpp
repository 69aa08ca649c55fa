// JBP1 decoding of a 640x480 picture against libjpeg-turbo decoding the same picture's JPEG
// (the encoder's intermediate JPEG) to RGB565, and to BGRX (its fastest output, colour conversion
// in SIMD as well), in one run. KESTREL_PLAIN_DECODER=1 times the plain transform forms.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/painted_scene.h"
#include "converter/jbp_encoder.h"
#include "player/graphics/jbp_decoder.h"

namespace {

// Times two decoders on one painted scene, which Pictures encodes once into both formats at equal
// size and quality. Each timed iteration covers the whole job, setup and header parsing included,
// and writes into a buffer allocated beforehand. Throughput is counted in pixels, so rates compare
// across output formats of different pixel size.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kQuality = 90;

struct Inputs {
  std::vector<BYTE> jbp;
  std::vector<BYTE> jpeg;
};

const Inputs& Pictures() {
  // Built on the first call, ahead of the caller's timed loop, and kept until the program ends, so
  // the returned reference stays valid.
  static const Inputs inputs = [] {
    const std::vector<BYTE> scene = MakePaintedScene(kWidth, kHeight);
    Inputs in;
    in.jbp = EncodeJbp1(scene.data(), kWidth, kHeight, kWidth * 3, kQuality);
    in.jpeg = CompressJpeg(scene.data(), kWidth, kHeight, kWidth * 3, kQuality);
    return in;
  }();
  return inputs;
}

void BM_JbpDecode640x480(benchmark::State& state) {
  const Inputs& in = Pictures();
  if (in.jbp.empty()) {
    state.SkipWithError("the encoder gave no picture");
    return;
  }
  std::vector<std::uint16_t> out(kWidth * kHeight);
  CJbpDecoder decoder;
  for (auto _ : state) {
    decoder.InitPictureTables();
    // ParseHeader and DecodePicture take no arguments, so the input fields must be set before the
    // first and the output fields before the second.
    decoder.input = in.jbp.data();
    decoder.inputSize = static_cast<std::uint32_t>(in.jbp.size());
    decoder.ParseHeader();
    decoder.Reset();
    decoder.output = out.data();
    // The capacity is in bytes: 307200 pixels of 2 bytes make 614400.
    decoder.outputCapacity = static_cast<std::uint32_t>(out.size() * 2);
    if (!decoder.DecodePicture()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.counters["bytes_in"] = static_cast<double>(in.jbp.size());
}
BENCHMARK(BM_JbpDecode640x480)->Unit(benchmark::kMillisecond);

void LibjpegDecode(benchmark::State& state, J_COLOR_SPACE space, int bytesPerPixel) {
  const Inputs& in = Pictures();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * bytesPerPixel);
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, in.jpeg.data(), static_cast<unsigned long>(in.jpeg.size()));
    jpeg_read_header(&d, TRUE);
    // jpeg_read_header fills in default output settings, so these overrides must come after it and
    // before jpeg_start_decompress. Without JDITHER_NONE the RGB565 output would be dithered.
    d.out_color_space = space;
    d.dct_method = JDCT_ISLOW;
    d.dither_mode = JDITHER_NONE;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      // libjpeg advances output_scanline as rows are delivered, so it gives both the offset and
      // the loop's end. In RGB565, row 2 starts at byte 2 * 640 * 2 = 2560.
      JSAMPROW row = &out[static_cast<std::size_t>(d.output_scanline) * kWidth * bytesPerPixel];
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.counters["bytes_in"] = static_cast<double>(in.jpeg.size());
}

void BM_LibjpegDecodeToRgb565(benchmark::State& state) { LibjpegDecode(state, JCS_RGB565, 2); }
void BM_LibjpegDecodeToBgrx(benchmark::State& state) { LibjpegDecode(state, JCS_EXT_BGRX, 4); }
BENCHMARK(BM_LibjpegDecodeToRgb565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDecodeToBgrx)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
