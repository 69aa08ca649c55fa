// The mixer end to end on the capture sink: waveOut, the streams and both decoder libraries,
// with the device stepped one buffer at a time.
#include "player/sound/sound_mixer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/ce/device/audio_sink.h"
#include "platform/kernel/host_clock.h"
#include "player/sound/decoder_library.h"
#include "player/sound/pcm_mix.h"
#include "player/system/archive_reader.h"
#include "player/system/display.h"
#include "tests/player/sound/sound_fixtures.h"

namespace {

using sound_test::TempFolder;

constexpr int kBgm = 0;
constexpr int kVoice = 20;
// Open queues three silent buffers ahead of the first one a channel is mixed into.
constexpr std::size_t kSilentPeriods = 3;

std::string DeviceFolder(const std::string& host) {
  std::string path = host;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path + "\\";
}

class SoundMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sound_test::BindDecoders();
    ASSERT_TRUE(IsMp3Bound());
    ASSERT_TRUE(IsOggBound());
    AudioSelectSink("capture");
    AudioSetPacing(AudioPacing::kManual);
    AudioFailOpens(0);
    AudioFailOpenAtRate(0);
    AudioClearCaptured();
    waveOutSetVolume(nullptr, 0xFFFFFFFFu);  // the device gain is process-wide
    mixer_ = std::make_unique<CSoundMixer>();
    folder_ = DeviceFolder(files_.path());
  }
  void TearDown() override {
    // Let the device run freely so that the stops of Close are answered at once.
    AudioSetPacing(AudioPacing::kImmediate);
    mixer_.reset();
    AudioSetPacing(AudioPacing::kDeviceClock);
    if (HostClockIsVirtual()) HostClockUseVirtual(false);
    // No device thread of this test may live on into the next one's steps and captures.
    EXPECT_TRUE(AudioWaitClosedDevices());
    AudioSelectSink("");
    FreeMp3Overlay();
    FreeOggOverlay();
  }

  std::string Ogg(const std::string& name, unsigned rate, unsigned channels, unsigned ms,
                  double gain = 1.0) {
    EXPECT_TRUE(sound_test::EncodeOgg(files_.File(name), rate, channels, ms, 1, gain));
    return files_.File(name);
  }
  std::string Mp3(const std::string& name, unsigned rate, unsigned channels, unsigned ms,
                  const std::string& options = "-b 128") {
    EXPECT_TRUE(sound_test::EncodeMp3(files_.File(name), rate, channels, ms, options));
    return files_.File(name);
  }
  int Play(int channel, const std::string& name, int volume = 100, DWORD fadeMs = 0, int loop = 0,
           int start = 1, int whole = 0) {
    return mixer_->Play(channel, name.c_str(), folder_.c_str(), nullptr, volume, fadeMs, loop,
                        start, whole);
  }
  void Step(int buffers) { ASSERT_TRUE(AudioStep(buffers)); }
  // Stops a channel with the device running freely, so the stop does not wait for a step.
  void StopRunning(int channel) {
    AudioSetPacing(AudioPacing::kImmediate);
    mixer_->Stop(channel);
    AudioSetPacing(AudioPacing::kManual);
  }
  std::vector<std::int16_t> Period(std::size_t index) {
    std::vector<std::int16_t> all = AudioCaptured();
    std::size_t samples = mixer_->PeriodBytes() / 2;
    if ((index + 1) * samples > all.size()) return {};
    return std::vector<std::int16_t>(all.begin() + static_cast<long>(index * samples),
                                     all.begin() + static_cast<long>((index + 1) * samples));
  }
  std::size_t PeriodsFor(std::size_t samples) {
    return (samples * 2 + mixer_->PeriodBytes() - 1) / mixer_->PeriodBytes();
  }

  TempFolder files_;
  std::string folder_;
  std::unique_ptr<CSoundMixer> mixer_;
};

// What the captured output must hold from where `reference` begins: the reference itself, then
// silence.
void ExpectPlayedExactly(const std::vector<std::int16_t>& captured,
                         const std::vector<std::int16_t>& expected) {
  long offset = sound_test::FindAligned(captured, expected);
  ASSERT_GE(offset, 0) << "the decoded sound does not occur in the output";
  ASSERT_LE(static_cast<std::size_t>(offset) + expected.size(), captured.size());
  EXPECT_TRUE(std::all_of(captured.begin(), captured.begin() + offset,
                          [](std::int16_t s) { return s == 0; }));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), captured.begin() + offset));
  EXPECT_TRUE(std::all_of(captured.begin() + offset + static_cast<long>(expected.size()),
                          captured.end(), [](std::int16_t s) { return s == 0; }));
}

