/*
 * Lets tests drive the device without a desktop: they reset it, feed it keys, pen and scripts,
 * pump messages, end frames, move the clock and read the screen. HostTestResetDevice clears the
 * shared state and starts a headless device, so it comes before the other calls in a test. Most of
 * the rest pass straight to the device's own entry points.
 */
#include "platform/ce/device/testing.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/ce/coredll_window.h"
#include "platform/ce/device/frame_hook.h"
#include "platform/ce/device/input_script.h"
#include "platform/ce/gx.h"
#include "platform/ce/window_manager.h"

void HostTestResetDevice(HostPanelKind panel, std::uint32_t clockNow) {
  {
    HostWindowManager& wm = HostWindowManager::Get();
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    for (HWND window : wm.windows) {
      // Withdrawn before deletion, since the instance listener remembers its window by pointer.
      HostInstanceWithdraw(window);
      delete window;
    }
    wm.windows.clear();
    wm.classes.clear();
    wm.queues.clear();
    wm.foreground = nullptr;
  }
  // Repeats until GXEndDraw returns 0, so a draw left open by an earlier test is ended.
  while (GXEndDraw() != 0) {
  }
  GXCloseInput();
  GXCloseDisplay();
  GXResume();
  static std::atomic<int> resets{0};
  // Process id and reset count together make a new scope each time, such as test-1234-2, so socket
  // names differ between processes and between resets.
  HostInstanceSetScope("test-" + std::to_string(getpid()) + "-" + std::to_string(++resets));
  HostDeviceResetForTests();
  HostDeviceOptions& options = HostDeviceOptionsRef();
  options.forceHeadless = true;
  options.ignoreEnvironment = true;
  options.defaultPanel = panel;
  HostDeviceStart();
  HostClockSetStartOffset(0);
  const std::uint32_t elapsed = HostClockNow();
  // Unsigned wrap-around is intended: for a target of 0 after 30 elapsed, the offset is 2^32 - 30,
  // and adding 30 gives 0.
  HostClockSetStartOffset(clockNow - elapsed);
  // Emptied last, so that records made during the start are dropped.
  HostDeviceRecordsRef() = HostDeviceRecords();
}

void HostTestSetPanel(HostPanelKind panel) { HostPanelSelect(panel); }

void HostTestKey(unsigned virtualKey, bool down) { HostDeviceKey(virtualKey, down); }
void HostTestPenDown(int x, int y) { HostDevicePen(kHostPenDown, x, y); }
void HostTestPenMove(int x, int y) { HostDevicePen(kHostPenMove, x, y); }
void HostTestPenUp() { HostDevicePen(kHostPenUp, 0, 0); }

// Only presses the pen; HostTestPenUp has to follow to lift it.
void HostTestTouchScreen(int landscapeX, int landscapeY) {
  int x;
  int y;
  HostPanelLandscapeToStylus(landscapeX, landscapeY, &x, &y);
  HostDevicePen(kHostPenDown, x, y);
}

// The script is handed over only after it has parsed as a whole, so a bad one leaves the device's
// script untouched.
bool HostTestSetScript(const std::string& script, std::string* error) {
  std::vector<HostScriptEvent> events;
  std::string why;
  if (!HostParseInputScript(script, &events, &why)) {
    if (error != nullptr) *error = why;
    return false;
  }
  HostDeviceSetScript(std::move(events));
  return true;
}

void HostTestCloseAfterFrames(std::uint32_t frames) { HostDeviceSetFrameLimit(frames); }

void HostTestSetOutputs(const std::string& shotsFolder, const std::string& eventLogPath) {
  HostDeviceSetOutputs(shotsFolder, eventLogPath);
}

std::uint32_t HostTestFramesEnded() { return HostDeviceFramesEnded(); }

// Returns once the queue is empty, without waiting. WM_QUIT stops the loop and is not counted;
// `quitCode` is written only then.
int HostTestPumpMessages(bool* quit, int* quitCode) {
  if (quit != nullptr) *quit = false;
  int dispatched = 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      if (quit != nullptr) *quit = true;
      if (quitCode != nullptr) *quitCode = static_cast<int>(msg.wParam);
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    ++dispatched;
  }
  return dispatched;
}

void HostTestEndFrame() { HostDeviceFrameEnded(); }
void HostTestAdvanceClock(std::uint32_t ms) { HostClockAdvance(ms); }

void HostTestReadScreen(std::vector<std::uint16_t>* pixels, int* width, int* height) {
  HostPanelReadLandscape(pixels, width, height);
}

void HostTestSetOtherProgramInFront(bool inFront) {
  if (inFront) {
    HostDeviceSetOtherProgramInFront(true);
  } else {
    // Takes the same path as a raise request from a second start: a log entry, then
    // HostDeviceRaise.
    HostDeviceLog("back");
    HostDeviceRaise();
  }
}

HostDeviceRecords& HostTestRecords() { return HostDeviceRecordsRef(); }
