// kestrel.cfg through a whole run of the player on the headless handheld: read at start-up,
// applied, and written back when the program ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ce/coredll.h"
#include "platform/ce/device/audio_sink.h"
#include "player/sound/sound_mixer.h"
#include "player/system/main_app.h"
#include "player/system/win_main.h"
#include "shell_test_support.h"

namespace {

namespace fs = std::filesystem;

class SettingsRun : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = shell_test::MakeProgramFolder(
        std::string("settings-run-") +
        testing::UnitTest::GetInstance()->current_test_info()->name());
    shell_test::FreshDevice();
  }
  void TearDown() override {
    // Reached with a live session when a test stopped before Quit.
    if (session_.app != nullptr) ShutDownPlayer(&session_);
    // Lifts the refusal one test sets, which would otherwise reach the next test's output.
    AudioFailOpenAtRate(0);
    fs::remove_all(folder_);
  }

  void WriteConfig(const std::string& text) {
    std::ofstream(folder_ / "kestrel.cfg", std::ios::binary) << text;
  }
  std::string ReadConfig() const {
    std::ifstream in(folder_ / "kestrel.cfg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Run() {
    ASSERT_TRUE(StartPlayer(GetModuleHandleW(nullptr), SW_SHOW, &session_));
    app_ = session_.app;
  }
  // The user closes the program; the loop ends and the shut-down writes the cache.
  void Quit() {
    // The close is only queued here; the pump below delivers it and reports the quit, so shut-down
    // must come after it.
    PostMessageW(session_.window, WM_CLOSE, 0, 0);
    bool quit = false;
    HostTestPumpMessages(&quit);
    EXPECT_TRUE(quit);
    ShutDownPlayer(&session_);
    app_ = nullptr;
  }

  fs::path folder_;
  PlayerSession session_;
  CMainApp* app_ = nullptr;
};

TEST_F(SettingsRun, RunWithoutAFileCreatesItAtTheEnd) {
  Run();
  EXPECT_EQ(app_->settings.MUSIC_VOL, 100u);
  EXPECT_FALSE(fs::exists(folder_ / "kestrel.cfg"));
  Quit();
  // Searching from the end with a limit of 0 can match only at the start, so this is a "begins
  // with" check.
  EXPECT_EQ(ReadConfig().rfind("[MUSIC_CONFIG]\r\nOGG_USE_LEVEL=0\r\nSAOUND_QUALITY=0\r\n"
                               "MUSIC_VOL=100\r\nMASTER_VOL=100\r\nPCM=2\r\n[VOICE_CONFIG]\r\n",
                               0),
            0u);
}

TEST_F(SettingsRun, SettingsOfTheFileAreAppliedAndComeBack) {
  WriteConfig(
      "[MUSIC_CONFIG]\r\nSAOUND_QUALITY=1\r\nMUSIC_VOL=40\r\nOGG_USE_LEVEL=1\r\n"
      "[KEY_CONFIG]\r\nKEY_UP=26\r\n");
  Run();
  EXPECT_EQ(app_->mixer->OutputRate(), CSoundMixer::kHighRate);
  EXPECT_EQ(app_->settings.SAOUND_QUALITY, 1u);
  EXPECT_EQ(app_->settings.MUSIC_VOL, 40u);
  app_->settings.MUSIC_VOL = 70;  // changed during the run
  Quit();
  // MUSIC_VOL changes in its place, while the absent MASTER_VOL and PCM go above the existing
  // keys.
  EXPECT_EQ(ReadConfig().rfind("[MUSIC_CONFIG]\r\nMASTER_VOL=100\r\nPCM=2\r\nSAOUND_QUALITY=1\r\n"
                               "MUSIC_VOL=70\r\nOGG_USE_LEVEL=1\r\n[KEY_CONFIG]\r\nKEY_UP=26\r\n"
                               "[VOICE_CONFIG]\r\n",
                               0),
            0u);
}

// The word records the rate the output really opened with, not the one asked for.
TEST_F(SettingsRun, HighQualityRefusedByTheDeviceIsWrittenBackAsStandard) {
  WriteConfig("[MUSIC_CONFIG]\r\nSAOUND_QUALITY=1\r\n");
  // Set before Run, because the output opens during start-up.
  AudioFailOpenAtRate(CSoundMixer::kHighRate);
  Run();
  EXPECT_EQ(app_->mixer->OutputRate(), CSoundMixer::kLowRate);
  EXPECT_EQ(app_->settings.SAOUND_QUALITY, 0u);
  Quit();
  EXPECT_NE(ReadConfig().find("\r\nSAOUND_QUALITY=0\r\n"), std::string::npos);
}

}  // namespace
