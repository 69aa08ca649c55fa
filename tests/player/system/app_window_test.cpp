// The window base: the first message binds the window to the object, the default handling.
#include "player/system/app_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell_test_support.h"

namespace {

class RecordingWindow : public CAppWindow {
 public:
  LRESULT WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
    seen.push_back(message);
    return CAppWindow::WndProc(window, message, wparam, lparam);
  }
  std::vector<UINT> seen;
};

class AppWindow : public testing::Test {
 protected:
  void SetUp() override {
    shell_test::FreshDevice();
    ASSERT_NE(object_.Register(nullptr, 0, CS_VREDRAW | CS_HREDRAW, "APPCLASS"), 0);
    window_ = object_.Create(nullptr, 0, 0, 480, 640, WS_VISIBLE, "APPCLASS", SW_SHOW, 0);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
  }
  RecordingWindow object_;
  HWND window_ = nullptr;
};

TEST_F(AppWindow, FirstMessageBindsTheWindowAndReachesTheObject) {
  // WM_CREATE came during CreateWindowExW and already went to the virtual procedure.
  ASSERT_FALSE(object_.seen.empty());
  EXPECT_EQ(object_.seen.front(), static_cast<UINT>(WM_CREATE));
  auto* block = reinterpret_cast<AppWindowBlock*>(GetWindowLongPtrW(window_, GWL_USERDATA));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->object, &object_);
  EXPECT_EQ(block->window, window_);
  EXPECT_EQ(object_.GetWindow(), window_);
  // The default title until the product names itself.
  EXPECT_STREQ(object_.GetTitle(), "TOMBOLA\x94\xC4\x97\x70\x83\x56\x83\x58\x83\x65\x83\x80");
  WCHAR title[32];
  GetWindowTextW(window_, title, 32);
  EXPECT_EQ(std::u16string(title), u"TOMBOLA汎用システム");
}

TEST_F(AppWindow, MessageForAnotherWindowsBlockIsAnsweredWithZero) {
  auto* block = reinterpret_cast<AppWindowBlock*>(GetWindowLongPtrW(window_, GWL_USERDATA));
  HWND real = block->window;
  block->window = reinterpret_cast<HWND>(0x1234);
  object_.seen.clear();
  EXPECT_EQ(CAppWindow::StaticWndProc(window_, WM_USER, 0, 0), 0);
  EXPECT_TRUE(object_.seen.empty());
  block->window = real;
}

TEST_F(AppWindow, DefaultHandling) {
  ValidateRect(window_, nullptr);
  // WM_SIZE asks for a repaint.
  SendMessageW(window_, WM_SIZE, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  // The default paint validates the window.
  DispatchMessageW(&msg);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  // Keys, stylus and commands are taken and dropped.
  EXPECT_EQ(SendMessageW(window_, WM_KEYDOWN, 0x26, 0), 0);
  EXPECT_EQ(SendMessageW(window_, WM_COMMAND, 1, 0), 0);
  // WM_CLOSE destroys; WM_DESTROY posts the quit.
  SendMessageW(window_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window_));
  bool quit = false;
  HostTestPumpMessages(&quit);
  EXPECT_TRUE(quit);
}

TEST(AppWindowTick, CountsFramesAndClosesSeconds) {
  CAppWindow window;
  window.OnTick(0, 1);
  window.OnTick(0, 1);  // counted once until the flag is cleared
  EXPECT_EQ(window.frames.frameCount, 1u);
  EXPECT_EQ(window.frames.oddFrame, 1u);
  window.OnTick(0, 2);
  EXPECT_EQ(window.frames.framesLastSecond, 1u);
  EXPECT_EQ(window.frames.frameCount, 0u);
  EXPECT_EQ(window.frames.oddFrame, 0u);
}

}  // namespace