TEST_F(SoundMixerTest, OneChannelAtFullVolumePlaysWhatTheReferenceDecodersDecode) {
  struct Case {
    const char* what;
    const char* file;
    DWORD rate;
    unsigned channels;
    int wholeFile;
  };
  const Case cases[] = {
      {"MP3 mapped", "music.mp3", 44100, 2, 0},
      {"MP3 in memory", "music.mp3", 44100, 2, 1},
      {"Ogg from its file", "tune.ogg", 44100, 2, 0},
      {"Ogg in memory", "tune.ogg", 44100, 2, 1},
      {"MP3 at 22050 Hz", "low.mp3", 22050, 2, 0},
      {"Ogg at 22050 Hz", "lowtune.ogg", 22050, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = files_.File(c.file);
    bool mp3 = std::string(c.file).find(".mp3") != std::string::npos;
    // The MPEG-2 fixture goes without an Info frame: decoded as audio (as it must be here, so
    // that the first frame yields samples) it leaves the synthesis filter's floating-point
    // history a hair different from the program's, which skips it, and a few samples then
    // differ by one.
    if (!std::filesystem::exists(path)) {
      mp3 ? Mp3(c.file, c.rate, c.channels, 900, c.rate == 22050 ? "-b 128 -t" : "-b 128")
          : Ogg(c.file, c.rate, c.channels, 900);
    }
    std::vector<std::int16_t> reference =
        mp3 ? sound_test::ReferenceMp3(path) : sound_test::ReferenceOgg(path);
    ASSERT_FALSE(reference.empty());

    mixer_ = std::make_unique<CSoundMixer>();
    ASSERT_EQ(mixer_->Open(c.rate), c.rate);
    EXPECT_EQ(GetOutputRate(), c.rate);
    AudioClearCaptured();
    ASSERT_EQ(Play(kBgm, c.file, 100, 0, 0, 1, c.wholeFile), 1);
    Step(static_cast<int>(kSilentPeriods + PeriodsFor(reference.size()) + 3));
    ExpectPlayedExactly(AudioCaptured(), reference);
    // The stream has ended: the record stays, silent, and no longer counts as playing.
    ASSERT_NE(mixer_->GetChannel(kBgm), nullptr);
    EXPECT_EQ(mixer_->GetChannel(kBgm)->state, kChannelIdle);
    EXPECT_EQ(mixer_->GetPositionMs(kBgm), -1);
    AudioSetPacing(AudioPacing::kImmediate);
    mixer_.reset();
    AudioSetPacing(AudioPacing::kManual);
  }
}

TEST_F(SoundMixerTest, SourcesAtTheOtherRateAreRepeatedOrThinnedOut) {
  std::vector<std::int16_t> monoLow = sound_test::ReferenceOgg(Ogg("mono.ogg", 22050, 1, 500));
  std::vector<std::int16_t> stereoHigh = sound_test::ReferenceOgg(Ogg("stereo.ogg", 44100, 2, 500));

  std::vector<std::int16_t> fourTimes;
  for (std::int16_t s : monoLow) fourTimes.insert(fourTimes.end(), {s, s, s, s});
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  ASSERT_EQ(Play(kBgm, "mono.ogg"), 1);
  Step(static_cast<int>(kSilentPeriods + PeriodsFor(fourTimes.size()) + 2));
  ExpectPlayedExactly(AudioCaptured(), fourTimes);

  AudioSetPacing(AudioPacing::kImmediate);
  mixer_ = std::make_unique<CSoundMixer>();
  AudioSetPacing(AudioPacing::kManual);
  std::vector<std::int16_t> everyOther;
  for (std::size_t i = 0; i + 1 < stereoHigh.size(); i += 4) {
    everyOther.insert(everyOther.end(), {stereoHigh[i], stereoHigh[i + 1]});
  }
  ASSERT_EQ(mixer_->Open(22050), 22050u);
  AudioClearCaptured();
  ASSERT_EQ(Play(kBgm, "stereo.ogg"), 1);
  Step(static_cast<int>(kSilentPeriods + PeriodsFor(everyOther.size()) + 2));
  ExpectPlayedExactly(AudioCaptured(), everyOther);
}

TEST_F(SoundMixerTest, TwoFullScaleChannelsSaturateInsteadOfWrapping) {
  std::vector<std::int16_t> reference =
      sound_test::ReferenceOgg(Ogg("loud.ogg", 44100, 2, 400, 1.6));
  std::vector<std::int16_t> doubled(reference.size());
  for (std::size_t i = 0; i < reference.size(); ++i) doubled[i] = SaturateSample(2 * reference[i]);
  ASSERT_GT(std::count(doubled.begin(), doubled.end(), 32767), 0);
  ASSERT_GT(std::count(doubled.begin(), doubled.end(), -32768), 0);

  ASSERT_EQ(mixer_->Open(44100), 44100u);
  ASSERT_EQ(Play(kBgm, "loud.ogg", 100, 0, 0, 0), 1);
  ASSERT_EQ(Play(kVoice, "loud.ogg", 100, 0, 0, 0), 1);
  // Started together, so both are mixed from the same period on.
  mixer_->Start(kBgm, 0);
  mixer_->Start(kVoice, 0);
  Step(static_cast<int>(kSilentPeriods + PeriodsFor(doubled.size()) + 2));
  ExpectPlayedExactly(AudioCaptured(), doubled);
}

TEST_F(SoundMixerTest, VolumesScaleEverySampleAndOutOfRangeVolumesAreIgnored) {
  std::vector<std::int16_t> reference = sound_test::ReferenceOgg(Ogg("voice.ogg", 44100, 2, 500));
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  // A volume above 100 makes a silent channel.
  ASSERT_EQ(Play(kVoice, "voice.ogg", 150), 1);
  CSoundChannel* record = mixer_->GetChannel(kVoice);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->volume, 0u);
  EXPECT_EQ(record->level, 0u);
  EXPECT_EQ(mixer_->SetVolume(record, 37), 1);
  EXPECT_EQ(mixer_->SetVolume(record, 150), 1);  // ignored: 37 stays
  EXPECT_EQ(record->volume, 37u);
  Step(static_cast<int>(kSilentPeriods + PeriodsFor(reference.size()) + 2));
  std::vector<std::int16_t> scaled(reference.size());
  for (std::size_t i = 0; i < reference.size(); ++i)
    scaled[i] = static_cast<std::int16_t>(ScaleByPercent(reference[i], 37));
  ExpectPlayedExactly(AudioCaptured(), scaled);
  // A record that is gone is not touched.
  StopRunning(kVoice);
  EXPECT_EQ(mixer_->GetChannel(kVoice), nullptr);
  EXPECT_EQ(mixer_->SetVolume(record, 50), 1);
}

