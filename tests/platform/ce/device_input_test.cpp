// Device input (keys and stylus) as window messages, and the scripted-run format.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ce/coredll.h"
#include "platform/ce/device/input_script.h"
#include "platform/ce/device/testing.h"
#include "platform/ce/gx.h"
#include "platform/kernel/host_clock.h"

namespace {

LRESULT Quiet(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

class DeviceInput : public testing::Test {
 protected:
  void SetUp() override { Start(HostPanelKind::kPortrait480x640); }
  void Start(HostPanelKind panel) {
    HostTestResetDevice(panel);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Quiet;
    wc.lpszClassName = u"INPUT";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"INPUT", u"Input", WS_VISIBLE, 0, 0, 480, 640, nullptr, nullptr,
                              nullptr, nullptr);
    ValidateRect(window_, nullptr);
  }
  std::vector<MSG> Take() {
    std::vector<MSG> taken;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message != WM_PAINT)
        taken.push_back(msg);
      else
        ValidateRect(msg.hwnd, nullptr);
    }
    return taken;
  }
  HWND window_ = nullptr;
};

TEST_F(DeviceInput, KeysRepeatWhileHeld) {
  HostTestKey(VK_UP, true);
  HostTestKey(VK_UP, true);
  HostTestEndFrame();
  HostTestKey(VK_UP, false);
  HostTestKey(VK_UP, false);  // not held any more: no message
  const std::vector<MSG> taken = Take();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(taken[0].wParam, static_cast<WPARAM>(VK_UP));
  EXPECT_EQ(taken[0].hwnd, window_);
  EXPECT_EQ(taken[0].lParam & (LPARAM{1} << 30), 0);  // first press
  EXPECT_EQ(taken[1].message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_NE(taken[1].lParam & (LPARAM{1} << 30), 0);  // repeat: was down before
  EXPECT_EQ(taken[2].message, static_cast<UINT>(WM_KEYUP));
}

TEST_F(DeviceInput, StylusMovesOnlyWhileDownInSigned16BitPoints) {
  HostTestPenMove(5, 5);  // hovering: nothing
  HostTestPenDown(10, 20);
  HostTestPenMove(-3, 700);
  HostTestEndFrame();
  HostTestPenUp();
  HostTestPenMove(1, 1);
  const std::vector<MSG> taken = Take();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(taken[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(static_cast<SHORT>(LOWORD(taken[0].lParam)), 10);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(taken[0].lParam)), 20);
  EXPECT_EQ(taken[1].message, static_cast<UINT>(WM_MOUSEMOVE));
  EXPECT_EQ(static_cast<SHORT>(LOWORD(taken[1].lParam)), -3);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(taken[1].lParam)), 700);
  EXPECT_EQ(taken[2].message, static_cast<UINT>(WM_LBUTTONUP));
}

// The player reads its input once a frame: a release that comes before the frame that saw its
// press waits for that frame's end, so a quick tap or key press still counts as one press.
TEST_F(DeviceInput, AReleaseWaitsForTheEndOfTheFrameThatSawItsPress) {
  auto kinds = [this] {
    std::string seen;
    for (const MSG& m : Take()) {
      seen += m.message == WM_KEYDOWN       ? "D"
              : m.message == WM_KEYUP       ? "U"
              : m.message == WM_LBUTTONDOWN ? "p"
              : m.message == WM_LBUTTONUP   ? "u"
              : m.message == WM_MOUSEMOVE   ? "m"
                                            : "?";
    }
    return seen;
  };
  // Two quick clicks and a key tap between two frames: one press each frame.
  HostTestPenDown(10, 20);
  HostTestPenUp();
  HostTestPenDown(30, 40);
  HostTestPenMove(31, 41);
  HostTestPenUp();
  HostTestKey(VK_UP, true);
  HostTestKey(VK_UP, false);
  EXPECT_EQ(kinds(), "p");
  HostTestEndFrame();
  EXPECT_EQ(kinds(), "upm");
  HostTestEndFrame();
  EXPECT_EQ(kinds(), "uD");
  HostTestEndFrame();
  EXPECT_EQ(kinds(), "U");
  // Keys do not wait for one another; a key held over a frame end is released at once.
  HostTestKey(VK_LEFT, true);
  HostTestEndFrame();
  HostTestKey(VK_RIGHT, true);
  HostTestKey(VK_LEFT, false);
  EXPECT_EQ(kinds(), "DDU");
  // Without frame ends (the popup menu open, a movie playing) a held release still comes after
  // a short while of device time.
  HostTestEndFrame();
  HostTestKey(VK_DOWN, true);
  HostTestKey(VK_DOWN, false);
  EXPECT_EQ(kinds(), "D");
  HostTestAdvanceClock(100);
  EXPECT_EQ(kinds(), "U");
}

