// The device model: back end choice, the game window's state, device input, scripted runs.
#include "platform/ce/device/device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/ce/device/audio_capture.h"
#include "platform/ce/device/audio_sink.h"
#include "platform/ce/device/device_settings.h"
#include "platform/ce/device/frame_hook.h"
#include "platform/ce/device/input_script.h"
#include "platform/ce/device/sdl_backend.h"
#include "platform/ce/device/setting_file.h"
#include "platform/ce/window_manager.h"
#include "platform/kernel/error_text.h"
#include "platform/kernel/files.h"
#include "platform/kernel/host_clock.h"
#include "platform/kernel/thread_hold_up.h"

namespace {

// A release waits for the end of the frame that saw its press; if the loop keeps asking for
// messages this long without ending a frame, it goes anyway.
constexpr std::uint32_t kReleaseHoldLimitMs = 48;
// On the host's own clock, a longer pause between two look-ups of the queue is the program
// itself held up (a loaded machine): that time does not count towards the hold, or a stalled
// frame would lose its tap. (The virtual clock moves only while the program waits.)
constexpr std::uint32_t kStalledLoopMs = 16;
constexpr int kPenSource = -1;

// One input message on its way to the game window.
struct InputMessage {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  int source;    // the virtual key, or kPenSource
  bool press;    // key down or pen down
  bool release;  // key up or pen up
  std::string logLine;
};

struct DeviceState {
  std::recursive_mutex lock;
  bool started = false;
  std::thread::id owner;
  HostBackendKind backend = HostBackendKind::kHeadless;
  std::unique_ptr<HostSdlBackend> sdl;
  HWND gameWindow = nullptr;
  bool otherProgramInFront = false;
  std::set<unsigned> heldKeys;
  bool penDown = false;
  // The player reads its input once a frame and a release clears what the press set, so a
  // press and its release between two frames would never be seen. A release of a key or of
  // the stylus whose press was delivered since the last frame ended waits (with everything
  // after it, in order) until that frame has ended: a quick tap or click counts once.
  std::set<int> pressedThisFrame;
  std::deque<InputMessage> heldBack;
  std::uint32_t heldSinceMs = 0;
  std::uint32_t lastPumpMs = 0;
  std::uint32_t framesEnded = 0;
  // Scripted run.
  std::vector<HostScriptEvent> script;
  std::size_t nextScriptEvent = 0;
  std::uint32_t frameLimit = 0;  // 0: none
  bool closePosted = false;
  std::string shotsFolder;
  bool finalShotTaken = false;  // the shot of the frame the run ended at
  std::string eventLogPath;
  HostDeviceRecords records;
};

// The event log's file, opened once for the run; its own lock, since lines come from every
// thread, with the device locked or not.
struct EventLog {
  std::mutex lock;
  HostSettingFile file;
  bool stopped = false;  // a write failed: said once, written no more
};

EventLog& Log() {
  static EventLog* log = new EventLog();
  return *log;
}

// The outputs of the run that failed to be written (said at once, and the run then ends with a
// failure).
struct OutputFailures {
  std::mutex lock;
  std::vector<std::string> lines;
};

OutputFailures& Failures() {
  static OutputFailures* failures = new OutputFailures();
  return *failures;
}

DeviceState& State() {
  static DeviceState* state = new DeviceState();
  return *state;
}

std::string EnvString(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string ToUtf8(const std::u16string& text) {
  if (text.empty()) return std::string();
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), needed,
                      nullptr, nullptr);
  return out;
}

// The files a refused start made go again: it leaves nothing behind.
void AbandonSettingFiles() {
  {
    EventLog& log = Log();
    std::lock_guard<std::mutex> guard(log.lock);
    log.file.CloseAndRemoveIfMade();
  }
  AudioCaptureAbandonFile();
}

[[noreturn]] void FailStart(const std::string& why) {
  AbandonSettingFiles();
  std::fprintf(stderr, "kestrel device: %s\n", why.c_str());
  std::exit(2);
}

// A setting of the environment the device cannot use: named with its value and why.
[[noreturn]] void RefuseSetting(const char* name, const std::string& value,
                                const std::string& why) {
  FailStart(std::string(name) + "=" + value + ": " + why);
}

// Refuses the setting `name` when the file it names cannot be had.
[[noreturn]] void RefuseSettingFile(const char* name, const std::string& value, DWORD error,
                                    const std::string& why = std::string()) {
  RefuseSetting(name, value, "cannot write the file: " + HostDescribeError(error) + why);
}