TEST_F(SoundMixerTest, FadesFollowTheirRampPeriodByPeriod) {
  HostClockUseVirtual(true);
  std::vector<std::int16_t> reference = sound_test::ReferenceOgg(Ogg("fade.ogg", 44100, 2, 2500));
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  const std::size_t periodSamples = mixer_->PeriodBytes() / 2;
  ASSERT_EQ(Play(kBgm, "fade.ogg", 80, 1000), 1);
  // Mix m happens 100 x (m + 1) ms after the fade began: 10 % more each period, of volume 80.
  for (int m = 0; m < 12; ++m) {
    HostClockAdvance(100);
    Step(1);
  }
  mixer_->FadeOut(kBgm, 400);
  for (int m = 12; m < 17; ++m) {
    HostClockAdvance(100);
    Step(1);
  }
  Step(3);  // the buffers queued behind the last mix
  auto expectedLevel = [](int m) -> std::uint32_t {
    if (m < 12) return std::min(100, 10 * (m + 1)) * 80 / 100;
    int elapsed = 100 * (m - 11);
    return elapsed >= 400 ? 0 : (100 - elapsed * 100 / 400) * 80 / 100;
  };
  for (int m = 0; m < 17; ++m) {
    SCOPED_TRACE("mix " + std::to_string(m));
    std::vector<std::int16_t> got = Period(kSilentPeriods + static_cast<std::size_t>(m));
    ASSERT_EQ(got.size(), periodSamples);
    std::uint32_t level = expectedLevel(m);
    bool same = true;
    for (std::size_t i = 0; i < periodSamples && same; ++i) {
      same = got[i] ==
             ScaleByPercent(reference[static_cast<std::size_t>(m) * periodSamples + i], level);
    }
    EXPECT_TRUE(same) << "level " << level;
  }
  // The fade-out's end freed the channel.
  EXPECT_EQ(mixer_->GetChannel(kBgm), nullptr);
  EXPECT_EQ(mixer_->GetPositionMs(kBgm), -1);
}

TEST_F(SoundMixerTest, LoopsWrapWithoutAGap) {
  std::vector<std::int16_t> reference = sound_test::ReferenceOgg(Ogg("loop.ogg", 44100, 2, 250));
  std::vector<std::int16_t> threeTimes;
  for (int i = 0; i < 3; ++i)
    threeTimes.insert(threeTimes.end(), reference.begin(), reference.end());
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  ASSERT_EQ(Play(kBgm, "loop.ogg", 100, 0, 1), 1);
  Step(static_cast<int>(kSilentPeriods + PeriodsFor(threeTimes.size()) + 1));
  std::vector<std::int16_t> captured = AudioCaptured();
  long offset = sound_test::FindAligned(captured, threeTimes);
  ASSERT_GE(offset, 0);
  EXPECT_TRUE(std::equal(threeTimes.begin(), threeTimes.end(), captured.begin() + offset));
  EXPECT_EQ(mixer_->GetChannel(kBgm)->state, kChannelPlaying);

  // An MP3 loop keeps the frame count: the second pass is the first, one frame later on.
  std::vector<std::int16_t> mp3 =
      sound_test::ReferenceMp3(Mp3("loop.mp3", 44100, 2, 300, "-b 128 -t"));
  StopRunning(kBgm);
  AudioClearCaptured();
  ASSERT_EQ(Play(kVoice, "loop.mp3", 100, 0, 1), 1);
  Step(static_cast<int>(kSilentPeriods + PeriodsFor(2 * mp3.size()) + 1));
  captured = AudioCaptured();
  offset = sound_test::FindAligned(captured, mp3);
  ASSERT_GE(offset, 0);
  const long frame = 1152 * 2;
  const long secondPass = offset + static_cast<long>(mp3.size());
  EXPECT_TRUE(std::equal(mp3.begin() + frame, mp3.begin() + 3 * frame,
                         captured.begin() + secondPass + frame));
}

// A looping BGM whose data turns into garbage after a few good frames plays them once and then
// falls silent: it is not started again from the top, which would repeat those frames (one frame
// makes a loud buzz) for as long as the music plays. Music that plays over a second before
// whatever follows its last frame loops without a gap: the sound is its frames twice back to
// back, as the mpg123 program decodes them written out twice.
TEST_F(SoundMixerTest, ALoopingMp3ThatTurnsIntoGarbageLoopsOnlyAfterASecondOfMusic) {
  const std::string intact = Mp3("bgm.mp3", 44100, 2, 1500, "-b 128 -t");
  const std::vector<std::uint8_t> good = sound_test::ReadBytes(intact);
  const std::vector<std::int16_t> reference = sound_test::ReferenceMp3(intact);
  ASSERT_GT(reference.size(), 2u * 44100u);
  std::vector<std::uint8_t> doubled = good;
  doubled.insert(doubled.end(), good.begin(), good.end());
  sound_test::WriteBytes(files_.File("twice.mp3"), doubled);
  const std::vector<std::int16_t> twice = sound_test::ReferenceMp3(files_.File("twice.mp3"));
  ASSERT_EQ(twice.size(), 2 * reference.size());
  const std::size_t frameSamples = 1152 * 2;
  // Where the first frames end: 417 bytes each at 128 kbit/s and 44.1 kHz, one more when the
  // header's padding bit is set.
  auto framesEnd = [&](int frames) {
    std::size_t end = 0;
    for (int frame = 0; frame < frames && end + 2 < good.size(); ++frame)
      end += 417 + ((good[end + 2] >> 1) & 1);
    return end;
  };
  std::vector<std::uint8_t> garbage(30000);
  std::uint32_t random = 7;
  for (std::uint8_t& b : garbage) {
    random = random * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(random >> 16);
  }
  auto damaged = [&](const char* name, std::size_t keep) {
    std::vector<std::uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(keep));
    bytes.insert(bytes.end(), garbage.begin(), garbage.end());
    sound_test::WriteBytes(files_.File(name), bytes);
  };
  damaged("one.mp3", framesEnd(1));
  damaged("three.mp3", framesEnd(3));
  damaged("whole.mp3", good.size());
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  const int periods = static_cast<int>(kSilentPeriods + PeriodsFor(twice.size()) + 2);

  struct Case {
    const char* what;
    const char* file;
    int wholeFile;
    bool loops;
    std::size_t samples;  // of the intact file's sound, heard once, when it does not loop
  };
  const Case cases[] = {
      {"one good frame", "one.mp3", 0, false, frameSamples},
      {"three good frames, in memory", "three.mp3", 1, false, 3 * frameSamples},
      {"the whole file, mapped", "whole.mp3", 0, true, 0},
      {"the whole file, in memory", "whole.mp3", 1, true, 0},
      {"the whole file intact", "bgm.mp3", 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StopRunning(kBgm);
    AudioClearCaptured();
    ASSERT_EQ(Play(kBgm, c.file, 100, 0, 1, 1, c.wholeFile), 1);
    Step(periods);
    const std::vector<std::int16_t> captured = AudioCaptured();
    ASSERT_NE(mixer_->GetChannel(kBgm), nullptr);
    if (!c.loops) {
      ExpectPlayedExactly(
          captured, std::vector<std::int16_t>(reference.begin(),
                                              reference.begin() + static_cast<long>(c.samples)));
      EXPECT_EQ(mixer_->GetChannel(kBgm)->state, kChannelIdle);
      continue;
    }
    const long offset = sound_test::FindAligned(captured, twice);
    ASSERT_GE(offset, 0);
    ASSERT_LE(static_cast<std::size_t>(offset) + twice.size(), captured.size());
    EXPECT_TRUE(std::equal(twice.begin(), twice.end(), captured.begin() + offset));
    EXPECT_EQ(mixer_->GetChannel(kBgm)->state, kChannelPlaying);
  }
}

