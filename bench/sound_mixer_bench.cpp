// The mixer's completion callback with every channel playing: time per period, and that time as
// a fraction of the period's length (the share of the sound thread's budget one refill takes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/ce/device/audio_sink.h"
#include "player/sound/decoder_library.h"
#include "player/sound/sound_mixer.h"
#include "tests/player/sound/sound_fixtures.h"

namespace {

// The MP3 and Ogg files sit in folders of their own: the mixer looks for a name with the
// decoder order's extensions, so beside music.mp3 a "music.ogg" would play the MP3.
std::string GameFolder(const sound_test::TempFolder& folder) {
  std::string path = folder.path();
  std::replace(path.begin(), path.end(), '/', '\\');
  return path + "\\";
}

struct Fixture {
  sound_test::TempFolder mp3Files;
  sound_test::TempFolder oggFiles;
  std::string mp3Folder;
  std::string oggFolder;
  Fixture() {
    sound_test::BindDecoders();
    sound_test::EncodeMp3(mp3Files.File("music.mp3"), 44100, 2, 4000, "-b 160");
    sound_test::EncodeMp3(mp3Files.File("voice.mp3"), 22050, 1, 4000, "-b 48");
    sound_test::EncodeOgg(oggFiles.File("music.ogg"), 44100, 2, 4000);
    sound_test::EncodeOgg(oggFiles.File("effect.ogg"), 22050, 1, 4000);
    mp3Folder = GameFolder(mp3Files);
    oggFolder = GameFolder(oggFiles);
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
    const bool ogg = std::strstr(name, ".ogg") != nullptr;
    const std::string& folder = ogg ? files.oggFolder : files.mp3Folder;
    if (mixer.Play(channel, name, folder.c_str(), nullptr, 70, 0, 1, 1, 1) == 0) {
      state.SkipWithError("a channel did not start");
      return;
    }
    CSoundChannel* record = mixer.GetChannel(channel);
    if (record == nullptr || (record->ogg != nullptr) != ogg) {
      state.SkipWithError("a channel plays the other format");
      return;
    }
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
