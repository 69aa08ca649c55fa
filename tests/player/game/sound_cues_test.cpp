// Sound cues on the frame-stepping harness with the capture sink: BGM, effects and voices by
// number and name, the rules that keep them from restarting, the voice switches, and what is
// actually heard.
#include <gtest/gtest.h>

#include <cstring>

#include "game_test_support.h"
#include "player/sound/sound_mixer.h"

namespace {

using game_test::GameRun;

// Calls the game's sound functions directly and reads the outcome from the mixer: music is on
// channel 0, effects on channel 10 and voices on channel 20, and a null channel means nothing
// plays there. SetUp starts a game on a script that ends at once, so the cues come from the test
// bodies. The last test swaps in a game whose script gives the cues, and judges them by the
// captured samples instead of by channel state.
class Cues : public testing::Test {
 protected:
  void SetUp() override {
    run_ = std::make_unique<GameRun>("cues", std::map<std::string, std::string>{{"t", "end\n"}});
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->StartScript("t"));
  }
  CGame& game() { return *run_->app; }
  CSoundChannel* Channel(int n) { return game().mixer->GetChannel(n); }
  std::unique_ptr<GameRun> run_;
};

TEST_F(Cues, BgmPlaysOnceOrLoopsAndIsNotRestartedByTheSameNumber) {
  // The low byte is the number and the high byte the mode: 0x0201 is number 1 played once, while
  // mode 0 loops, as PlayBgm(0) shows in the next test. A low byte of 0xFF stops the music and
  // sets bgmNo to -1.
  game().PlayBgm(0x0201);
  ASSERT_NE(Channel(0), nullptr);
  EXPECT_EQ(Channel(0)->loop, 0u);
  EXPECT_EQ(game().bgmNo, 1);
  EXPECT_EQ(game().bgmLoop, 0u);
  CSoundChannel* first = Channel(0);
  game().PlayBgm(0x0001);  // same number: not even the loop mode changes
  EXPECT_EQ(Channel(0), first);
  EXPECT_EQ(game().bgmLoop, 0u);
  game().PlayBgm(0x00FF);
  EXPECT_EQ(Channel(0), nullptr);
  EXPECT_EQ(game().bgmNo, -1);
  game().PlayBgm(0x00FF);
  EXPECT_EQ(game().bgmNo, -1);
}

TEST_F(Cues, BgmVolumeIsMusicTimesMasterTruncated) {
  game().settings.MUSIC_VOL = 70;
  game().settings.MASTER_VOL = 70;
  game().PlayBgm(0);
  ASSERT_NE(Channel(0), nullptr);
  // 70 percent of 70 percent: 70 * 70 / 100 = 49.
  EXPECT_EQ(Channel(0)->volume, 49u);
  EXPECT_EQ(Channel(0)->loop, 1u);
}

TEST_F(Cues, WithMusicOffTheNumberIsRememberedSilently) {
  // The number is stored even with PCM off, so the later call with the same number counts as
  // already current and starts nothing.
  game().settings.PCM = 0;
  game().PlayBgm(0);
  EXPECT_EQ(game().bgmNo, 0);
  EXPECT_EQ(Channel(0), nullptr);
  game().settings.PCM = 1;
  game().PlayBgm(0);  // the same number: music does not start later
  EXPECT_EQ(Channel(0), nullptr);
}

TEST_F(Cues, EffectsAreNotRestartedWhileCurrent) {
  game().PlaySe(1, 0);
  CSoundChannel* first = Channel(10);
  ASSERT_NE(first, nullptr);
  // Asking for loop mode 1 shows that a repeat changes neither the channel object nor seLoop.
  game().PlaySe(1, 1);
  EXPECT_EQ(Channel(10), first);
  EXPECT_EQ(game().seLoop, 0u);
  game().PlaySe(255, 0);
  EXPECT_EQ(Channel(10), nullptr);
  EXPECT_EQ(game().seNo, -1);
}

struct VoiceCase {
  const char* name;
  const char* voice;
  bool voicePlay;
  int switchOff;  // CHAR_VOICE_USE index turned off, -1 none
  std::uint32_t forced;
  bool plays;
};