TEST_F(SoundMixerTest, PositionsCountFromTheThirdMixAndSurviveASuspend) {
  Ogg("voice.ogg", 44100, 2, 3000);
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  ASSERT_EQ(Play(kVoice, "voice.ogg"), 1);
  const double periodMs = 20480.0 * 1000 / (44100 * 4);
  EXPECT_EQ(mixer_->GetPositionMs(kVoice), 0);
  Step(2);
  EXPECT_EQ(mixer_->GetPositionMs(kVoice), 0);
  Step(1);  // the third mix samples the device position
  EXPECT_EQ(mixer_->GetPositionMs(kVoice), 0);
  Step(2);
  EXPECT_EQ(mixer_->GetPositionMs(kVoice), static_cast<int>(2 * periodMs));

  mixer_->Suspend();
  EXPECT_TRUE(mixer_->IsSuspended());
  EXPECT_FALSE(mixer_->IsDeviceOpen());
  EXPECT_EQ(mixer_->GetPositionMs(kVoice), static_cast<int>(2 * periodMs));
  mixer_->Resume();
  EXPECT_TRUE(mixer_->IsDeviceOpen());
  EXPECT_EQ(mixer_->GetPositionMs(kVoice), static_cast<int>(2 * periodMs));
  Step(3);
  EXPECT_EQ(mixer_->GetPositionMs(kVoice), static_cast<int>(5 * periodMs));
  EXPECT_EQ(mixer_->GetPlayedMs(kVoice), static_cast<int>(5 * periodMs));
  // Resume without Suspend does nothing.
  mixer_->Resume();
  EXPECT_TRUE(mixer_->IsDeviceOpen());
}

TEST_F(SoundMixerTest, AStoppedChannelIsFreedByTheNextCompletion) {
  Ogg("bgm.ogg", 44100, 2, 1000);
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  ASSERT_EQ(Play(kBgm, "bgm.ogg", 100, 0, 1), 1);
  Step(2);
  // Only a completion frees the record, and none comes before the device is let on.
  std::atomic<bool> letOn{false};
  std::thread device([&letOn] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    letOn = true;
    AudioStep(1);
  });
  mixer_->Stop(kBgm);
  EXPECT_TRUE(letOn) << "Stop returned before the callback freed the channel";
  device.join();
  EXPECT_EQ(mixer_->GetChannel(kBgm), nullptr);
  mixer_->Stop(kBgm);  // an empty channel returns at once

  // A fade-out of 0 ms ends at the next period.
  ASSERT_EQ(Play(kBgm, "bgm.ogg"), 1);
  mixer_->FadeOut(kBgm, 0);
  Step(1);
  EXPECT_EQ(mixer_->GetChannel(kBgm), nullptr);
  EXPECT_EQ(mixer_->GetPositionMs(kBgm), -1);
}

