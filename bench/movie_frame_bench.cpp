// Movie frames: decoding plus presenting one frame of a 320x240 jmv movie doubled on the 640x480
// screen, and of a 480x640 jmv2 movie decoded straight into screen memory (direct mode); beside
// them the picture decoder and libjpeg-turbo (to RGB565) on the same frames, in one run.
//
// Instruction counts per frame come from callgrind, counting only MeasuredFrame over a fixed
// number of frames (KESTREL_BENCH_FRAMES=N runs N frames of the case named by KESTREL_BENCH_CASE,
// without the benchmark library):
//   export KESTREL_BENCH_FRAMES=20 KESTREL_BENCH_CASE=movie320
//   valgrind --tool=callgrind --toggle-collect='*MeasuredFrame*' build/bench/movie_frame_bench
// and dividing the Ir total by N. Cases: movie320, movie480direct, picture320, picture480,
// jpeg320, jpeg480.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/painted_scene.h"
#include "converter/jbp_encoder.h"
#include "platform/ce/device/testing.h"
#include "player/graphics/jbp_decoder.h"
#include "player/sound/movie_player.h"
#include "player/system/display.h"
#include "tools/file_bytes.h"
#include "tools/jmv_writer.h"

namespace {

constexpr int kQuality = 85;
constexpr std::uint32_t kFrameRate = 15;

enum class Case { kMovie320, kMovie480Direct, kPicture320, kPicture480, kJpeg320, kJpeg480 };

struct Frame {
  std::vector<std::uint8_t> jbp;
  std::vector<std::uint8_t> jpeg;
  int width = 0;  // as stored
  int height = 0;
};

// The painted scene at the movie's landscape size, stored as the file version stores it.
Frame MakeFrame(int width, int height, bool portrait) {
  kestrel_tools::MoviePicture picture;
  picture.width = width;
  picture.height = height;
  picture.bgr = MakePaintedScene(width, height);
  if (portrait) picture = kestrel_tools::TurnToPortrait(picture);
  Frame frame;
  frame.width = picture.width;
  frame.height = picture.height;
  const std::vector<BYTE> jbp = EncodeJbp1(picture.bgr.data(), picture.width, picture.height,
                                           static_cast<std::size_t>(picture.width) * 3, kQuality);
  const std::vector<BYTE> jpeg = CompressJpeg(picture.bgr.data(), picture.width, picture.height,
                                              static_cast<std::size_t>(picture.width) * 3, kQuality);
  frame.jbp.assign(jbp.begin(), jbp.end());
  frame.jpeg.assign(jpeg.begin(), jpeg.end());
  return frame;
}

// One case set up: the movie player opened on a one-frame movie of the frame (for the movie
// cases) on the 480x640 handheld, or the buffers of the still decoders.
struct Stage {
  Case which;
  Frame frame;
  std::unique_ptr<CMoviePlayer> movie;
  std::vector<std::uint16_t> out;
  std::string file;