// On the host's clock, a loop held up by a loaded machine between reading a press and ending
// its frame does not lose the press: the stall does not count towards the release's hold. A loop
// that keeps reading its queue without ending frames still gets the release.
TEST_F(DeviceInput, AStalledLoopKeepsTheReleaseForItsFrame) {
  const bool wasVirtual = HostClockIsVirtual();
  HostClockUseVirtual(false);
  auto kinds = [this] {
    std::string seen;
    for (const MSG& m : Take()) {
      seen += m.message == WM_KEYDOWN ? "D" : m.message == WM_KEYUP ? "U" : "";
    }
    return seen;
  };
  HostTestKey(VK_UP, true);
  HostTestKey(VK_UP, false);
  EXPECT_EQ(kinds(), "D");
  std::this_thread::sleep_for(std::chrono::milliseconds(120));  // the loop held up
  EXPECT_EQ(kinds(), "");
  HostTestEndFrame();
  EXPECT_EQ(kinds(), "U");

  HostTestEndFrame();
  HostTestKey(VK_DOWN, true);
  HostTestKey(VK_DOWN, false);
  std::string seen = kinds();
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen.find('U') == std::string::npos && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seen += kinds();
  }
  EXPECT_EQ(seen, "DU");
  HostClockUseVirtual(wasVirtual);
}

struct TouchCase {
  const char* name;
  HostPanelKind panel;
  int landscapeX, landscapeY;
  int stylusX, stylusY;
};

void PrintTo(const TouchCase& c, std::ostream* os) { *os << c.name; }

class TouchOnPanel : public DeviceInput, public testing::WithParamInterface<TouchCase> {};

// A touch on the landscape picture arrives in the panel's own (reported) coordinates.
TEST_P(TouchOnPanel, ArrivesInPanelCoordinates) {
  const TouchCase& c = GetParam();
  Start(c.panel);
  HostTestTouchScreen(c.landscapeX, c.landscapeY);
  const std::vector<MSG> taken = Take();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(static_cast<SHORT>(LOWORD(taken[0].lParam)), c.stylusX);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(taken[0].lParam)), c.stylusY);
}

INSTANTIATE_TEST_SUITE_P(
    Panels, TouchOnPanel,
    testing::Values(TouchCase{"Portrait", HostPanelKind::kPortrait480x640, 639, 0, 0, 0},
                    TouchCase{"PortraitInside", HostPanelKind::kPortrait480x640, 100, 50, 50, 539},
                    TouchCase{"Landscape", HostPanelKind::kLandscape640x480, 100, 50, 100, 50},
                    TouchCase{"VgaReportingQvga", HostPanelKind::kVgaReportingQvga, 100, 50, 25,
                              269},
                    TouchCase{"Qvga", HostPanelKind::kPortrait240x320, 319, 0, 0, 0}),
    [](const testing::TestParamInfo<TouchCase>& info) { return std::string(info.param.name); });

TEST(InputScript, ParsesEventsAndExpandsPressAndTap) {
  std::vector<HostScriptEvent> events;
  std::string error;
  ASSERT_TRUE(
      HostParseInputScript("# comment\n\n3 tap 10 20\n1 press a  # first\n2 down 0x45\n"
                           "4 wait 500\n4 shot\n5 away\n6 back\n7 touch 1 2\n7 drag 3 4\n"
                           "8 lift\n9 up start\n",
                           &events, &error))
      << error;
  // Sorted by frame, the file's order kept within a frame.
  const std::vector<std::pair<std::uint32_t, HostScriptEvent::Kind>> expected = {
      {1, HostScriptEvent::kKeyDown}, {2, HostScriptEvent::kKeyUp},
      {2, HostScriptEvent::kKeyDown}, {3, HostScriptEvent::kPenDown},
      {4, HostScriptEvent::kPenUp},   {4, HostScriptEvent::kWait},
      {4, HostScriptEvent::kShot},    {5, HostScriptEvent::kAway},
      {6, HostScriptEvent::kBack},    {7, HostScriptEvent::kPenDown},
      {7, HostScriptEvent::kPenMove}, {8, HostScriptEvent::kPenUp},
      {9, HostScriptEvent::kKeyUp}};
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events[i].frame, expected[i].first) << i;
    EXPECT_EQ(events[i].kind, expected[i].second) << i;
  }
  const GXKeyList keys = GXGetDefaultKeys(GX_LANDSCAPEKEYS);
  EXPECT_EQ(events[0].virtualKey, static_cast<unsigned>(keys.vkA));
  EXPECT_EQ(events[2].virtualKey, 0x45u);
  EXPECT_EQ(events[3].x, 10);
  EXPECT_EQ(events[3].y, 20);
  EXPECT_EQ(events[5].ms, 500u);
  EXPECT_EQ(events[12].virtualKey, static_cast<unsigned>(keys.vkStart));
}