TEST_F(SoundMixerTest, PlayFindsTheFileByDecoderOrderAndBoundLibraries) {
  Mp3("only.mp3", 44100, 2, 200);
  Ogg("both.ogg", 44100, 2, 200);
  Mp3("both.mp3", 44100, 2, 200);
  // Links that lead nowhere are missing files: the other format beside them is played.
  Ogg("dangling.ogg", 44100, 2, 200);
  ASSERT_EQ(symlink(files_.File("gone.mp3").c_str(), files_.File("dangling.mp3").c_str()), 0);
  Mp3("looped.mp3", 44100, 2, 200);
  ASSERT_EQ(symlink("looped.ogg", files_.File("looped.ogg").c_str()), 0);
  AudioSetPacing(AudioPacing::kImmediate);  // the stops below are answered at once
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  struct Case {
    const char* what;
    DWORD order;
    const char* name;
    bool mp3Bound;
    int result;
    DWORD kind;
  };
  const Case cases[] = {
      {"order 0 finds .mp3 first", 0, "both.wav", true, 1, kStreamMp3},
      {"order 1 finds .ogg first", 1, "both", true, 1, kStreamOgg},
      {"order 1 falls back to .mp3", 1, "only.ogg", true, 1, kStreamMp3},
      {"order 2 counts as 0", 2, "both.xyz", true, 1, kStreamMp3},
      {"neither file", 0, "none", true, 0, 0},
      {"an .mp3 leading nowhere falls back to the .ogg", 0, "dangling.mp3", true, 1, kStreamOgg},
      {"an .ogg linked to itself falls back to the .mp3", 1, "looped", true, 1, kStreamMp3},
      {"without the MP3 library the .ogg is taken", 0, "both", false, 1, kStreamOgg},
      {"without the MP3 library an .mp3 is not played", 0, "only", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mp3Bound != IsMp3Bound()) {
      if (c.mp3Bound) {
        LoadMp3Overlay();
      } else {
        FreeMp3Overlay();
      }
    }
    mixer_->SetDecoderOrder(c.order);
    EXPECT_EQ(Play(kBgm, c.name, 100, 0, 0, 0), c.result);
    CSoundChannel* record = mixer_->GetChannel(kBgm);
    ASSERT_EQ(record != nullptr, c.result == 1);
    if (record) {
      EXPECT_EQ(record->kind, c.kind);
    }
    mixer_->Stop(kBgm);
  }
}

TEST_F(SoundMixerTest, PlayRefusesBadChannelsNamesAndSources) {
  std::string name63(59, 'n');
  Mp3(name63 + ".mp3", 44100, 2, 100);
  std::string name64(60, 'n');
  Mp3(name64 + ".mp3", 44100, 2, 100);
  std::vector<std::uint8_t> noise(3000, 0x42);
  sound_test::WriteBytes(files_.File("broken.mp3"), noise);
  AudioSetPacing(AudioPacing::kImmediate);  // the stops inside Play are answered at once
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  EXPECT_EQ(Play(kBgm, name63 + ".mp3"), 1);
  EXPECT_EQ(Play(kBgm, name64 + ".mp3"), 0);
  EXPECT_EQ(mixer_->GetChannel(kBgm), nullptr);  // the old channel was stopped
  EXPECT_EQ(Play(kBgm, "broken.mp3"), 0);        // no frame: nothing to play
  EXPECT_EQ(mixer_->GetChannel(kBgm), nullptr);
  EXPECT_EQ(Play(64, name63 + ".mp3"), 0);
  EXPECT_EQ(Play(-1, name63 + ".mp3"), 0);
  EXPECT_EQ(mixer_->GetChannel(64), nullptr);
  EXPECT_EQ(mixer_->GetPositionMs(-1), -1);
  mixer_->Stop(64);
  mixer_->Start(99, 1);
  // Fades on channels without a record, or out of range, do nothing.
  EXPECT_EQ(mixer_->FadeIn(kVoice, 500), 1);
  EXPECT_EQ(mixer_->FadeOut(kVoice, 500), 1);
  EXPECT_EQ(mixer_->FadeOut(64, 500), 1);
  EXPECT_EQ(mixer_->GetChannel(kVoice), nullptr);
}

TEST_F(SoundMixerTest, WithoutADeviceNothingIsQueuedOrPlayed) {
  Ogg("bgm.ogg", 44100, 2, 500);
  AudioFailOpens(2);
  EXPECT_EQ(mixer_->Open(44100), 22050u);  // the fallback rate, though nothing opened
  EXPECT_FALSE(mixer_->IsDeviceOpen());
  EXPECT_EQ(mixer_->PeriodBytes(), 10240u);
  EXPECT_EQ(GetOutputRate(), 22050u);
  // A channel that could never be mixed would report position 0 for ever.
  EXPECT_EQ(Play(kBgm, "bgm.ogg", 100, 0, 1), 0);
  EXPECT_EQ(mixer_->GetChannel(kBgm), nullptr);
  EXPECT_EQ(mixer_->GetPositionMs(kBgm), -1);
  EXPECT_FALSE(AudioStep(1, 50));  // no device takes a buffer
  mixer_->Stop(kBgm);
  mixer_->Close();
}

TEST_F(SoundMixerTest, ADeviceLostAtResumeEndsTheChannelsAndStopsReturnAtOnce) {
  Ogg("bgm.ogg", 44100, 2, 3000);
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  ASSERT_EQ(Play(kBgm, "bgm.ogg", 100, 0, 1), 1);
  ASSERT_EQ(Play(kVoice, "bgm.ogg"), 1);
  Step(4);
  mixer_->Suspend();
  // While suspended no completion comes: a stop frees the record itself.
  auto started = std::chrono::steady_clock::now();
  mixer_->Stop(kVoice);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  EXPECT_EQ(mixer_->GetChannel(kVoice), nullptr);
  EXPECT_EQ(Play(kVoice, "bgm.ogg"), 1);  // waits for the device to come back
  AudioFailOpens(2);
  mixer_->Resume();
  EXPECT_FALSE(mixer_->IsDeviceOpen());
  EXPECT_EQ(mixer_->GetChannel(kBgm), nullptr);
  EXPECT_EQ(mixer_->GetChannel(kVoice), nullptr);
  EXPECT_EQ(mixer_->GetPositionMs(kBgm), -1);
  EXPECT_EQ(Play(kBgm, "bgm.ogg"), 0);
}

TEST_F(SoundMixerTest, AChannelPlayedWhileSuspendedLetsGoOfItsFileLikeTheOthers) {
  // Streamed from the file: a file gone while the game was in the background ends the channel
  // when the device comes back, whether it was playing before the suspend or started during it.
  for (const char* name : {"voice.mp3", "voice.ogg"}) {
    SCOPED_TRACE(name);
    std::string file =
        std::string(name).ends_with(".mp3") ? Mp3(name, 44100, 2, 3000) : Ogg(name, 44100, 2, 3000);
    ASSERT_EQ(mixer_->Open(44100), 44100u);
    mixer_->Suspend();
    ASSERT_EQ(Play(kVoice, name, 100, 0, 1, 1, 0), 1);
    ASSERT_TRUE(std::filesystem::remove(file));
    mixer_->Resume();
    Step(static_cast<int>(kSilentPeriods) + 2);
    EXPECT_EQ(mixer_->GetPositionMs(kVoice), -1);
    StopRunning(kVoice);
  }
}

