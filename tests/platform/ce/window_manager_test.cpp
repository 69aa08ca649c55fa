// Windows, classes and message queues of the simulated handheld.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/ce/coredll.h"
#include "platform/ce/device/testing.h"

namespace {

// What the test window procedure saw, in order.
std::vector<UINT>* g_seen = nullptr;
// What the recorder answers to WM_CREATE. SetUp puts it back to 0, so a refusal set by one test
// does not reach the next.
LRESULT g_createResult = 0;

// The message is recorded before it is answered, so a refused WM_CREATE shows up as well. The null
// check covers messages that arrive once TearDown has cleared the pointer.
LRESULT CALLBACK_Record(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_seen != nullptr) g_seen->push_back(message);
  if (message == WM_CREATE) return g_createResult;
  return DefWindowProcW(window, message, wparam, lparam);
}

class Windows : public testing::Test {
 protected:
  void SetUp() override {
    // The reset must come before the registration: a class left over from the test before would
    // make RegisterClassW return 0 and stop the setup.
    HostTestResetDevice();
    g_seen = &seen_;
    g_createResult = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &CALLBACK_Record;
    wc.lpszClassName = u"TESTCLASS";
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  // seen_ goes away with the fixture, so the global must not keep pointing at it.
  void TearDown() override { g_seen = nullptr; }

  HWND Create(const char16_t* title = u"Test", DWORD style = WS_VISIBLE) {
    return CreateWindowExW(0, u"TESTCLASS", title, style, 0, 0, 480, 640, nullptr, nullptr, nullptr,
                           nullptr);
  }
  // Takes every message waiting, without dispatching; stops at WM_QUIT.
  std::vector<UINT> Drain() {
    std::vector<UINT> taken;
    MSG msg;
    // A null window and a 0 to 0 range mean no filter at all.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      taken.push_back(msg.message);
      if (msg.message == WM_QUIT) break;
      // PM_REMOVE does not take WM_PAINT away while the window is still invalid; without this call
      // the loop would be handed the same message for ever.
      if (msg.message == WM_PAINT) ValidateRect(msg.hwnd, nullptr);
    }
    return taken;
  }

  std::vector<UINT> seen_;
};

TEST_F(Windows, ClassesAreRegisteredOnceAndNeededForWindows) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &CALLBACK_Record;
  wc.lpszClassName = u"TESTCLASS";
  EXPECT_EQ(RegisterClassW(&wc), 0);  // already there
  wc.lpszClassName = nullptr;
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(
      CreateWindowExW(0, u"NOSUCHCLASS", u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
      nullptr);
}

TEST_F(Windows, CreateAndDestroySendTheirMessagesAtOnce) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(seen_.empty());
  EXPECT_EQ(seen_.front(), static_cast<UINT>(WM_CREATE));
  // Nothing dispatches this message, so it waits in the queue while seen_ is cleared to show only
  // what DestroyWindow sends.
  PostMessageW(window, WM_USER, 0, 0);
  seen_.clear();
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(seen_, std::vector<UINT>{WM_DESTROY});
  EXPECT_FALSE(IsWindow(window));
  // The handle is stale by now, so a second destroy reports failure.
  EXPECT_FALSE(DestroyWindow(window));
  // The message posted to the window went with it.
  EXPECT_TRUE(Drain().empty());
}

TEST_F(Windows, CreateFailsWhenTheProcedureRefuses) {
  // -1 from WM_CREATE cancels the creation: the caller gets null, and no half-made window may be
  // left for FindWindowW.
  g_createResult = -1;
  EXPECT_EQ(Create(), nullptr);
  EXPECT_EQ(FindWindowW(u"TESTCLASS", nullptr), nullptr);
}

TEST_F(Windows, QuitComesAfterEverythingQueuedAndPaintLast) {
  HWND window = Create();
  // Clears any painting owed since creation, so that the WM_PAINT seen below comes from
  // InvalidateRect alone.
  ValidateRect(window, nullptr);
  PostMessageW(window, WM_USER + 1, 0, 0);
  PostQuitMessage(7);
  // Posted after the quit, yet delivered before it: WM_QUIT is handed out only when no posted
  // message is left.
  PostMessageW(window, WM_USER + 2, 0, 0);
  InvalidateRect(window, nullptr, FALSE);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));  // not removed
  // Drain stops at WM_QUIT, so the pending WM_PAINT is left for the next call.
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT}));
  // WM_PAINT stays until the window is validated.
  EXPECT_EQ(Drain(), std::vector<UINT>{WM_PAINT});
  EXPECT_TRUE(Drain().empty());
}

