// The mixer's completion callback with every channel playing: time per period, and that time as
// a fraction of the period's length (the share of the sound thread's budget one refill takes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "platform/ce/device/audio_sink.h"
#include "player/sound/decoder_library.h"
#include "player/sound/sound_mixer.h"
#include "tests/player/sound/sound_fixtures.h"

namespace {

struct Fixture {
  sound_test::TempFolder files;
  std::string folder;
  Fixture() {
    sound_test::BindDecoders();
    sound_test::EncodeMp3(files.File("music.mp3"), 44100, 2, 4000, "-b 160");
    sound_test::EncodeMp3(files.File("voice.mp3"), 22050, 1, 4000, "-b 48");
    sound_test::EncodeOgg(files.File("music.ogg"), 44100, 2, 4000);
    sound_test::EncodeOgg(files.File("effect.ogg"), 22050, 1, 4000);
    folder = files.path();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    folder += "\\";
  }
};

Fixture& Files() {
  static Fixture fixture;
  return fixture;
}

// Arg 0: which sources (0 MP3 44.1 kHz stereo, 1 Ogg 44.1 kHz stereo, 2 a mix of all four).
void BM_CallbackPeriodWith64Channels(benchmark::State& state) {
  Fixture& files = Files();
  const char* mixed[] = {"music.mp3", "music.ogg", "voice.mp3", "effect.ogg"};
  AudioSelectSink("null");
  AudioSetPacing(AudioPacing::kManual);
  CSoundMixer mixer;
  mixer.Open(44100);
  for (int channel = 0; channel < CSoundMixer::kChannelCount; ++channel) {
    const char* name = state.range(0) == 0   ? "music.mp3"
                       : state.range(0) == 1 ? "music.ogg"
                                             : mixed[channel % 4];
    mixer.Play(channel, name, files.folder.c_str(), nullptr, 70, 0, 1, 1, 1);
  }
  AudioStep(3);  // past the silent buffers queued at open
  double total = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    AudioStep(1);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const double periodSeconds =
      static_cast<double>(mixer.PeriodBytes()) / (mixer.OutputRate() * 4.0);
  state.counters["period_fraction"] =
      total / static_cast<double>(state.iterations()) / periodSeconds;
  AudioSetPacing(AudioPacing::kImmediate);
  mixer.Close();
  AudioSetPacing(AudioPacing::kDeviceClock);
  AudioSelectSink("");
}
BENCHMARK(BM_CallbackPeriodWith64Channels)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