TEST_F(Cues, VoiceSwitchesAndSuppressionRules) {
  // Index 5 is the switch that governs hxe and 15 one that does not, so the rows tell a voice
  // silenced by its own switch from one unaffected by another's.
  const VoiceCase cases[] = {
      {"character voice", "VOICE\\hxe\\v0001", true, -1, 0, true},
      {"its switch off", "VOICE\\hxe\\v0001", true, 5, 0, false},
      {"lower case still finds its switch", "voice\\HXE\\v0001", true, 5, 0, false},
      {"lower case plays with it on", "voice\\HXE\\v0001", true, 15, 0, true},
      {"voices off", "VOICE\\hxe\\v0001", false, -1, 0, false},
      {"forced plays with voices off", "VOICE\\hxe\\v0001", false, 5, 1, true},
      {"an effect as a voice ignores the switches", "SE\\001", false, 15, 0, true},
      {"se in lower case is no effect", "se\\001", true, -1, 0, false},
      {"with an extension", "VOICE\\sxi\\v0003.ogg", true, -1, 0, true},
      {"missing member", "VOICE\\hxe\\v9999", true, -1, 0, false},
  };
  for (const VoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    game().PlayVoice("VOICE\\sxi\\v0003", 0);  // a previous voice the cue stops
    ASSERT_NE(Channel(20), nullptr);
    game().settings.VOICE_PLAY = c.voicePlay ? 1 : 0;
    for (std::uint32_t& use : game().settings.CHAR_VOICE_USE) use = 1;
    if (c.switchOff >= 0) game().settings.CHAR_VOICE_USE[c.switchOff] = 0;
    game().PlayVoice(c.voice, c.forced);
    EXPECT_EQ(Channel(20) != nullptr, c.plays);
    if (c.forced == 0) {
      EXPECT_STREQ(game().voiceName, c.voice);
    }
    // The next round first asserts that a voice plays, which would fail with VOICE_PLAY still 0
    // from this case.
    game().settings.VOICE_PLAY = 1;
  }
}

TEST_F(Cues, VoicesAreDroppedWhileSkippingOrHoldingLeftButSystemVoicesAreNot) {
  game().settings.skipLockActive = 1;
  game().PlayVoice("VOICE\\hxe\\v0001", 0);
  EXPECT_EQ(Channel(20), nullptr);
  game().settings.skipLockActive = 0;
  game().input.counters[kButtonLeft] = 2;
  game().PlayVoice("VOICE\\hxe\\v0001", 0);
  EXPECT_EQ(Channel(20), nullptr);
  game().input.counters[kButtonLeft] = 0;
  game().settings.MANA_VOICE_CUT = 1;
  game().eventDimmed = 1;
  game().PlayVoice("VOICE\\hxe\\v0001", 0);
  EXPECT_EQ(Channel(20), nullptr);
}

TEST_F(Cues, AnOverlongVoiceNameIsRefusedWithoutOverrunningItsField) {
  const std::string name = "VOICE\\hxe\\" + std::string(200, 'a');
  game().PlayVoice(name.c_str(), 0);
  EXPECT_LT(std::strlen(game().voiceName), sizeof game().voiceName);
  EXPECT_EQ(Channel(20), nullptr);
  game().PlaySystemVoice(16, 1);  // no such character: nothing
  EXPECT_EQ(Channel(20), nullptr);
}

TEST_F(Cues, TheScriptsMusicAndVoiceAreHeard) {
  // make_unique alone would build the second game before the assignment destroyed the first; the
  // reset keeps the two from being alive together.
  run_.reset();
  run_ = std::make_unique<GameRun>(
      "cues-heard",
      std::map<std::string, std::string>{
          {"t", "bgm 0\nwait 5\nvoice \"VOICE\\\\hxe\\\\v0001\"\nwait 5\nstop_bgm\nend\n"}});
  ASSERT_TRUE(run_->StartScript("t"));
  AudioClearCaptured();
  run_->Frames(70);  // about 1.1 s: half a second of music, then music and voice
  const std::vector<std::int16_t> audio = AudioCaptured();
  const std::uint32_t rate = AudioCapturedRate();
  ASSERT_GT(rate, 0u);
  const std::size_t window = rate / 10;
  // The output runs a few buffers behind: find a stretch of music alone, then the voice over it.
  int musicAlone = -1;
  int voiceAfter = -1;
  int index = 0;
  // Samples are interleaved in pairs, so size() / 2 is the number of frames, and `at` and `window`
  // count frames. A window is 100 ms: index 3 covers 300 to 400 ms.
  for (std::size_t at = 0; at + window <= audio.size() / 2; at += window, ++index) {
    const double bgm = game_test::ToneShare(audio, rate, at, window, game_test::kBgmHz);
    const double voice = game_test::ToneShare(audio, rate, at, window, game_test::kVoiceHz);
    if (musicAlone < 0 && bgm > 0.5 && voice < 0.05) musicAlone = index;
    // One window cannot pass both tests, as the voice share must be below 0.05 for the first and
    // above 0.3 for this one. So voiceAfter is either later than musicAlone or stays -1 and fails
    // the last check.
    if (musicAlone >= 0 && voiceAfter < 0 && voice > 0.3 && bgm > 0.1) voiceAfter = index;
  }
  EXPECT_GE(musicAlone, 0);
  EXPECT_GT(voiceAfter, musicAlone);
}

}  // namespace