TEST_F(Windows, GetMessageEndsWithQuitAndItsCode) {
  Create();
  // The window is not validated first, so the quit also has to come ahead of any painting it is
  // owed.
  PostQuitMessage(3);
  MSG msg;
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(Windows, MessagePostedFromAnotherThreadWakesGetMessage) {
  HWND window = Create();
  // Without this, GetMessageW could return a WM_PAINT before the thread has posted anything.
  ValidateRect(window, nullptr);
  // The post may land before or after the main thread starts to wait; the result must be the same
  // either way.
  std::thread poster([window] { PostMessageW(window, WM_USER + 5, 11, 22); });
  MSG msg;
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  poster.join();
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 5));
  EXPECT_EQ(msg.hwnd, window);
  EXPECT_EQ(msg.lParam, 22);
}

TEST_F(Windows, PeekFiltersByWindowAndRange) {
  HWND first = Create(u"one");
  HWND second = Create(u"two");
  ValidateRect(first, nullptr);
  ValidateRect(second, nullptr);
  PostMessageW(first, WM_USER, 0, 0);
  PostMessageW(second, WM_USER + 1, 0, 0);
  MSG msg;
  // The older WM_USER belongs to the other window, so the filter passes over it and leaves it
  // queued.
  ASSERT_TRUE(PeekMessageW(&msg, second, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  // Nothing in the queue lies in the keyboard range, so the peek fails and takes nothing.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, first);
}

TEST_F(Windows, PaintHandsOverTheInvalidAreaAndErasesFirst) {
  HWND window = Create();
  ValidateRect(window, nullptr);
  RECT a{10, 10, 20, 20};
  RECT b{30, 5, 40, 15};
  // The two areas join into one bounding box: left min(10, 30) = 10, top min(10, 5) = 5, right
  // max(20, 40) = 40, bottom max(20, 15) = 20. The erase request of the first call survives the
  // FALSE of the second.
  InvalidateRect(window, &a, TRUE);
  InvalidateRect(window, &b, FALSE);
  seen_.clear();
  PAINTSTRUCT paint;
  ASSERT_NE(BeginPaint(window, &paint), nullptr);
  // BeginPaint sends the erase straight to the procedure; no message loop runs here.
  EXPECT_EQ(seen_, std::vector<UINT>{WM_ERASEBKGND});
  EXPECT_EQ(paint.rcPaint.left, 10);
  EXPECT_EQ(paint.rcPaint.top, 5);
  EXPECT_EQ(paint.rcPaint.right, 40);
  EXPECT_EQ(paint.rcPaint.bottom, 20);
  EXPECT_TRUE(EndPaint(window, &paint));
  EXPECT_TRUE(Drain().empty());  // validated: no WM_PAINT
  // UpdateWindow paints at once only when something is invalid.
  seen_.clear();
  UpdateWindow(window);
  EXPECT_TRUE(seen_.empty());
  InvalidateRect(window, nullptr, FALSE);
  // WM_PAINT goes directly to the procedure, and with no erase asked for it is the only message
  // recorded.
  UpdateWindow(window);
  EXPECT_EQ(seen_, std::vector<UINT>{WM_PAINT});
}

TEST_F(Windows, MinimisedWindowIsNotInFrontAtOnce) {
  HWND window = Create();
  EXPECT_EQ(GetForegroundWindow(), window);
  ShowWindow(window, SW_MINIMIZE);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  ShowWindow(window, SW_SHOW);  // shown, but still minimised
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  // The handle may come with its low bit set.
  EXPECT_TRUE(
      SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(window) | 1)));
  // SetForegroundWindow also ends the minimised state, which SW_SHOW did not, and the handle
  // reported back has its low bit clear.
  EXPECT_EQ(GetForegroundWindow(), window);
  // Another program in front only hides the window from this query; once that program steps back,
  // the same window is in front again.
  HostTestSetOtherProgramInFront(true);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  HostTestSetOtherProgramInFront(false);
  EXPECT_EQ(GetForegroundWindow(), window);
}

TEST_F(Windows, UserDataTitleAndFind) {
  HWND window = Create(u"Before");
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_USERDATA), 0);
  int block;
  SetWindowLongPtrW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&block));
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_USERDATA), reinterpret_cast<LONG_PTR>(&block));
  EXPECT_TRUE(SetWindowTextW(window, u"After"));
  WCHAR title[4];
  // Four units hold three characters and the NUL; the returned length leaves the NUL out.
  EXPECT_EQ(GetWindowTextW(window, title, 4), 3);
  EXPECT_EQ(std::u16string(title), u"Aft");
  EXPECT_EQ(FindWindowW(u"TESTCLASS", u"After"), window);
  // A null class name matches a window of any class.
  EXPECT_EQ(FindWindowW(nullptr, u"After"), window);
  EXPECT_EQ(FindWindowW(u"TESTCLASS", u"Before"), nullptr);
  RECT client;
  ASSERT_TRUE(GetClientRect(window, &client));
  // The client area is the full size passed to Create, with nothing taken off for a frame or
  // title.
  EXPECT_EQ(client.right, 480);
  EXPECT_EQ(client.bottom, 640);
}

}  // namespace