void LogEvent(const std::string& line) { HostDeviceLog(line); }

}  // namespace

void HostDeviceLog(const std::string& line) {
  EventLog& log = Log();
  std::string failure;
  {
    std::lock_guard<std::mutex> guard(log.lock);
    if (!log.file.IsOpen() || log.stopped) return;
    const std::string text = line + '\n';
    DWORD error = 0;
    if (!log.file.Append(text.data(), text.size(), &error)) {
      log.stopped = true;
      failure = "cannot write the event log " + log.file.path() + " (" + HostDescribeError(error) +
                "); it keeps the lines before this one";
    }
  }
  if (!failure.empty()) HostDeviceOutputFailed(failure);
}

void HostDeviceOutputFailed(const std::string& line) {
  OutputFailures& failures = Failures();
  {
    std::lock_guard<std::mutex> guard(failures.lock);
    failures.lines.push_back(line);
  }
  std::fprintf(stderr, "kestrel device: %s\n", line.c_str());
  std::fflush(stderr);
}

bool HostDeviceOutputsFailed() {
  OutputFailures& failures = Failures();
  std::lock_guard<std::mutex> guard(failures.lock);
  return !failures.lines.empty();
}

namespace {

std::string EnvSetting(const char* name) {
  return HostDeviceOptionsRef().ignoreEnvironment ? std::string() : EnvString(name);
}

// Every setting that is set is checked by the table's rule before anything is read or made.
void CheckSettings() {
  for (const HostDeviceSetting& setting : HostDeviceSettings()) {
    const std::string value = EnvString(setting.name);
    if (!value.empty() && !setting.accepts(value)) {
      RefuseSetting(setting.name, value, "must be " + setting.rule);
    }
  }
}

// Reads the input script (once: a FIFO gives its text only to one reader) and the run's limits.
void ReadScriptedRunSettings(DeviceState& s) {
  const std::string inputPath = EnvString("KESTREL_INPUT");
  if (!inputPath.empty()) {
    std::FILE* file = std::fopen(inputPath.c_str(), "rb");
    if (file == nullptr) {
      RefuseSetting(
          "KESTREL_INPUT", inputPath,
          "cannot read the file: " + HostDescribeError(HostPathErrorFromErrno(inputPath, errno)));
    }
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    std::fclose(file);
    if (failed) {
      RefuseSetting("KESTREL_INPUT", inputPath,
                    "cannot read the file: " + HostDescribeError(HostErrorFromErrno(readError)));
    }
    std::string error;
    if (!HostParseInputScript(text, &s.script, &error)) {
      RefuseSetting("KESTREL_INPUT", inputPath, error);
    }
  }
  s.frameLimit = HostSettingNumberFromEnvironment(kHostFramesSetting, 0);
  s.shotsFolder = EnvString("KESTREL_SHOTS");
  s.eventLogPath = EnvString("KESTREL_EVENT_LOG");
}

// Makes `folder` with its parents. ERROR_SUCCESS or the cause of the step that failed.
DWORD MakeFolders(const std::string& folder) {
  for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    const std::string step = at == std::string::npos ? folder : folder.substr(0, at);
    if (!step.empty() && step.back() != '/' && mkdir(step.c_str(), 0777) != 0 && errno != EEXIST) {
      return HostPathErrorFromErrno(step, errno);
    }
    if (at == std::string::npos) break;
  }
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return HostPathErrorFromErrno(folder, errno);
  return S_ISDIR(info.st_mode) ? ERROR_SUCCESS : ERROR_DIRECTORY;
}

// The files and the folder the settings name, made or opened once at start, once the run is sure
// to go on (every setting checked), so that a run never plays to its end and only then finds it
// cannot keep what it was asked to, and a refused start leaves none of them.
void OpenSettingFiles(DeviceState& s) {
  if (!s.eventLogPath.empty()) {
    EventLog& log = Log();
    DWORD error = 0;
    bool opened;
    {
      std::lock_guard<std::mutex> guard(log.lock);
      opened = log.file.Open(s.eventLogPath, HostSettingFile::Use::kAppend, &error);
      log.stopped = false;
    }
    if (!opened) RefuseSettingFile("KESTREL_EVENT_LOG", s.eventLogPath, error);
  }
  const std::string audio = EnvString("KESTREL_AUDIO");
  AudioChoice choice;
  if (AudioParseSetting(audio, &choice) && !choice.captureFile.empty()) {
    DWORD error = 0;
    if (!AudioCaptureOpenFile(choice.captureFile, &error)) {
      RefuseSettingFile("KESTREL_AUDIO", audio, error,
                        error == ERROR_BAD_FILE_TYPE
                            ? " (a capture is a WAV file whose header is brought up to date as "
                              "the sound grows)"
                            : "");
    }
  }
  if (!s.shotsFolder.empty()) {
    const DWORD error = MakeFolders(s.shotsFolder);
    if (error != ERROR_SUCCESS) {
      FailStart("cannot make the KESTREL_SHOTS folder " + s.shotsFolder + ": " +
                HostDescribeError(error));
    }
  }
}

