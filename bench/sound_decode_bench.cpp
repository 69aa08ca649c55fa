// Decoding speed of our MP3 and Ogg streams (over Mirrowen.ovl and Quendrel.ovl) against the
// mpg123 and oggdec programs on the same files. Counters give seconds of sound decoded per
// second; the programs' figures include starting the process.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "player/sound/decoder_library.h"
#include "player/sound/mp3_stream.h"
#include "player/sound/ogg_stream.h"
#include "tests/player/sound/sound_fixtures.h"

namespace {

// Length of both encoded test sounds and of the rate arithmetic below, so changing it here keeps
// the counters right.
constexpr unsigned kSoundMs = 30000;
constexpr double kSoundSeconds = kSoundMs / 1000.0;

// Holds each sound twice: as a file on disk for the external programs, and as bytes in memory for
// the streams, whose loops thus contain no file reading.
struct Fixture {
  sound_test::TempFolder files;
  std::vector<std::uint8_t> mp3;
  std::vector<std::uint8_t> ogg;
  Fixture() {
    sound_test::BindDecoders();
    sound_test::EncodeMp3(files.File("music.mp3"), 44100, 2, kSoundMs, "-b 160");
    sound_test::EncodeOgg(files.File("music.ogg"), 44100, 2, kSoundMs);
    mp3 = sound_test::ReadBytes(files.File("music.mp3"));
    ogg = sound_test::ReadBytes(files.File("music.ogg"));
  }
};

// The local static encodes the sounds on the first call and hands the same ones to later callers.
// Each benchmark calls this before its loop, which keeps the encoding out of the measured time.
Fixture& Files() {
  static Fixture fixture;
  return fixture;
}

// Bytes asked of each Read. The buffers are longer than this by a format-specific margin, but Read
// is told only this figure, so the margin stays as room beyond the request.
constexpr DWORD kRequest = 20480;

void BM_Mp3Stream(benchmark::State& state) {
  Fixture& files = Files();
  std::vector<BYTE> buffer(kRequest + kMp3MaxFramePcmBytes);
  for (auto _ : state) {
    // A new stream each iteration makes every pass decode from the start, with opening and
    // destruction timed too.
    CMp3Stream stream;
    stream.OpenMemory(files.mp3.data(), static_cast<DWORD>(files.mp3.size()));
    while (!stream.IsFinished()) benchmark::DoNotOptimize(stream.Read(buffer.data(), kRequest, 0));
  }
  // kIsRate divides the value by the elapsed time: 10 iterations in 2 seconds give 30 * 10 / 2 =
  // 150.
  state.counters["sound_seconds_per_second"] = benchmark::Counter(
      kSoundSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mp3Stream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mpg123Program(benchmark::State& state) {
  Fixture& files = Files();
  // The samples go to standard output and are discarded there, so no disk writing is measured.
  const std::string command =
      "mpg123 -q --no-gapless -s '" + files.files.File("music.mp3") + "' > /dev/null 2>&1";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
  state.counters["sound_seconds_per_second"] = benchmark::Counter(
      kSoundSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The decoding happens in a child process, whose work this process's CPU time would miss; wall
// time covers it, and the stream benchmarks use the same clock to stay comparable.
BENCHMARK(BM_Mpg123Program)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OggStream(benchmark::State& state) {
  Fixture& files = Files();
  std::vector<BYTE> buffer(kRequest + kOggMaxOverrunBytes);
  for (auto _ : state) {
    COggStream stream;
    stream.OpenMemory(files.ogg.data(), static_cast<DWORD>(files.ogg.size()));
    while (!stream.IsFinished()) benchmark::DoNotOptimize(stream.Read(buffer.data(), kRequest, 0));
  }
  state.counters["sound_seconds_per_second"] = benchmark::Counter(
      kSoundSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OggdecProgram(benchmark::State& state) {
  Fixture& files = Files();
  const std::string command = "oggdec -Q -R -o /dev/null '" + files.files.File("music.ogg") + "'";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
  state.counters["sound_seconds_per_second"] = benchmark::Counter(
      kSoundSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggdecProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
