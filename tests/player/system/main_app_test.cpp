// The player's start-up, message loop, frame step, window procedure and shut-down on the
// headless handheld, in this process, with the virtual clock.
#include "player/system/main_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

#include "platform/ce/coredll.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/region_list.h"
#include "player/sound/sound_mixer.h"
#include "player/system/ini_file.h"
#include "player/system/win_main.h"
#include "shell_test_support.h"

namespace {

constexpr std::uint32_t kModeWithoutHandler = 999;

class PlayerRun : public testing::Test {
 protected:
  void SetUp() override { Start(0); }
  void Start(std::uint32_t clockNow) {
    if (session_.app != nullptr) ShutDownPlayer(&session_);
    // A data folder without a data set: enough for the progress to be written at the end.
    std::filesystem::create_directories(shell_test::MakeProgramFolder("run") / "data");
    shell_test::FreshDevice(HostPanelKind::kPortrait480x640, clockNow);
    ASSERT_TRUE(StartPlayer(GetModuleHandleW(nullptr), SW_SHOW, &session_));
    app_ = session_.app;
    EXPECT_EQ(app_->mode, MODE_TITLE);
    // The loop, not the game, is under test: the mode after quitting has no handler, so the
    // frames run without a data set.
    app_->mode = kModeWithoutHandler;
  }
  void TearDown() override {
    if (session_.app != nullptr) ShutDownPlayer(&session_);
  }

  // The screen as the user sees it, every pixel equal to `colour`?
  static bool ScreenIs(std::uint16_t colour) {
    std::vector<std::uint16_t> pixels;
    int width = 0;
    int height = 0;
    HostTestReadScreen(&pixels, &width, &height);
    for (std::uint16_t p : pixels) {
      if (p != colour) return false;
    }
    return !pixels.empty();
  }
  void FillBackBuffer(std::uint16_t colour) {
    CBackBuffer* back = app_->backBuffer;
    std::fill(back->GetBits(), back->GetBits() + back->GetWidth() * back->GetHeight(), colour);
  }

  // The run starts without kestrel.cfg: a key is in the INI cache only when the settings were
  // put back into it.
  bool SettingsInCache() const {
    char path[kSystemPathSize];
    app_->GetExeFolder(path);
    std::strcat(path, kSettingsFileName);
    constexpr std::int32_t kAbsent = -7;
    return IniReadInt("SYSTEM_CONFIG", "KEY_CEN_CTRL", kAbsent, path) ==
           static_cast<std::int32_t>(app_->settings.KEY_CEN_CTRL);
  }