// Tests only: a start as slow as on a loaded machine, with the real clock already running.
void HoldUpStartForTests() {
  const std::uint32_t delayMs = HostSettingNumberFromEnvironment(kHostStartDelaySetting, 0);
  if (delayMs == 0) return;
  HostClockNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
}

// Posts one input message to the game window (device lock held).
void PostInput(DeviceState& s, const InputMessage& m) {
  if (s.gameWindow == nullptr) return;
  LogEvent(m.logLine);
  if (m.press) s.pressedThisFrame.insert(m.source);
  PostMessageW(s.gameWindow, m.message, m.wparam, m.lparam);
}

void SendInput(DeviceState& s, InputMessage m) {
  if (s.heldBack.empty() && !(m.release && s.pressedThisFrame.count(m.source) != 0)) {
    PostInput(s, m);
    return;
  }
  if (s.heldBack.empty()) s.heldSinceMs = HostClockNow();
  s.heldBack.push_back(std::move(m));
}

// Posts what was held back, up to the next release whose press this frame has delivered.
void ReleaseHeldInput(DeviceState& s) {
  while (!s.heldBack.empty()) {
    const InputMessage& m = s.heldBack.front();
    if (m.release && s.pressedThisFrame.count(m.source) != 0) {
      s.heldSinceMs = HostClockNow();
      return;
    }
    PostInput(s, m);
    s.heldBack.pop_front();
  }
}

void ForgetHeldInput(DeviceState& s) {
  s.heldBack.clear();
  s.pressedThisFrame.clear();
}

void SyncBackend() {
  DeviceState& s = State();
  HostWindowManager& wm = HostWindowManager::Get();
  bool exists = false;
  bool visible = false;
  bool minimized = false;
  std::string title;
  {
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    if (s.gameWindow != nullptr && wm.windows.count(s.gameWindow) != 0) {
      exists = true;
      visible = s.gameWindow->visible;
      minimized = s.gameWindow->minimized;
      title = ToUtf8(s.gameWindow->title);
      HostDeviceRecords& records = s.records;
      records.gameWindowClass = ToUtf8(s.gameWindow->className);
      records.gameWindowTitle = title;
      records.gameWindowWidth = s.gameWindow->bounds.right - s.gameWindow->bounds.left;
      records.gameWindowHeight = s.gameWindow->bounds.bottom - s.gameWindow->bounds.top;
      records.gameWindowStyle = s.gameWindow->style;
      records.gameWindowExStyle = s.gameWindow->exStyle;
    }
  }
  if (s.sdl != nullptr) s.sdl->Sync(exists, visible, minimized, title);
}

void TakeShot(std::uint32_t frame) {
  DeviceState& s = State();
  if (s.shotsFolder.empty()) return;
  if (frame == s.framesEnded) s.finalShotTaken = true;
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%06u.png", frame);
  std::string cause;
  if (!HostDeviceWritePng(s.shotsFolder + name, &cause)) {
    std::fprintf(stderr, "kestrel device: cannot write %s%s (%s)\n", s.shotsFolder.c_str(), name,
                 cause.c_str());
  }
}