TEST_F(SoundMixerTest, TheFallbackRateGovernsPeriodsAndConversion) {
  AudioFailOpenAtRate(44100);
  EXPECT_EQ(mixer_->Open(44100), 22050u);
  EXPECT_TRUE(mixer_->IsDeviceOpen());
  EXPECT_EQ(mixer_->PeriodBytes(), 10240u);
  EXPECT_EQ(AudioCapturedRate(), 22050u);
}

TEST_F(SoundMixerTest, CloseFreesEverythingWhateverTheDeviceState) {
  Ogg("bgm.ogg", 44100, 2, 500);
  Mp3("voice.mp3", 44100, 2, 500);
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  ASSERT_EQ(Play(kBgm, "bgm.ogg", 100, 0, 1), 1);
  ASSERT_EQ(Play(kVoice, "voice.mp3", 100, 0, 0, 1, 0), 1);
  Step(2);
  mixer_->Suspend();
  ASSERT_EQ(Play(5, "bgm.ogg"), 1);
  mixer_->Close();
  for (int channel : {kBgm, 5, kVoice}) EXPECT_EQ(mixer_->GetChannel(channel), nullptr) << channel;
  EXPECT_FALSE(mixer_->IsDeviceOpen());
  mixer_->Close();
  mixer_->Resume();  // closed for good
  EXPECT_FALSE(mixer_->IsDeviceOpen());
}

// A stored-member RLZ archive, written field by field.
std::vector<std::uint8_t> MakeArchive(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& members) {
  auto put32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  std::vector<std::uint8_t> out = {'R', 'L', 'Z', '2'};
  put32(out, static_cast<std::uint32_t>(members.size()));
  put32(out, 0);
  put32(out, 0);
  std::uint32_t offset = 0;
  for (const auto& [name, bytes] : members) {
    std::vector<std::uint8_t> field(64, 0);
    std::copy(name.begin(), name.end(), field.begin());
    out.insert(out.end(), field.begin(), field.end());
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    put32(out, 0);  // stored
    put32(out, offset);
    put32(out, 0);
    offset += static_cast<std::uint32_t>(bytes.size());
  }
  for (const auto& member : members)
    out.insert(out.end(), member.second.begin(), member.second.end());
  return out;
}

TEST_F(SoundMixerTest, VoicesPlayFromArchiveMembersInEitherFormat) {
  std::string mp3 = Mp3("a.mp3", 44100, 2, 400);
  std::string ogg = Ogg("b.ogg", 44100, 1, 400);
  std::string archivePath = files_.File("voice.mlz");
  sound_test::WriteBytes(archivePath,
                         MakeArchive({{"VOICE\\hxa\\0123.mp3", sound_test::ReadBytes(mp3)},
                                      {"VOICE\\hxa\\0124.ogg", sound_test::ReadBytes(ogg)}}));
  std::string devicePath = DeviceFolder(archivePath);
  devicePath.pop_back();  // an archive path does not end with a backslash
  CArchiveReader archive;
  ASSERT_EQ(mixer_->Open(44100), 44100u);

  // The member name gets the decoder order's extension, then the other one.
  mixer_->SetDecoderOrder(1);
  ASSERT_EQ(mixer_->Play(kVoice, "VOICE\\hxa\\0123", devicePath.c_str(), &archive, 100, 0, 0, 1, 0),
            1);
  EXPECT_EQ(mixer_->GetChannel(kVoice)->kind, kStreamMp3);
  EXPECT_NE(mixer_->GetChannel(kVoice)->sourceBlock, nullptr);
  Step(static_cast<int>(kSilentPeriods + PeriodsFor(sound_test::ReferenceMp3(mp3).size()) + 2));
  ExpectPlayedExactly(AudioCaptured(), sound_test::ReferenceMp3(mp3));

  StopRunning(kVoice);
  mixer_->SetDecoderOrder(0);
  std::vector<std::int16_t> mono = sound_test::ReferenceOgg(ogg);
  std::vector<std::int16_t> bothSides;
  for (std::int16_t s : mono) bothSides.insert(bothSides.end(), {s, s});
  AudioClearCaptured();
  ASSERT_EQ(
      mixer_->Play(kVoice, "voice\\HXA\\0124.wav", devicePath.c_str(), &archive, 100, 0, 0, 1, 0),
      1);
  EXPECT_EQ(mixer_->GetChannel(kVoice)->kind, kStreamOgg);
  Step(static_cast<int>(kSilentPeriods + PeriodsFor(bothSides.size()) + 2));
  ExpectPlayedExactly(AudioCaptured(), bothSides);

  AudioSetPacing(AudioPacing::kImmediate);
  EXPECT_EQ(mixer_->Play(kVoice, "VOICE\\hxa\\9999", devicePath.c_str(), &archive, 100, 0, 0, 1, 0),
            0);
  EXPECT_EQ(mixer_->Play(kVoice, "VOICE\\hxa\\0123", devicePath.c_str(), nullptr, 100, 0, 0, 1, 0),
            0);
  EXPECT_EQ(mixer_->GetChannel(kVoice), nullptr);
}

