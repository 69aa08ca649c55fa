// The converter at work: whole conversions of synthetic installs of 50, 200 and 800 pictures
// (time per picture should stay flat as the install grows; peak memory of the convKestrel
// process), the picture path against libjpeg-turbo compressing the same bitmap, and MP3 / Ogg
// encoding against the lame and oggenc programs on the same input.
#include <benchmark/benchmark.h>
// jpeglib.h needs FILE declared first.
#include <fcntl.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converter/audio_encoder.h"
#include "converter/conv_file_make.h"
#include "converter/picture_conversion.h"
#include "platform/kernel/kernel.h"
#include "tools/crx_writer.h"
#include "tools/game_sound_writer.h"
#include "tools/sample_game.h"
#include "tools/wave_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kBinary = KESTREL_BINARY_DIR;
constexpr int kFixedPictures = 12;  // pictures of the sample game besides the extra ones

std::string Install(int pictures) {
  const std::string folder = "/tmp/kestrel_bench_install_" + std::to_string(pictures);
  if (!fs::exists(folder + "/STARDISC.EXE")) {
    kestrel_tools::SampleGameOptions options;
    options.extraPictures = pictures - kFixedPictures;
    kestrel_tools::BuildSampleGame(folder, options);
  }
  return folder;
}

// Runs the batch converter as its own process; returns false on failure. Wall time is measured
// by the benchmark; the child's peak resident size comes back in `peakKb`.
bool RunConverter(const std::string& install, const std::string& output, long* peakKb,
                  double* cpuSeconds) {
  const pid_t child = fork();
  if (child == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    const std::string program = kBinary + "/converter/convKestrel";
    execl(program.c_str(), program.c_str(), "--batch", "--folder", install.c_str(), "--output",
          output.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  *peakKb = usage.ru_maxrss;
  *cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                usage.ru_stime.tv_usec / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_WholeConversion(benchmark::State& state) {
  const int pictures = static_cast<int>(state.range(0));
  const std::string install = Install(pictures);
  const std::string output = "/tmp/kestrel_bench_output";
  long peakKb = 0;
  double seconds = 0;
  double cpu = 0;
  for (auto _ : state) {
    fs::remove_all(output);
    fs::create_directories(output);
    const auto start = std::chrono::steady_clock::now();
    double childCpu = 0;
    if (!RunConverter(install, output, &peakKb, &childCpu)) {
      state.SkipWithError("conversion failed");
    }
    cpu += childCpu;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ms_per_picture"] = 1000.0 * seconds / state.iterations() / pictures;
  // The converter's own processor time: steadier than wall time on a busy machine.
  state.counters["cpu_ms_per_picture"] = 1000.0 * cpu / state.iterations() / pictures;
  state.counters["peak_MiB"] = peakKb / 1024.0;
  fs::remove_all(output);
}
BENCHMARK(BM_WholeConversion)
    ->Arg(50)
    ->Arg(200)
    ->Arg(800)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

kestrel_tools::CrxPicture ScenePicture() {
  kestrel_tools::CrxPicture p;
  p.width = 800;
  p.height = 600;
  p.pixels.resize(800 * 600 * 3);
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      std::uint8_t* px = &p.pixels[(y * 800 + x) * 3];
      px[0] = static_cast<std::uint8_t>(x * 255 / 799);
      px[1] = static_cast<std::uint8_t>((y * 255 / 599) ^ (((x / 40) + (y / 30)) % 4 * 32));
      px[2] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + y) / 37.0));
    }
  }
  return p;
}

// CRX version 2 -> bitmap -> scaled -> RBP7 with its JBP1 colour part, with the heap set up as
// the convKestrel program sets it.
void BM_PicturePath(benchmark::State& state) {
  HostHeapKeepFreedBlocks();
  const Bytes crx = kestrel_tools::WriteCrxV2(ScenePicture());
  const int percent = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const std::vector<BYTE> rbp =
        ConvertCrxPicture(crx.data(), static_cast<DWORD>(crx.size()), "bg01.crx", percent, 2);
    benchmark::DoNotOptimize(rbp.data());
  }
}
BENCHMARK(BM_PicturePath)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

// libjpeg-turbo compressing the same 800x600 bitmap (quality 90, 2x2 chroma) into memory.
void BM_LibjpegCompress(benchmark::State& state) {
  const kestrel_tools::CrxPicture picture = ScenePicture();
  for (auto _ : state) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = 800;
    cinfo.image_height = 600;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(&picture.pixels[cinfo.next_scanline * 800 * 3]);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    benchmark::DoNotOptimize(out);
    free(out);
  }
}
BENCHMARK(BM_LibjpegCompress)->Unit(benchmark::kMillisecond);

constexpr double kAudioSeconds = 10.0;

Bytes GameBlock() {
  return kestrel_tools::WriteGamePcmRaw(kestrel_tools::MakeTone(440.0, 44100, 2, kAudioSeconds));
}

void BM_Mp3Encode(benchmark::State& state) {
  setenv("KESTREL_PROGRAM_DIR", (kBinary + "/converter").c_str(), 1);
  const Bytes block = GameBlock();
  for (auto _ : state) {
    DWORD size = static_cast<DWORD>(block.size());
    BYTE* mp3 = CConvFileMake::EncodeMp3FromPcm(block.data(), 7, 1, 1,
                                                &size);  // 128 kbit/s, 44.1 kHz stereo
    if (mp3 == nullptr) state.SkipWithError("no MP3");
    LocalFree(mp3);
  }
}
BENCHMARK(BM_Mp3Encode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OggEncode(benchmark::State& state) {
  const Bytes block = GameBlock();
  for (auto _ : state) {
    DWORD size = static_cast<DWORD>(block.size());
    BYTE* ogg = EncodeOggPcm(block.data(), 7, 1, 1, &size);
    if (ogg == nullptr) state.SkipWithError("no Ogg");
    LocalFree(ogg);
  }
}
BENCHMARK(BM_OggEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The programs on the same PCM, as WAVE files; their start-up is part of the figure.
void RunProgram(benchmark::State& state, const std::string& command) {
  const std::string wave = "/tmp/kestrel_bench_tone.wav";
  const kestrel_tools::GameSound tone = kestrel_tools::MakeTone(440.0, 44100, 2, kAudioSeconds);
  const Bytes bytes = kestrel_tools::WriteWave(tone.samples, 2, 44100);
  std::ofstream(wave, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  for (auto _ : state) {
    if (std::system((command + " 2>/dev/null").c_str()) != 0) state.SkipWithError(command.c_str());
  }
}

void BM_LameProgram(benchmark::State& state) {
  RunProgram(state,
             "lame --silent -b 128 --cbr /tmp/kestrel_bench_tone.wav /tmp/kestrel_bench_tone.mp3");
}
BENCHMARK(BM_LameProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OggencProgram(benchmark::State& state) {
  RunProgram(state, "oggenc -Q -q 5 -o /tmp/kestrel_bench_tone.ogg /tmp/kestrel_bench_tone.wav");
}
BENCHMARK(BM_OggencProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