  PlayerSession session_;
  CMainApp* app_ = nullptr;
};

TEST_F(PlayerRun, CreatesTheFullScreenWindowOfItsClass) {
  const HostDeviceRecords& records = HostTestRecords();
  EXPECT_EQ(records.gameWindowClass, "MYSYSTEM");
  EXPECT_EQ(records.gameWindowTitle, "Kestrel");
  EXPECT_EQ(records.gameWindowWidth, 480);
  EXPECT_EQ(records.gameWindowHeight, 640);
  EXPECT_NE(records.gameWindowStyle & WS_VISIBLE, 0u);
  EXPECT_NE(records.gameWindowExStyle & WS_EX_TOPMOST, 0u);
  EXPECT_EQ(records.fullScreenCalls, 1);
  EXPECT_EQ(records.lastFullScreenFlags, 0x2Au);
  EXPECT_EQ(records.immCalls, 1);
  EXPECT_EQ(FindWindowW(u"MYSYSTEM", u"Kestrel"), session_.window);
  EXPECT_EQ(GetForegroundWindow(), session_.window);
  EXPECT_EQ(app_->backBuffer->displayProperties.cxWidth, 480u);
  EXPECT_EQ(app_->backBuffer->displayProperties.cbyPitch, 960);
  EXPECT_EQ(GetVirtualWidth(), 800u);
  EXPECT_EQ(GetScreenWidth(), 640u);
}

TEST_F(PlayerRun, RunsSixHundredTwentyFiveFramesInTenSeconds) {
  // Also with the clock five seconds before its u32 wrap: pacing must not notice the wrap.
  for (const std::uint32_t clockStart : {0u, 0xFFFFFFFFu - 5000}) {
    Start(clockStart);
    HostTestCloseAfterFrames(625);
    const std::uint32_t start = HostClockNow();
    EXPECT_EQ(RunMessageLoop(app_), 0);
    const std::uint32_t elapsed = HostClockNow() - start;
    EXPECT_EQ(HostTestFramesEnded(), 625u);
    EXPECT_GE(elapsed, 10000u - 16) << "clock start " << clockStart;
    EXPECT_LE(elapsed, 10000u + 16) << "clock start " << clockStart;
  }
}

TEST_F(PlayerRun, DropsFramesMissedInAStall) {
  // A three-second stall before frame 101: one frame, then the 16 ms grid again.
  ASSERT_TRUE(HostTestSetScript("101 wait 3000\n"));
  HostTestCloseAfterFrames(200);
  const std::uint32_t start = HostClockNow();
  RunMessageLoop(app_);
  const std::uint32_t elapsed = HostClockNow() - start;
  EXPECT_EQ(HostTestFramesEnded(), 200u);
  // Frame 101 comes at once after the stall (4600 ms), the rest on the 16 ms grid from 4608 on;
  // catching up would have run them all in no time.
  EXPECT_GE(elapsed, 6176u - 16);
  EXPECT_LE(elapsed, 6176u + 16);
}

TEST_F(PlayerRun, CommandReachesTheCommandHandler) {
  // 40049 switches the screen effects.
  const std::uint32_t before = app_->settings.EFFECT_USE;
  PostMessageW(session_.window, WM_COMMAND, MAKELONG(40049, 0), 0);
  HostTestPumpMessages();
  EXPECT_EQ(app_->settings.EFFECT_USE, before == 0 ? 1u : 0u);
}

TEST_F(PlayerRun, PaintPresentsTheWholeBackBuffer) {
  FillBackBuffer(0xF800);
  InvalidateRect(session_.window, nullptr, FALSE);
  HostTestPumpMessages();
  EXPECT_TRUE(ScreenIs(0xF800));
}

TEST_F(PlayerRun, PaintWhileSuspendedDrawsNothing) {
  FillBackBuffer(0x001F);
  InvalidateRect(session_.window, nullptr, FALSE);
  HostTestPumpMessages();
  ASSERT_TRUE(ScreenIs(0x001F));
  HostTestSetOtherProgramInFront(true);
  app_->CheckForeground();
  ASSERT_EQ(app_->active, 0u);
  FillBackBuffer(0x07E0);
  InvalidateRect(session_.window, nullptr, FALSE);
  HostTestPumpMessages();
  EXPECT_TRUE(ScreenIs(0x001F));
}

TEST_F(PlayerRun, CloseStopsSoundDestroysWindowAndSavesBeforeQuitting) {
  ASSERT_TRUE(app_->mixer->IsDeviceOpen());
  PostMessageW(session_.window, WM_CLOSE, 0, 0);
  bool quit = false;
  int code = -1;
  HostTestPumpMessages(&quit, &code);
  EXPECT_FALSE(app_->mixer->IsDeviceOpen());
  EXPECT_FALSE(IsWindow(session_.window));
  EXPECT_EQ(app_->systemDataWrites, 1u);
  EXPECT_TRUE(SettingsInCache());
  EXPECT_TRUE(quit);
  EXPECT_EQ(code, 0);
}

TEST_F(PlayerRun, ErrorWordEndsTheProgramInOrder) {
  HostTestAdvanceClock(16);
  app_->errorBits = 1u << 31;
  app_->OnIdle();
  EXPECT_FALSE(IsWindow(session_.window));
  EXPECT_EQ(app_->systemDataWrites, 1u);
  EXPECT_TRUE(SettingsInCache());
  EXPECT_EQ(app_->regions->GetCount(), 0u);
  bool quit = false;
  HostTestPumpMessages(&quit);
  EXPECT_TRUE(quit);
}

TEST_F(PlayerRun, SuspendsWhenNotInFrontAndResumes) {
  HostTestSetOtherProgramInFront(true);
  app_->CheckForeground();
  EXPECT_EQ(app_->active, 0u);
  EXPECT_EQ(HostTestRecords().gxSuspendCalls, 1);
  EXPECT_TRUE(app_->mixer->IsSuspended());
  EXPECT_EQ(GetForegroundWindow(), nullptr);

  // A second pause request while suspended does nothing.
  app_->Suspend();
  app_->CheckForeground();
  EXPECT_EQ(HostTestRecords().gxSuspendCalls, 1);

  // Due frames while suspended latch input and sleep; the game part does not run (a running
  // frame would set up the draw layers first).
  std::fill(std::begin(app_->layerHeads), std::end(app_->layerHeads), nullptr);
  const std::uint32_t framesBefore = HostTestFramesEnded();
  for (int turn = 0; turn < 200; ++turn) app_->OnIdle();
  EXPECT_GT(HostTestFramesEnded(), framesBefore);
  EXPECT_EQ(app_->layerHeads[0], nullptr);

  app_->regions->Clear();
  HostTestSetOtherProgramInFront(false);
  app_->CheckForeground();
  EXPECT_EQ(app_->active, 1u);
  EXPECT_EQ(HostTestRecords().gxResumeCalls, 1);
  EXPECT_FALSE(app_->mixer->IsSuspended());
  EXPECT_EQ(GetForegroundWindow(), session_.window);
  HostTestAdvanceClock(16);
  app_->OnIdle();
  EXPECT_NE(app_->layerHeads[0], nullptr);
  app_->regions->Clear();
  app_->Suspend();
  app_->Resume();
  // The whole screen is redrawn.
  ASSERT_EQ(app_->regions->GetCount(), 1u);
  RECT whole{};
  app_->regions->GetRect(0, &whole);
  EXPECT_EQ(whole.right - whole.left, 640);
  EXPECT_EQ(whole.bottom - whole.top, 480);
}

TEST_F(PlayerRun, ScriptedAwayAndBackInTheLoop) {
  ASSERT_TRUE(HostTestSetScript("10 away\n30 back\n"));
  HostTestCloseAfterFrames(60);
  EXPECT_EQ(RunMessageLoop(app_), 0);
  // (The loop's last turn, after the window is gone, reads as not in front once more.)
  EXPECT_GE(HostTestRecords().gxSuspendCalls, 1);
  EXPECT_EQ(HostTestRecords().gxResumeCalls, 1);
  EXPECT_EQ(HostTestFramesEnded(), 60u);
}

TEST_F(PlayerRun, KeysFromTheDeviceReachTheInputState) {
  const GXKeyList keys = GXGetDefaultKeys(GX_LANDSCAPEKEYS);
  HostTestKey(static_cast<unsigned>(keys.vkRight), true);
  HostTestKey(static_cast<unsigned>(keys.vkRight), true);  // held: a repeat
  HostTestPumpMessages();
  EXPECT_EQ(app_->input.counters[kButtonRight], 2u);
  HostTestEndFrame();  // the frame has seen the press: the release comes at once
  HostTestKey(static_cast<unsigned>(keys.vkRight), false);
  HostTestTouchScreen(600, 400);
  HostTestPumpMessages();
  EXPECT_EQ(app_->input.counters[kButtonRight], 0u);
  EXPECT_EQ(app_->input.tapX, 600);
  EXPECT_EQ(app_->input.tapY, 400);
  EXPECT_EQ(app_->input.tapPending, 1u);
}

TEST(PlayerStart, SecondStartInTheSameDeviceRaisesTheFirst) {
  shell_test::MakeProgramFolder("second");
  shell_test::FreshDevice();
  PlayerSession first;
  ASSERT_TRUE(StartPlayer(GetModuleHandleW(nullptr), SW_SHOW, &first));
  ShowWindow(first.window, SW_MINIMIZE);
  ASSERT_EQ(GetForegroundWindow(), nullptr);
  PlayerSession second;
  EXPECT_FALSE(StartPlayer(GetModuleHandleW(nullptr), SW_SHOW, &second));
  EXPECT_EQ(second.app, nullptr);
  EXPECT_EQ(GetForegroundWindow(), first.window);
  ShutDownPlayer(&first);
}

struct StartFailure {
  const char* name;
  bool HostDeviceRecords::*failure;
  const char* message;
};

void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

class PlayerStartFailure : public testing::TestWithParam<StartFailure> {};

TEST_P(PlayerStartFailure, ShowsItsMessageAndEndsWithoutWritingProgressOrSettings) {
  const auto folder = shell_test::MakeProgramFolder("failure");
  std::filesystem::remove("system.dat");
  shell_test::FreshDevice();
  HostTestRecords().*(GetParam().failure) = true;
  PlayerSession session;
  EXPECT_FALSE(StartPlayer(GetModuleHandleW(nullptr), SW_SHOW, &session));
  EXPECT_EQ(HostTestRecords().messageBoxes, 1);
  EXPECT_EQ(HostTestRecords().lastMessageBoxCaption, "Error");
  EXPECT_EQ(HostTestRecords().lastMessageBoxText, GetParam().message);
  EXPECT_EQ(FindWindowW(u"MYSYSTEM", nullptr), nullptr);
  // The window was destroyed before start-up read anything: nothing may be written over the
  // files a real start would have read.
  EXPECT_FALSE(std::filesystem::exists("system.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder / "system.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder / "data" / "save" / "system.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder / "kestrel.cfg"));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PlayerStartFailure,
    testing::Values(StartFailure{"Window", &HostDeviceRecords::failCreateWindow,
                                 "ウィンドウの作成に失敗しました。"},
                    StartFailure{"FullScreen", &HostDeviceRecords::failFullScreen,
                                 "ウィンドウのフルスクリーン化に失敗しました"},
                    StartFailure{"Gapi", &HostDeviceRecords::failGxOpenDisplay,
                                 "GAPIライブラリのロードに失敗しました"}),
    [](const testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.name); });

}  // namespace
