// A BGM through the whole path onto a real SDL audio device: SDL's disk driver writes what the
// device played to a file, which must hold the decoded sound.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/ce/device/audio_sink.h"
#include "player/sound/decoder_library.h"
#include "player/sound/sound_mixer.h"
#include "tests/player/sound/sound_fixtures.h"

namespace {

// Plays an encoded MP3 through CSoundMixer into SDL's disk driver, then looks for the reference
// samples in the file that driver wrote. The driver and its output path are set in the environment
// before the mixer opens the device, and the file is read after the mixer has closed. Without a
// disk driver the test is skipped.
bool HasAudioDriver(const char* wanted) {
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    if (std::string(SDL_GetAudioDriver(i)) == wanted) return true;
  }
  return false;
}

TEST(SdlPlaybackTest, ABgmPlaysThroughTheSdlDevice) {
  if (!HasAudioDriver("disk")) GTEST_SKIP() << "this SDL has no disk audio driver";
  sound_test::BindDecoders();
  ASSERT_TRUE(IsMp3Bound());
  sound_test::TempFolder files;
  const std::string out = files.File("device.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  ASSERT_TRUE(sound_test::EncodeMp3(files.File("bgm.mp3"), 44100, 2, 600, "-b 160"));
  std::vector<std::int16_t> reference = sound_test::ReferenceMp3(files.File("bgm.mp3"));
  std::string folder = files.path();
  std::replace(folder.begin(), folder.end(), '/', '\\');
  folder += "\\";

  AudioSelectSink("sdl");
  {
    // The scope ends the mixer's life before the decoder overlays are freed below.
    CSoundMixer mixer;
    ASSERT_EQ(mixer.Open(44100), 44100u);
    ASSERT_TRUE(mixer.IsDeviceOpen());
    ASSERT_EQ(mixer.Play(0, "bgm.mp3", folder.c_str(), nullptr, 100, 0, 0, 1, 0), 1);
    // Positions move with what the device has taken.
    int seen = 0;
    // Bounds the wait for a 600 ms sound, should the channel never turn idle.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      CSoundChannel* record = mixer.GetChannel(0);
      if (record != nullptr && record->state == kChannelIdle) break;
      // Keeps the highest position seen, so a later lower value does not matter.
      seen = std::max(seen, mixer.GetPositionMs(0));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(seen, 200);
    // Let the last mixed buffers reach the device.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    mixer.Close();
  }
  AudioSelectSink("");
  FreeMp3Overlay();
  FreeOggOverlay();

  std::vector<std::uint8_t> bytes = sound_test::ReadBytes(out);
  std::vector<std::int16_t> played(bytes.size() / 2);
  for (std::size_t i = 0; i < played.size(); ++i) {
    // Joins two bytes, low one first: 0xFE, 0xFF becomes -2.
    played[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  // The sound may start anywhere in the recording, so its place is searched for; a negative result
  // means it was not found.
  long offset = sound_test::FindAligned(played, reference);
  ASSERT_GE(offset, 0) << "the BGM is not in what the device played";
  // Keeps the comparison below from running past the recorded samples.
  ASSERT_LE(static_cast<std::size_t>(offset) + reference.size(), played.size());
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), played.begin() + offset));
}

}  // namespace
