// The device model: back end choice, the game window's state, device input, scripted runs.
#include "platform/ce/device/device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/ce/device/audio_sink.h"
#include "platform/ce/device/frame_hook.h"
#include "platform/ce/device/input_script.h"
#include "platform/ce/device/sdl_backend.h"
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
  std::string eventLogPath;
  HostDeviceRecords records;
};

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

bool ParsePanelName(const std::string& name, HostPanelKind* kind) {
  if (name == "portrait640")
    *kind = HostPanelKind::kPortrait480x640;
  else if (name == "portrait320")
    *kind = HostPanelKind::kPortrait240x320;
  else if (name == "landscape640")
    *kind = HostPanelKind::kLandscape640x480;
  else if (name == "landscape800")
    *kind = HostPanelKind::kLandscape800x480;
  else if (name == "vga-qvga")
    *kind = HostPanelKind::kVgaReportingQvga;
  else
    return false;
  return true;
}

[[noreturn]] void FailStart(const std::string& why) {
  std::fprintf(stderr, "kestrel device: %s\n", why.c_str());
  std::exit(2);
}

// A setting of the environment the device cannot use: named with its value and why.
[[noreturn]] void RefuseSetting(const char* name, const std::string& value,
                                const std::string& why) {
  FailStart(std::string(name) + "=" + value + ": " + why);
}

// Refuses the setting `name` when its file cannot be written. The file is made (or opened for
// appending, so an existing one keeps its content) now, so that a run never plays to its end
// and only then finds it cannot keep what it was asked to.
void RequireWritableFile(const char* name, const std::string& value, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) {
    const DWORD error = HostPathErrorFromErrno(path, errno);
    RefuseSetting(name, value, "cannot write the file: " + HostDescribeError(error));
  }
  std::fclose(file);
}

void LogEvent(const std::string& line) { HostDeviceLog(line); }

}  // namespace

void HostDeviceLog(const std::string& line) {
  DeviceState& s = State();
  if (s.eventLogPath.empty()) return;
  std::ofstream log(s.eventLogPath, std::ios::app);
  log << line << '\n';
}

namespace {

void ReadScriptedRunSettings(DeviceState& s) {
  const std::string inputPath = EnvString("KESTREL_INPUT");
  if (!inputPath.empty()) {
    std::ifstream file(inputPath);
    if (!file) RefuseSetting("KESTREL_INPUT", inputPath, "cannot read the file");
    std::stringstream text;
    text << file.rdbuf();
    std::string error;
    if (!HostParseInputScript(text.str(), &s.script, &error)) {
      RefuseSetting("KESTREL_INPUT", inputPath, error);
    }
  }
  const std::string frames = EnvString("KESTREL_FRAMES");
  if (!frames.empty()) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(frames.c_str(), &end, 10);
    if (*end != '\0' || value == 0 || value > 0xFFFFFFFFul) {
      RefuseSetting("KESTREL_FRAMES", frames, "must be a number of frames above 0");
    }
    s.frameLimit = static_cast<std::uint32_t>(value);
  }
  s.shotsFolder = EnvString("KESTREL_SHOTS");
  s.eventLogPath = EnvString("KESTREL_EVENT_LOG");
  if (!s.eventLogPath.empty()) {
    RequireWritableFile("KESTREL_EVENT_LOG", s.eventLogPath, s.eventLogPath);
  }
}

// The settings read by other parts of the device later (the sound when it is opened, the clock
// when it is first read), checked here so that a wrong one stops the run before it plays.
void CheckLaterSettings() {
  const std::string audio = EnvString("KESTREL_AUDIO");
  std::string captureFile;
  if (!AudioSpecKnown(audio, &captureFile)) {
    RefuseSetting("KESTREL_AUDIO", audio, std::string("must be ") + kAudioSettingsAccepted);
  }
  if (!captureFile.empty()) RequireWritableFile("KESTREL_AUDIO", audio, captureFile);
  const std::string offset = EnvString("KESTREL_CLOCK_OFFSET");
  std::uint32_t unused = 0;
  if (!offset.empty() && !HostClockParseOffset(offset.c_str(), &unused)) {
    RefuseSetting("KESTREL_CLOCK_OFFSET", offset,
                  "must be a number of milliseconds below 2^32, decimal or 0x-hex");
  }
  const std::string stall = EnvString("KESTREL_THREAD_STALL");
  std::uint32_t thread = 0, ms = 0, every = 0;
  if (!stall.empty() && !ThreadHoldUpParse(stall.c_str(), &thread, &ms, &every)) {
    RefuseSetting("KESTREL_THREAD_STALL", stall,
                  "must be THREAD:MS or THREAD:MS:EVERY in whole numbers");
  }
}

// Made at start (once the run is sure to go on), so that a run that cannot keep its pictures
// stops before it plays rather than losing every one of them.
void MakeShotsFolder(const DeviceState& s) {
  if (s.shotsFolder.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(s.shotsFolder, error);
  // Asked without throwing: a link without end in the path is a failed start like any other.
  std::error_code lookError;
  if (!std::filesystem::is_directory(s.shotsFolder, lookError)) {
    if (!error) error = lookError;
    FailStart("cannot make the KESTREL_SHOTS folder " + s.shotsFolder +
              (error ? ": " + error.message() : std::string(": a file has that name")));
  }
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

  HostPanelKind panel = options.defaultPanel;
  const std::string panelName = options.ignoreEnvironment ? "" : EnvString("KESTREL_PANEL");
  if (!panelName.empty() && !ParsePanelName(panelName, &panel)) {
    RefuseSetting("KESTREL_PANEL", panelName,
                  "must be portrait640, portrait320, landscape640, landscape800 or vga-qvga");
  }
  HostPanelSelect(panel);

  std::string backend = options.ignoreEnvironment ? "" : EnvString("KESTREL_DEVICE");
  if (options.forceHeadless) backend = "headless";
  // A program started without a choice is one a person wants to see and play: a window. Only
  // a run that asks for it goes headless, since a headless game nobody scripted runs unseen and
  // cannot be stopped from its window.
  if (backend.empty()) backend = "sdl";
  if (backend != "sdl" && backend != "headless") {
    RefuseSetting("KESTREL_DEVICE", backend, "must be sdl or headless");
  }
  if (!options.ignoreEnvironment) {
    ReadScriptedRunSettings(s);
    CheckLaterSettings();
  }

  if (backend == "sdl") {
    int scale = 0;  // the largest that fits the desktop
    const std::string scaleText = options.ignoreEnvironment ? "" : EnvString("KESTREL_SCALE");
    if (!scaleText.empty()) {
      const bool oneDigit = scaleText.size() == 1 && scaleText[0] >= '1' && scaleText[0] <= '8';
      if (!oneDigit) RefuseSetting("KESTREL_SCALE", scaleText, "must be 1 to 8");
      scale = scaleText[0] - '0';
    }
    s.sdl = std::make_unique<HostSdlBackend>();
    std::string why;
    if (s.sdl->Open(scale, &why)) {
      s.backend = HostBackendKind::kSdl;
      MakeShotsFolder(s);
      return;
    }
    s.sdl.reset();
    FailStart("no display for the window (" + why +
              "); KESTREL_DEVICE=headless runs the game without one, for a scripted run");
  }
  s.backend = HostBackendKind::kHeadless;
  MakeShotsFolder(s);
  // Headless runs are deterministic: time moves only when the program sleeps or waits.
  HostClockUseVirtual(true);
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
  s.eventLogPath.clear();
  s.records = HostDeviceRecords();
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
}