// What another program does to a file of the data set while the game runs. Only a plain file
// is cut; anything else is named and left alone.
void CutFile(const std::string& path, std::uint64_t bytes) {
  struct stat info;
  int error = 0;
  if (stat(path.c_str(), &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    HostDeviceNote("input script: cannot cut " + path + ": " +
                   HostDescribeError(S_ISDIR(info.st_mode) ? ERROR_DIRECTORY_NOT_SUPPORTED
                                                           : ERROR_BAD_FILE_TYPE));
    return;
  } else if (truncate(path.c_str(), static_cast<off_t>(bytes)) != 0) {
    error = errno;
  }
  if (error != 0) {
    HostDeviceNote("input script: cannot cut " + path + ": " +
                   HostDescribeError(HostPathErrorFromErrno(path, error)));
  }
}

// Delivers the script's events that are due once `framesEnded` frames have ended.
void DeliverScriptEvents() {
  DeviceState& s = State();
  if (s.gameWindow == nullptr) return;
  while (s.nextScriptEvent < s.script.size()) {
    const HostScriptEvent event = s.script[s.nextScriptEvent];
    // Shots wait for the end of their frame; everything else comes before its frame.
    const std::uint64_t dueAfter = event.kind == HostScriptEvent::kShot
                                       ? event.frame
                                       : static_cast<std::uint64_t>(event.frame) - 1;
    if (s.framesEnded < dueAfter) break;
    ++s.nextScriptEvent;
    int x;
    int y;
    switch (event.kind) {
      case HostScriptEvent::kKeyDown:
        HostDeviceKey(event.virtualKey, true);
        break;
      case HostScriptEvent::kKeyUp:
        HostDeviceKey(event.virtualKey, false);
        break;
      case HostScriptEvent::kPenDown:
        HostPanelLandscapeToStylus(event.x, event.y, &x, &y);
        HostDevicePen(kHostPenDown, x, y);
        break;
      case HostScriptEvent::kPenMove:
        HostPanelLandscapeToStylus(event.x, event.y, &x, &y);
        HostDevicePen(kHostPenMove, x, y);
        break;
      case HostScriptEvent::kPenUp:
        HostDevicePen(kHostPenUp, 0, 0);
        break;
      case HostScriptEvent::kWait:
        HostClockAdvance(event.ms);
        break;
      case HostScriptEvent::kShot:
        TakeShot(event.frame);
        break;
      case HostScriptEvent::kAway:
        HostDeviceSetOtherProgramInFront(true);
        break;
      case HostScriptEvent::kBack:
        LogEvent("back");
        HostDeviceRaise();
        break;
      case HostScriptEvent::kCut:
        CutFile(event.path, event.bytes);
        break;
    }
  }
}

}  // namespace

HostDeviceOptions& HostDeviceOptionsRef() {
  static HostDeviceOptions options;
  return options;
}

void HostDeviceStart() {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.started) return;
  s.started = true;
  s.owner = std::this_thread::get_id();
  const HostDeviceOptions& options = HostDeviceOptionsRef();

  if (!options.ignoreEnvironment) CheckSettings();

  HostPanelKind panel = options.defaultPanel;
  HostParsePanelName(EnvSetting("KESTREL_PANEL"), &panel);
  HostPanelSelect(panel);

  // A program started without a choice is one a person wants to see and play: a window. Only
  // a run that asks for it goes headless, since a headless game nobody scripted runs unseen and
  // cannot be stopped from its window.
  bool headless = false;
  HostParseBackendName(EnvSetting("KESTREL_DEVICE"), &headless);
  if (options.forceHeadless) headless = true;
  if (!options.ignoreEnvironment) ReadScriptedRunSettings(s);

  if (!headless) {
    // 0: the largest that fits the desktop.
    const int scale = static_cast<int>(
        options.ignoreEnvironment ? 0 : HostSettingNumberFromEnvironment(kHostScaleSetting, 0));
    s.sdl = std::make_unique<HostSdlBackend>();
    std::string why;
    if (!s.sdl->Open(scale, &why)) {
      s.sdl.reset();
      FailStart("no display for the window (" + why +
                "); KESTREL_DEVICE=headless runs the game without one, for a scripted run");
    }
    s.backend = HostBackendKind::kSdl;
  } else {
    s.backend = HostBackendKind::kHeadless;
  }
  if (!options.ignoreEnvironment) OpenSettingFiles(s);
  if (s.backend == HostBackendKind::kSdl) return;
  if (!options.ignoreEnvironment) HoldUpStartForTests();
  // Headless runs are deterministic: time moves only when the program sleeps or waits, and it
  // starts at the offset however long the start took.
  HostClockStartVirtual();
}

bool HostDeviceStarted() {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.started;
}

HostBackendKind HostDeviceBackend() {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.backend;
}

bool HostDeviceOnOwnerThread() {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.started && s.owner == std::this_thread::get_id();
}