// The headless device: the null sink consumes buffers on the virtual clock, so a run gives the
// same positions every time, and they follow the clock the window thread sleeps on.
TEST_F(SoundMixerTest, OnTheVirtualClockPositionsFollowTheDeviceTime) {
  Ogg("bgm.ogg", 44100, 2, 4000);
  AudioSelectSink("null");
  AudioSetPacing(AudioPacing::kDeviceClock);
  HostClockUseVirtual(true);
  const double periodMs = 20480.0 * 1000 / (44100 * 4);
  std::vector<int> runs[2];
  for (std::vector<int>& positions : runs) {
    mixer_ = std::make_unique<CSoundMixer>();
    ASSERT_EQ(mixer_->Open(44100), 44100u);
    ASSERT_EQ(Play(kBgm, "bgm.ogg", 100, 0, 1), 1);
    for (int i = 0; i < 12; ++i) {
      HostClockSleep(100);
      positions.push_back(mixer_->GetPositionMs(kBgm));
    }
    mixer_->Close();
  }
  EXPECT_EQ(runs[0], runs[1]);
  // Counted from the moment the first mixed buffer starts playing, three periods after the start.
  for (std::size_t i = 0; i < runs[0].size(); ++i) {
    double elapsed = 100.0 * static_cast<double>(i + 1);
    double expected = std::max(0.0, elapsed - 3 * periodMs);
    EXPECT_NEAR(runs[0][i], expected, 2.0) << "after " << elapsed << " ms";
  }
}

TEST_F(SoundMixerTest, StopAllEndsEveryChannelWithinAboutAPeriodOnTheVirtualClock) {
  Ogg("bgm.ogg", 22050, 1, 3000);
  AudioSelectSink("null");
  AudioSetPacing(AudioPacing::kDeviceClock);
  HostClockUseVirtual(true);
  mixer_ = std::make_unique<CSoundMixer>();
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  for (int channel = 0; channel < 16; ++channel) ASSERT_EQ(Play(channel, "bgm.ogg", 50, 0, 1), 1);
  HostClockSleep(500);
  const std::uint32_t started = HostClockNow();
  mixer_->StopAll();
  const std::uint32_t took = HostClockNow() - started;
  for (int channel = 0; channel < 16; ++channel) EXPECT_EQ(mixer_->GetChannel(channel), nullptr);
  // One callback frees them all: about one period (116 ms) of device time, where stopping them
  // one by one would take sixteen.
  EXPECT_LE(took, 240u);
}

}  // namespace