  ~Stage() {
    movie.reset();
    if (!file.empty()) std::remove(file.c_str());
  }
};

std::unique_ptr<Stage> MakeStage(Case which) {
  auto stage = std::make_unique<Stage>();
  stage->which = which;
  const bool large = which == Case::kMovie480Direct || which == Case::kPicture480 ||
                     which == Case::kJpeg480;
  stage->frame = large ? MakeFrame(640, 480, true) : MakeFrame(320, 240, false);
  stage->out.resize(static_cast<std::size_t>(stage->frame.width) * stage->frame.height);
  if (which == Case::kMovie320 || which == Case::kMovie480Direct) {
    SetScreenWidth(640);
    SetScreenHeight(480);
    HostTestResetDevice(HostPanelKind::kPortrait480x640);
    kestrel_tools::JmvOptions options;
    options.version2 = large;
    options.frameRate = kFrameRate;
    // No dot before the extension: the player replaces everything after the last one.
    stage->file = "/tmp/movie_frame_bench_" + std::to_string(getpid()) + (large ? ".jmv2" : ".jmv");
    kestrel_tools::WriteFileBytes(
        stage->file, kestrel_tools::WriteJmvFrames({stage->frame.jbp}, stage->frame.width,
                                                   stage->frame.height, options));
    stage->movie = std::make_unique<CMoviePlayer>();
    const std::string base = stage->file.substr(0, stage->file.rfind('.'));
    if (stage->movie->Open(base.c_str(), nullptr, 100, 0, 1, 1) == 0 ||
        stage->movie->direct != (large ? 1u : 0u)) {
      return nullptr;
    }
  }
  return stage;
}

void DecodeJpeg(const std::vector<std::uint8_t>& jpeg, std::uint16_t* out, int width) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB565;
  d.dct_method = JDCT_ISLOW;
  d.dither_mode = JDITHER_NONE;
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(&out[d.output_scanline * width]);
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

// The measured frame (a function of its own for callgrind's toggle).
__attribute__((noinline)) bool MeasuredFrame(Stage& stage) {
  const Frame& f = stage.frame;
  switch (stage.which) {
    case Case::kMovie320:
    case Case::kMovie480Direct: {
      CMoviePlayer& movie = *stage.movie;
      if (movie.DecodeFrame(f.jbp.data(), static_cast<std::uint32_t>(f.jbp.size())) == 0) {
        return false;
      }
      if (movie.reader->IsVersion2() != 0) {
        movie.PresentUpright();
      } else {
        movie.PresentRotated();
      }
      return true;
    }
    case Case::kPicture320:
    case Case::kPicture480: {
      CJbpDecoder decoder;
      decoder.InitPictureTables();
      decoder.input = f.jbp.data();
      decoder.inputSize = static_cast<std::uint32_t>(f.jbp.size());
      decoder.ParseHeader();
      decoder.Reset();
      decoder.output = stage.out.data();
      decoder.outputCapacity = static_cast<std::uint32_t>(stage.out.size() * 2);
      return decoder.DecodePicture() != 0;
    }
    case Case::kJpeg320:
    case Case::kJpeg480:
      DecodeJpeg(f.jpeg, stage.out.data(), f.width);
      return true;
  }
  return false;
}

void Run(benchmark::State& state, Case which) {
  std::unique_ptr<Stage> stage = MakeStage(which);
  if (stage == nullptr) {
    state.SkipWithError("the movie did not open as expected");
    return;
  }
  for (auto _ : state) {
    if (!MeasuredFrame(*stage)) state.SkipWithError("decode failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_in"] = static_cast<double>(stage->frame.jbp.size());
}

void BM_Movie320x240DoubledFrame(benchmark::State& s) { Run(s, Case::kMovie320); }
void BM_Movie480x640DirectFrame(benchmark::State& s) { Run(s, Case::kMovie480Direct); }
void BM_PictureDecode320x240(benchmark::State& s) { Run(s, Case::kPicture320); }
void BM_PictureDecode480x640(benchmark::State& s) { Run(s, Case::kPicture480); }
void BM_LibjpegDecode320x240(benchmark::State& s) { Run(s, Case::kJpeg320); }
void BM_LibjpegDecode480x640(benchmark::State& s) { Run(s, Case::kJpeg480); }

BENCHMARK(BM_Movie320x240DoubledFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureDecode320x240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibjpegDecode320x240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Movie480x640DirectFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureDecode480x640)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibjpegDecode480x640)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (const char* frames = std::getenv("KESTREL_BENCH_FRAMES")) {
    const std::string name = std::getenv("KESTREL_BENCH_CASE") ? std::getenv("KESTREL_BENCH_CASE")
                                                               : "movie320";
    const struct {
      const char* name;
      Case which;
    } cases[] = {{"movie320", Case::kMovie320},     {"movie480direct", Case::kMovie480Direct},
                 {"picture320", Case::kPicture320}, {"picture480", Case::kPicture480},
                 {"jpeg320", Case::kJpeg320},       {"jpeg480", Case::kJpeg480}};
    for (const auto& c : cases) {
      if (name != c.name) continue;
      std::unique_ptr<Stage> stage = MakeStage(c.which);
      if (stage == nullptr) return 1;
      for (int i = std::atoi(frames); i > 0; --i) {
        if (!MeasuredFrame(*stage)) return 1;
      }
      return 0;
    }
    std::fprintf(stderr, "unknown case %s\n", name.c_str());
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
