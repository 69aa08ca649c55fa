// The device model behind the COREDLL, GAPI and AYGSHELL stand-ins (internal to platform/ce).
// It starts on first use, on the thread that first needs it (the window thread of a program):
// it picks the back end, the panel, the scripted-run settings, and on the headless back end
// turns on the kernel's virtual clock. The back end is KESTREL_DEVICE=sdl|headless, sdl when it
// is not set: a program that gets no usable display for its window says so in one line (naming
// KESTREL_DEVICE=headless) and exits with status 2 rather than run where nobody sees it; only a
// run that asks for it is headless.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ce/device/panel.h"
#include "platform/kernel/kernel.h"

enum class HostBackendKind { kHeadless, kSdl };

// Set by the test API and the program entry before the device starts.
struct HostDeviceOptions {
  bool forceHeadless = false;
  bool ignoreEnvironment = false;  // tests: no KESTREL_* settings from outside
  HostPanelKind defaultPanel = HostPanelKind::kPortrait480x640;
};
HostDeviceOptions& HostDeviceOptionsRef();

void HostDeviceStart();
bool HostDeviceStarted();
HostBackendKind HostDeviceBackend();
bool HostDeviceOnOwnerThread();

// Handles device events (SDL events, script events, requests of a second instance) and, on the
// SDL back end, shows the panel when its cadence says so. Called by the message calls.
void HostDevicePump();

// The game window: the first top-level window; it receives device input and is closed by
// KESTREL_FRAMES. The back end follows its visibility, title and minimised state.
void HostDeviceSetGameWindow(HWND window);
HWND HostDeviceGameWindow();
void HostDeviceWindowStateChanged(HWND window);
// Raise the game window to the front (the user's action, or a second start of the program).
void HostDeviceRaise();
// The same, reported by the back end whose window the user restored.
void HostDeviceRaiseFromBackend(bool fromBackend);

// Another program in front of ours (the user switched away). Cleared when the game window is
// raised.
bool HostDeviceOtherProgramInFront();
void HostDeviceSetOtherProgramInFront(bool inFront);

// Input from the device to the game window (stylus in metrics coordinates).
void HostDeviceKey(unsigned virtualKey, bool down);
void HostDevicePen(int kind, int x, int y);  // kind: 0 down, 1 move, 2 up
enum : int { kHostPenDown = 0, kHostPenMove = 1, kHostPenUp = 2 };

// The SDL back end shows a message box; headless prints it. Returns IDOK.
int HostDeviceMessageBox(const std::string& text, const std::string& caption);

// A line from the program to the person at the host: "<program>: <line>" on standard error
// (the device's debug output). Kept in the records for tests. Nothing while reports are quiet.
void HostDeviceReport(const std::string& line);
// A note of the device itself, printed the same way ("no audio output; running muted"): it
// says how the run goes on, not why it failed, so the message box of a failed end leaves it out.
void HostDeviceNote(const std::string& line);
// `text` with the program's path separators ('\\') turned into the host's ('/'): how the
// device shows the program's lines to the person at the host.
std::string HostFormOfPaths(const std::string& text);
// The program ends with a failure: on the SDL back end the lines it reported (HostDeviceReport,
// not the notes) are shown in one message box, which the user closes, since a person who started
// it from a file manager sees no standard error. Headless: nothing.
void HostDeviceShowReportsOfAFailedEnd();
// False while a test has made reports quiet (HostDeviceRecords::reportsQuiet): the debug output
// then need not even convert its text.
bool HostDeviceReportsWanted();

// Appends a line to the event log of KESTREL_EVENT_LOG (when set).
void HostDeviceLog(const std::string& line);

// An output of the run (the event log, the sound capture) could not be written: `line` says which
// and why, once, on standard error ("kestrel device: <line>"), and the program then ends with
// status 1 however the game ended (HostEndProgram).
void HostDeviceOutputFailed(const std::string& line);
bool HostDeviceOutputsFailed();

// Frames ended since start (HostDeviceFrameEnded).
std::uint32_t HostDeviceFramesEnded();

// Writes the landscape picture as a PNG; false on failure, with the reason in words in `cause`
// (when given), such as "disk full". Nothing is printed; a file that failed is removed.
bool HostDeviceWritePng(const std::string& path, std::string* cause = nullptr);

// Call records and failure switches for tests (testing.h reads and sets them).
struct HostDeviceRecords {
  int fullScreenCalls = 0;
  unsigned lastFullScreenFlags = 0;
  int immCalls = 0;
  void* lastImmContext = nullptr;
  int messageBoxes = 0;
  std::vector<std::string> reports;  // HostDeviceReport lines, oldest first
  std::vector<std::string> notes;    // HostDeviceNote lines, oldest first
  // Reports are neither printed nor kept: a fuzzing run whose every input names missing pictures
  // would otherwise fill its log and its memory with them.
  bool reportsQuiet = false;
  std::string lastMessageBoxText;
  std::string lastMessageBoxCaption;
  int timerPeriodDepth = 0;
  int gxOpenDisplayCalls = 0;
  int gxSuspendCalls = 0;
  int gxResumeCalls = 0;
  // GXBeginDraw calls, those that gave NULL, and GXEndDraw calls that closed a bracket.
  int gxBeginDrawCalls = 0;
  int gxBeginDrawNulls = 0;
  int gxEndDrawCalls = 0;
  // Every n-th GXBeginDraw gives NULL (0: none). KESTREL_GX_FAIL_EVERY sets it for a run.
  int gxFailBeginDrawEvery = 0;
  // Watch screen memory between brackets: a change of the panel between a GXEndDraw and the
  // next GXBeginDraw (or the close) counts as an access outside a bracket. KESTREL_GX_WATCH=1.
  bool gxWatchScreen = false;
  int gxChangesOutsideBracket = 0;
  bool failFullScreen = false;
  bool failGxOpenDisplay = false;
  bool failCreateWindow = false;
  bool rawFrameBufferMissing = false;
  // The game window as last seen (kept after it is destroyed).
  std::string gameWindowClass;  // UTF-8
  std::string gameWindowTitle;
  int gameWindowWidth = 0;
  int gameWindowHeight = 0;
  unsigned gameWindowStyle = 0;
  unsigned gameWindowExStyle = 0;
};
HostDeviceRecords& HostDeviceRecordsRef();

// What the environment sets for scripted runs, set from a test instead.
struct HostScriptEvent;
void HostDeviceSetScript(std::vector<HostScriptEvent> events);
void HostDeviceSetFrameLimit(std::uint32_t frames);  // 0: none
void HostDeviceSetOutputs(const std::string& shotsFolder, const std::string& eventLogPath);

// Back to a device that has not started (tests).
void HostDeviceResetForTests();