// A special file where a sound should be (a FIFO, or a link to one) plays nothing, at once: the
// decoders open sound files only when they are regular files.
TEST_F(SoundMixerTest, SpecialFilesInTheSoundFolderPlayNothingAtOnce) {
  ASSERT_EQ(mkfifo(files_.File("000.ogg").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(files_.File("001.mp3").c_str(), 0666), 0);
  ASSERT_EQ(symlink(files_.File("000.ogg").c_str(), files_.File("002.ogg").c_str()), 0);
  AudioSetPacing(AudioPacing::kImmediate);
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  for (const char* name : {"000.ogg", "001.mp3", "002.ogg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Play(kBgm, name), 0);
    EXPECT_EQ(mixer_->GetChannel(kBgm), nullptr);
  }
  Ogg("003.ogg", 44100, 2, 100);
  EXPECT_EQ(Play(kBgm, "003.ogg"), 1);
}

// Plays `file` on the voice channel of a fresh mixer, prepared first or not, and answers what the
// device captured over `periods` periods.
class PreparedPlayTest : public SoundMixerTest {
 protected:
  struct Played {
    std::vector<std::int16_t> captured;
    DWORD opened;
    DWORD preparedPlays;
  };
  Played Capture(const std::string& file, bool prepare, int volume, int whole, int periods) {
    AudioSetPacing(AudioPacing::kImmediate);
    mixer_.reset();
    AudioSetPacing(AudioPacing::kManual);
    EXPECT_TRUE(AudioWaitClosedDevices());
    AudioClearCaptured();
    mixer_ = std::make_unique<CSoundMixer>();
    EXPECT_EQ(mixer_->Open(44100), 44100u);
    mixer_->SetDecoderOrder(1);
    if (prepare) {
      EXPECT_EQ(mixer_->Prepare(file.c_str(), folder_.c_str(), nullptr, whole), 1);
      EXPECT_TRUE(mixer_->HasPrepared());
    }
    EXPECT_EQ(Play(kVoice, file, volume, 0, 0, 1, whole), 1);
    EXPECT_FALSE(mixer_->HasPrepared());
    Step(periods);
    return {AudioCaptured(), mixer_->SourcesOpened(), mixer_->PreparedPlays()};
  }
};

TEST_F(PreparedPlayTest, APreparedPlayMixesTheSameBytesAsAnUnpreparedOne) {
  std::vector<std::int16_t> oggReference =
      sound_test::ReferenceOgg(Ogg("voice.ogg", 44100, 2, 700));
  Mp3("tune.mp3", 44100, 2, 700);
  struct Case {
    const char* what;
    const char* file;
    int volume;
    int whole;
  };
  const Case cases[] = {
      {"Ogg from its file", "voice.ogg", 100, 0},
      {"Ogg in memory, volume given at the play", "voice.ogg", 37, 1},
      {"MP3 in memory", "tune.mp3", 100, 1},
  };
  const int periods = static_cast<int>(kSilentPeriods + PeriodsFor(oggReference.size()) + 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Played plain = Capture(c.file, false, c.volume, c.whole, periods);
    Played prepared = Capture(c.file, true, c.volume, c.whole, periods);
    EXPECT_EQ(plain.opened, 1u);
    EXPECT_EQ(plain.preparedPlays, 0u);
    // The play took the prepared stream instead of opening the file again.
    EXPECT_EQ(prepared.opened, 1u);
    EXPECT_EQ(prepared.preparedPlays, 1u);
    ASSERT_EQ(prepared.captured.size(), plain.captured.size());
    EXPECT_TRUE(prepared.captured == plain.captured);
    if (c.volume == 100 && std::string(c.file) == "voice.ogg") {
      ExpectPlayedExactly(prepared.captured, oggReference);
    }
  }
}

TEST_F(SoundMixerTest, APreparedRecordIsDroppedByAnythingButItsOwnPlay) {
  Ogg("voice.ogg", 44100, 2, 300);
  Ogg("other.ogg", 44100, 2, 300);
  Mp3("voice.mp3", 44100, 2, 300);
  AudioSetPacing(AudioPacing::kImmediate);  // the stops below are answered at once
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  mixer_->SetDecoderOrder(1);
  struct Case {
    const char* what;
    std::function<void(CSoundMixer&)> act;
  };
  const Case cases[] = {
      {"a play of another name",
       [&](CSoundMixer& m) {
         m.Play(kBgm, "other.ogg", folder_.c_str(), nullptr, 100, 0, 0, 1, 1);
       }},
      {"a play of the same name from its file instead of memory",
       [&](CSoundMixer& m) {
         m.Play(kBgm, "voice.ogg", folder_.c_str(), nullptr, 100, 0, 0, 1, 0);
       }},
      {"a play of a name refused as too long",
       [&](CSoundMixer& m) {
         m.Play(kBgm, std::string(70, 'n').c_str(), folder_.c_str(), nullptr, 100, 0, 0, 1, 1);
       }},
      {"a preparation of another name",
       [&](CSoundMixer& m) { EXPECT_EQ(m.Prepare("other.ogg", folder_.c_str(), nullptr, 1), 1); }},
      {"stopping everything", [](CSoundMixer& m) { m.StopAll(); }},
      {"a change of decoder order", [](CSoundMixer& m) { m.SetDecoderOrder(0); }},
      {"a suspend",
       [](CSoundMixer& m) {
         m.Suspend();
         m.Resume();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mixer_->SetDecoderOrder(1);
    ASSERT_EQ(mixer_->Prepare("voice.ogg", folder_.c_str(), nullptr, 1), 1);
    const DWORD opened = mixer_->SourcesOpened();
    const DWORD taken = mixer_->PreparedPlays();
    c.act(*mixer_);
    mixer_->SetDecoderOrder(1);
    // Whatever the action left held, it is not voice.ogg's record: the play opens anew.
    const DWORD afterAct = mixer_->SourcesOpened();
    EXPECT_GE(afterAct, opened);
    EXPECT_EQ(Play(kVoice, "voice.ogg", 100, 0, 0, 1, 1), 1);
    EXPECT_EQ(mixer_->SourcesOpened(), afterAct + 1);
    EXPECT_EQ(mixer_->PreparedPlays(), taken);
    EXPECT_FALSE(mixer_->HasPrepared());
    mixer_->StopAll();
  }
  // Its own play takes it; the same decoder order set again, or a second preparation of the
  // same source, keep it without opening the file again.
  ASSERT_EQ(mixer_->Prepare("voice.ogg", folder_.c_str(), nullptr, 1), 1);
  const DWORD opened = mixer_->SourcesOpened();
  mixer_->SetDecoderOrder(1);
  EXPECT_EQ(mixer_->Prepare("voice.ogg", folder_.c_str(), nullptr, 1), 1);
  EXPECT_EQ(Play(kVoice, "voice.ogg", 100, 0, 0, 1, 1), 1);
  EXPECT_EQ(mixer_->SourcesOpened(), opened);
  CSoundChannel* record = mixer_->GetChannel(kVoice);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, kStreamOgg);
  // Close frees a record still held.
  ASSERT_EQ(mixer_->Prepare("other.ogg", folder_.c_str(), nullptr, 0), 1);
  mixer_->Close();
  EXPECT_FALSE(mixer_->HasPrepared());
}

TEST_F(SoundMixerTest, NothingIsPreparedThatCouldNotBePlayedNow) {
  std::string file = Ogg("voice.ogg", 44100, 2, 300);
  AudioSetPacing(AudioPacing::kImmediate);
  // Before the device is open.
  EXPECT_EQ(mixer_->Prepare("voice.ogg", folder_.c_str(), nullptr, 1), 0);
  ASSERT_EQ(mixer_->Open(44100), 44100u);
  EXPECT_EQ(mixer_->Prepare("missing.ogg", folder_.c_str(), nullptr, 1), 0);
  EXPECT_EQ(mixer_->Prepare(nullptr, folder_.c_str(), nullptr, 1), 0);
  EXPECT_EQ(mixer_->Prepare(std::string(64, 'n').c_str(), folder_.c_str(), nullptr, 1), 0);
  EXPECT_FALSE(mixer_->HasPrepared());
  // While the game is in the background no file may be held open: the play after the resume
  // opens its file then.
  mixer_->Suspend();
  EXPECT_EQ(mixer_->Prepare("voice.ogg", folder_.c_str(), nullptr, 0), 0);
  EXPECT_FALSE(mixer_->HasPrepared());
  mixer_->Resume();
  // A stream prepared from its file and dropped by a suspend: the file is gone when it comes
  // back, so the play finds nothing.
  ASSERT_EQ(mixer_->Prepare("voice.ogg", folder_.c_str(), nullptr, 0), 1);
  mixer_->Suspend();
  ASSERT_TRUE(std::filesystem::remove(file));
  mixer_->Resume();
  EXPECT_EQ(Play(kVoice, "voice.ogg", 100, 0, 0, 1, 0), 0);
  // Without a device after a failed resume nothing is prepared either.
  mixer_->Suspend();
  AudioFailOpens(2);
  mixer_->Resume();
  ASSERT_FALSE(mixer_->IsDeviceOpen());
  Ogg("voice.ogg", 44100, 2, 300);
  EXPECT_EQ(mixer_->Prepare("voice.ogg", folder_.c_str(), nullptr, 1), 0);
}