void HostDevicePump() {
  HostDeviceStart();
  if (!HostDeviceOnOwnerThread()) return;
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  HostInstancePoll();
  const std::uint32_t now = HostClockNow();
  if (!s.heldBack.empty() && now - s.lastPumpMs > kStalledLoopMs && !HostClockIsVirtual()) {
    // Only what was held before the stall counts (nothing when the hold began after the last
    // look-up).
    const auto heldBefore = static_cast<std::int32_t>(s.lastPumpMs - s.heldSinceMs);
    s.heldSinceMs = now - static_cast<std::uint32_t>(std::max(heldBefore, 0));
  }
  s.lastPumpMs = now;
  if (!s.heldBack.empty() && now - s.heldSinceMs >= kReleaseHoldLimitMs) {
    s.pressedThisFrame.clear();
    ReleaseHeldInput(s);
  }
  DeliverScriptEvents();
  if (s.sdl != nullptr) s.sdl->Pump();
}

void HostDeviceFrameEnded() {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  ++s.framesEnded;
  s.finalShotTaken = false;
  // The frame has read what was pressed: the held releases may follow now.
  s.pressedThisFrame.clear();
  ReleaseHeldInput(s);
  DeliverScriptEvents();
  if (s.frameLimit != 0 && s.framesEnded >= s.frameLimit && !s.closePosted &&
      s.gameWindow != nullptr) {
    s.closePosted = true;
    TakeShot(s.framesEnded);
    PostMessageW(s.gameWindow, WM_CLOSE, 0, 0);
  }
}

std::uint32_t HostDeviceFramesEnded() {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.framesEnded;
}

void HostDeviceSetGameWindow(HWND window) {
  LogEvent(window != nullptr ? "window" : "window gone");
  DeviceState& s = State();
  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // However the run ends, its last picture is kept: the frame limit took it when it closed the
    // game; a game that quits by itself (or on the user's word) has it taken here.
    if (window == nullptr && s.gameWindow != nullptr && !s.finalShotTaken && !s.closePosted) {
      TakeShot(s.framesEnded);
    }
    s.gameWindow = window;
    if (window == nullptr) {
      s.heldKeys.clear();
      s.penDown = false;
      ForgetHeldInput(s);
    }
  }
  SyncBackend();
}

HWND HostDeviceGameWindow() {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.gameWindow;
}

void HostDeviceWindowStateChanged(HWND window) {
  if (window != nullptr && window == HostDeviceGameWindow()) SyncBackend();
}

void HostDeviceRaise() { HostDeviceRaiseFromBackend(false); }

void HostDeviceRaiseFromBackend(bool fromBackend) {
  // The user bringing the game back is a window event; the program raising its own window is not.
  if (fromBackend) LogEvent("back");
  DeviceState& s = State();
  HWND game;
  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.otherProgramInFront = false;
    game = s.gameWindow;
  }
  if (game == nullptr) return;
  HostWindowManager& wm = HostWindowManager::Get();
  {
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    if (wm.windows.count(game) == 0) return;
    game->minimized = false;
    game->visible = true;
    wm.foreground = game;
  }
  InvalidateRect(game, nullptr, TRUE);
  SyncBackend();
  // The back end reporting its own window restored needs no second restore.
  if (s.sdl != nullptr && !fromBackend) s.sdl->Raise();
}

bool HostDeviceOtherProgramInFront() {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.otherProgramInFront;
}

void HostDeviceSetOtherProgramInFront(bool inFront) {
  if (inFront) LogEvent("away");
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.otherProgramInFront = inFront;
}

void HostDeviceKey(unsigned virtualKey, bool down) {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.gameWindow == nullptr) return;
  const bool repeat = s.heldKeys.count(virtualKey) != 0;
  if (down) {
    s.heldKeys.insert(virtualKey);
  } else {
    if (!repeat) return;  // a release of a key that is not down is not a key message
    s.heldKeys.erase(virtualKey);
  }
  // lParam: repeat count 1; bit 30 the previous state; bit 31 set for a release.
  LPARAM flags = 1;
  if (repeat) flags |= LPARAM{1} << 30;
  if (!down) flags |= LPARAM{1} << 31;
  char line[64];
  std::snprintf(line, sizeof line, "key %s 0x%02X%s", down ? "down" : "up", virtualKey,
                down && repeat ? " repeat" : "");
  SendInput(s, InputMessage{static_cast<UINT>(down ? WM_KEYDOWN : WM_KEYUP), virtualKey, flags,
                            static_cast<int>(virtualKey), down, !down, line});
}

