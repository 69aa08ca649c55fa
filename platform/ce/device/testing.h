// The C++ test API of the simulated handheld: what a scripted run does from outside
// (KESTREL_INPUT, KESTREL_SHOTS, KESTREL_FRAMES), done from inside a test program.
//
//   HostTestResetDevice(HostPanelKind::kLandscape640x480);  // fresh headless device
//   ... create the window, run frames ...
//   HostTestKey(VK_UP, true);                 // device input to the game window
//   HostTestPumpMessages();                   // dispatch what is queued
//   HostTestReadScreen(&pixels, &w, &h);      // the landscape picture
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ce/device/device.h"
#include "platform/ce/device/panel.h"

// Forgets every window, class and queued message, closes GAPI, selects the panel, and starts a
// headless device whose virtual clock the calling thread owns and reads `clockNow` at once
// (whatever time earlier tests of the process let pass). The process gets its own
// single-instance scope, so parallel test programs never find each other.
void HostTestResetDevice(HostPanelKind panel = HostPanelKind::kPortrait480x640,
                         std::uint32_t clockNow = 0);

// Changes the panel of the running device (its buffer stays where it is).
void HostTestSetPanel(HostPanelKind panel);

// Device input to the game window: a key down (again while held: a repeat) or up; the stylus in
// the panel's reported (metrics) coordinates; a tap at a pixel of the landscape picture.
void HostTestKey(unsigned virtualKey, bool down);
void HostTestPenDown(int x, int y);
void HostTestPenMove(int x, int y);
void HostTestPenUp();
// Stylus down at a pixel of the landscape picture (lift it with HostTestPenUp; a lift before
// the next frame end is held back until then, so the frame still sees the tap).
void HostTestTouchScreen(int landscapeX, int landscapeY);

// A scripted run from inside a test: the KESTREL_INPUT text (false with `error` on a bad
// script), the KESTREL_FRAMES limit (0: none), the KESTREL_SHOTS folder and an event log.
bool HostTestSetScript(const std::string& script, std::string* error = nullptr);
void HostTestCloseAfterFrames(std::uint32_t frames);
void HostTestSetOutputs(const std::string& shotsFolder, const std::string& eventLogPath);
// Frames ended so far.
std::uint32_t HostTestFramesEnded();

// Dispatches every message waiting for the calling thread (posted ones, then WM_PAINT of invalid
// windows) without running any frame step. Returns the number dispatched; stops at WM_QUIT and
// reports it through `quit` (with its exit code in `quitCode`).
int HostTestPumpMessages(bool* quit = nullptr, int* quitCode = nullptr);

// One frame step ended (what the player reports with HostDeviceFrameEnded).
void HostTestEndFrame();
// Moves the device clock (the virtual clock's owner only).
void HostTestAdvanceClock(std::uint32_t ms);

// The picture as the user sees it (landscape), RGB565 rows top-down.
void HostTestReadScreen(std::vector<std::uint16_t>* pixels, int* width, int* height);

// Another program comes to the front (true) or the user brings the game back (false).
void HostTestSetOtherProgramInFront(bool inFront);

// Call records and failure switches (message boxes, full-screen calls, GAPI, timer periods).
HostDeviceRecords& HostTestRecords();

// Fixed battery, memory and storage values for the status calls; NULL returns to the host's.
// A negative battery percent reports the unknown percentage (255).
struct HostTestStatus {
  int batteryPercent;
  bool onMains;
  std::uint32_t totalMemory;
  std::uint32_t availableMemory;
  std::uint32_t storeSize;
  std::uint32_t storeFree;
};
void HostTestSetStatus(const HostTestStatus* status);