TEST(InputScript, RefusesBadLinesSayingWhere) {
  const struct {
    const char* text;
    const char* fragment;
  } cases[] = {
      {"0 press a\n", "line 1"},
      {"1 press\n", "one button"},
      {"1 press q\n", "unknown button"},
      {"2 tap 1\n", "two coordinates"},
      {"1 tap 1 99999\n", "two coordinates"},
      {"x press a\n", "frame"},
      {"1 jump\n", "unknown event"},
      {"\n\n1 wait -5\n", "line 3"},
      {"1 lift now\n", "nothing"},
      {"1 press 0x100\n", "unknown button"},
      {"1 cut 1000\n", "a size and a file"},
      {"1 cut -1 /tmp/a.mp3\n", "a size and a file"},
  };
  for (const auto& c : cases) {
    std::vector<HostScriptEvent> events;
    std::string error;
    EXPECT_FALSE(HostParseInputScript(c.text, &events, &error)) << c.text;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << c.text << " -> " << error;
    EXPECT_TRUE(events.empty());
  }
}

// The file of a cut is the rest of its line, blanks inside included.
TEST(InputScript, ACutTakesItsSizeAndTheRestOfTheLineAsItsFile) {
  std::vector<HostScriptEvent> events;
  std::string error;
  ASSERT_TRUE(HostParseInputScript("300  cut 1000   /tmp/my game/data/bgm/025.mp3  # the title's\n",
                                   &events, &error))
      << error;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].frame, 300u);
  EXPECT_EQ(events[0].kind, HostScriptEvent::kCut);
  EXPECT_EQ(events[0].bytes, 1000u);
  EXPECT_EQ(events[0].path, "/tmp/my game/data/bgm/025.mp3");
}

TEST(InputScript, EventsArriveBeforeTheirFrame) {
  HostTestResetDevice();
  WNDCLASSW wc{};
  wc.lpfnWndProc = &Quiet;
  wc.lpszClassName = u"SCRIPT";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"SCRIPT", u"s", WS_VISIBLE, 0, 0, 480, 640, nullptr, nullptr,
                                nullptr, nullptr);
  ValidateRect(window, nullptr);
  ASSERT_TRUE(HostTestSetScript("1 down up\n3 press b\n3 wait 250\n"));
  auto keyMessages = [] {
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) ++count;
    }
    return count;
  };
  EXPECT_EQ(keyMessages(), 1);  // frame 1's events before frame 1
  HostTestEndFrame();
  EXPECT_EQ(keyMessages(), 0);
  const std::uint32_t before = HostClockNow();
  HostTestEndFrame();  // two frames ended: frame 3's events come
  EXPECT_EQ(keyMessages(), 1);
  EXPECT_EQ(HostClockNow() - before, 250u);
  HostTestEndFrame();
  EXPECT_EQ(keyMessages(), 1);  // the press's release
}

TEST(InputScript, CloseAfterFramesPostsCloseOnce) {
  HostTestResetDevice();
  WNDCLASSW wc{};
  wc.lpfnWndProc = &Quiet;
  wc.lpszClassName = u"FRAMES";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"FRAMES", u"f", WS_VISIBLE, 0, 0, 480, 640, nullptr, nullptr,
                                nullptr, nullptr);
  ValidateRect(window, nullptr);
  HostTestCloseAfterFrames(2);
  auto closes = [] {
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_CLOSE) ++count;
    }
    return count;
  };
  HostTestEndFrame();
  EXPECT_EQ(closes(), 0);
  HostTestEndFrame();
  EXPECT_EQ(closes(), 1);
  HostTestEndFrame();
  EXPECT_EQ(closes(), 0);
  EXPECT_EQ(HostTestFramesEnded(), 3u);
}

}  // namespace
