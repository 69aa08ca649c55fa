// The mixer's locking: every call the window thread makes, while the device thread runs the
// completion callback back to back. Meant for the ThreadSanitizer build, where a missing lock or
// a freed record in use is reported; the plain build checks that nothing crashes or hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/ce/device/audio_sink.h"
#include "player/sound/decoder_library.h"
#include "player/sound/sound_mixer.h"
#include "tests/player/sound/sound_fixtures.h"

namespace {

TEST(MixerThreadTest, WindowThreadCallsRaceTheCallbackSafely) {
  sound_test::BindDecoders();
  ASSERT_TRUE(IsMp3Bound());
  ASSERT_TRUE(IsOggBound());
  sound_test::TempFolder files;
  ASSERT_TRUE(sound_test::EncodeMp3(files.File("a.mp3"), 44100, 2, 400, "-b 96 -t"));
  ASSERT_TRUE(sound_test::EncodeOgg(files.File("b.ogg"), 22050, 1, 400));
  std::string folder = files.path();
  std::replace(folder.begin(), folder.end(), '/', '\\');
  folder += "\\";

  AudioSelectSink("null");
  AudioSetPacing(AudioPacing::kImmediate);
  {
    CSoundMixer mixer;
    ASSERT_EQ(mixer.Open(44100), 44100u);
    const std::uint64_t callbacksAtStart = AudioBuffersPlayed();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int round = 0;
    while (std::chrono::steady_clock::now() < deadline || round < 40) {
      const int channel = round % 8;
      const char* name = (round % 3 == 0) ? "b.ogg" : "a.mp3";
      mixer.Play(channel, name, folder.c_str(), nullptr, 60 + round % 40, round % 2 ? 50 : 0,
                 round % 4 == 0, round % 5 != 0, round % 2);
      mixer.Start(channel, 1);
      CSoundChannel* record = mixer.GetChannel((round + 3) % 8);
      mixer.SetVolume(record, round % 101);
      mixer.GetPositionMs(channel);
      mixer.GetPlayedMs((round + 1) % 8);
      if (round % 6 == 0) mixer.FadeOut((round + 2) % 8, round % 12 == 0 ? 0 : 30);
      if (round % 7 == 0) mixer.FadeIn((round + 5) % 8, 40);
      if (round % 9 == 0) mixer.Stop((round + 4) % 8);
      if (round % 25 == 0) mixer.StopAll();
      if (round % 31 == 0) {
        mixer.Suspend();
        mixer.GetPositionMs(channel);
        mixer.Resume();
      }
      mixer.SetDeviceVolume(0xFFFF - round);
      ++round;
    }
    // The callback really ran meanwhile.
    EXPECT_GT(AudioBuffersPlayed(), callbacksAtStart);
    mixer.Close();
    for (int channel = 0; channel < CSoundMixer::kChannelCount; ++channel) {
      EXPECT_EQ(mixer.GetChannel(channel), nullptr);
    }
  }
  AudioSetPacing(AudioPacing::kDeviceClock);
  AudioSelectSink("");
  waveOutSetVolume(nullptr, 0xFFFFFFFFu);
  FreeMp3Overlay();
  FreeOggOverlay();
}

}  // namespace