void HostDevicePen(int kind, int x, int y) {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.gameWindow == nullptr) return;
  if (kind == kHostPenMove && !s.penDown) return;  // no hover: the stylus only moves while down
  if (kind == kHostPenUp && !s.penDown) return;
  s.penDown = kind != kHostPenUp;
  const LPARAM point = MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)),
                                  static_cast<WORD>(static_cast<SHORT>(y)));
  static const char* const kNames[] = {"down", "move", "up"};
  char line[64];
  std::snprintf(line, sizeof line, "pen %s %d %d", kNames[kind], x, y);
  const UINT message = kind == kHostPenDown   ? WM_LBUTTONDOWN
                       : kind == kHostPenMove ? WM_MOUSEMOVE
                                              : WM_LBUTTONUP;
  SendInput(s, InputMessage{message, static_cast<WPARAM>(kind == kHostPenUp ? 0 : MK_LBUTTON),
                            point, kPenSource, kind == kHostPenDown, kind == kHostPenUp, line});
}

bool HostDeviceReportsWanted() {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return !s.records.reportsQuiet;
}

std::string HostFormOfPaths(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

namespace {

void PrintForTheHost(const std::string& line, bool note) {
  if (!HostDeviceReportsWanted()) return;
  static const std::string program = [] {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string("kestrel");
    const std::string exe(path, static_cast<std::size_t>(length));
    return exe.substr(exe.rfind('/') + 1);
  }();
  DeviceState& s = State();
  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    (note ? s.records.notes : s.records.reports).push_back(line);
  }
  LogEvent((note ? "note " : "report ") + line);
  std::fprintf(stderr, "%s: %s\n", program.c_str(), line.c_str());
  std::fflush(stderr);
}

}  // namespace

void HostDeviceReport(const std::string& programLine) {
  if (!HostDeviceReportsWanted()) return;
  // The person at the host knows the files by their host paths, not the program's form.
  PrintForTheHost(HostFormOfPaths(programLine), false);
}

void HostDeviceNote(const std::string& line) { PrintForTheHost(line, true); }

int HostDeviceMessageBox(const std::string& text, const std::string& caption) {
  DeviceState& s = State();
  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    ++s.records.messageBoxes;
    s.records.lastMessageBoxText = text;
    s.records.lastMessageBoxCaption = caption;
  }
  if (s.sdl != nullptr && HostDeviceOnOwnerThread()) {
    s.sdl->ShowMessageBox(text, caption);
  } else {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  }
  return IDOK;
}

void HostDeviceShowReportsOfAFailedEnd() {
  DeviceState& s = State();
  std::string text;
  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.sdl == nullptr) return;  // headless: standard error has said it all
    for (const std::string& line : s.records.reports) text += line + "\n";
  }
  {
    OutputFailures& failures = Failures();
    std::lock_guard<std::mutex> guard(failures.lock);
    for (const std::string& line : failures.lines) text += line + "\n";
  }
  if (!text.empty()) HostDeviceMessageBox(text, "Error");
}

HostDeviceRecords& HostDeviceRecordsRef() { return State().records; }

// Test API support (testing.cpp): back to a fresh, headless device.
void HostDeviceResetForTests() {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.sdl != nullptr) {
    s.sdl->Close();
    s.sdl.reset();
  }
  s.started = false;
  s.gameWindow = nullptr;
  s.otherProgramInFront = false;
  s.heldKeys.clear();
  s.penDown = false;
  ForgetHeldInput(s);
  s.framesEnded = 0;
  s.script.clear();
  s.nextScriptEvent = 0;
  s.frameLimit = 0;
  s.closePosted = false;
  s.shotsFolder.clear();
  s.finalShotTaken = false;
  s.eventLogPath.clear();
  s.records = HostDeviceRecords();
  {
    EventLog& log = Log();
    std::lock_guard<std::mutex> logGuard(log.lock);
    log.file.Close();
    log.stopped = false;
  }
}

void HostDeviceSetScript(std::vector<HostScriptEvent> events) {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.script = std::move(events);
  s.nextScriptEvent = 0;
}

void HostDeviceSetFrameLimit(std::uint32_t frames) {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.frameLimit = frames;
  s.closePosted = false;
}

void HostDeviceSetOutputs(const std::string& shotsFolder, const std::string& eventLogPath) {
  DeviceState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.shotsFolder = shotsFolder;
  s.eventLogPath = eventLogPath;
  EventLog& log = Log();
  std::lock_guard<std::mutex> logGuard(log.lock);
  log.file.Close();
  log.stopped = false;
  DWORD error = 0;
  if (!eventLogPath.empty() &&
      !log.file.Open(eventLogPath, HostSettingFile::Use::kAppend, &error)) {
    log.stopped = true;
  }
}
