// GAPI over the device panel.
#include "platform/ce/gx.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/ce/coredll_window.h"
#include "platform/ce/device/device.h"
#include "platform/ce/device/device_keys.h"
#include "platform/ce/device/device_settings.h"
#include "platform/ce/device/panel.h"

namespace {

// One instance serves the whole process, and its lock guards the fields below. drawing is true
// from a successful GXBeginDraw until GXEndDraw or GXCloseDisplay.
struct GxState {
  std::mutex lock;
  bool displayOpen = false;
  bool inputOpen = false;
  bool suspended = false;
  bool drawing = false;
  // The panel's contents when the last bracket ended (screen watch).
  std::uint64_t screenAtEnd = 0;
  // True while screenAtEnd holds a hash that has not been compared yet.
  bool screenKnown = false;
};

GxState& State() {
  static GxState state;
  return state;
}

// Folds each byte of the panel into the hash in order, row ends included, so the cost grows with
// the panel; callers run it only when gxWatchScreen is set.
std::uint64_t PanelHash() {
  const HostPanelGeometry panel = HostPanelCurrent();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(HostPanelPixels());
  const std::size_t size = static_cast<std::size_t>(panel.height) * panel.yStride;
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// Counts a change of the panel since the last bracket ended. Called with the lock held.
void CheckScreenUnchanged(GxState& s, HostDeviceRecords& records) {
  if (!records.gxWatchScreen || !s.screenKnown) return;
  if (PanelHash() != s.screenAtEnd) ++records.gxChangesOutsideBracket;
  // Each snapshot is compared once, so one stray change is not counted again by the next begin or
  // close.
  s.screenKnown = false;
}

// With ignoreEnvironment set, the values already in the records stay; otherwise each successful
// open overwrites both, an unset failure interval becoming 0, which turns forced failures off.
void ReadRunSettings(HostDeviceRecords& records) {
  if (HostDeviceOptionsRef().ignoreEnvironment) return;
  // Capped before the cast: 0xFFFFFFFF would otherwise turn into -1 and fail the "> 0" test in
  // GXBeginDraw.
  records.gxFailBeginDrawEvery = static_cast<int>(std::min<std::uint32_t>(
      HostSettingNumberFromEnvironment(kHostGxFailEverySetting, 0), 0x7FFFFFFF));
  records.gxWatchScreen = HostSettingSwitchFromEnvironment("KESTREL_GX_WATCH");
}

}  // namespace

// Each call is counted, refused ones too. A second open returns 0 and leaves the running session
// as it was.
int GXOpenDisplay(HWND window, DWORD) {
  HostDeviceStart();
  HostDeviceRecords& records = HostDeviceRecordsRef();
  ++records.gxOpenDisplayCalls;
  if (records.failGxOpenDisplay || !IsWindow(window)) return 0;
  GxState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.displayOpen) return 0;
  s.displayOpen = true;
  s.suspended = false;
  s.drawing = false;
  // A begin made while the display was closed may have left a snapshot; drawing done before this
  // open must not count against the new session.
  s.screenKnown = false;
  ReadRunSettings(records);
  return 1;
}

int GXCloseDisplay() {
  GxState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.displayOpen) return 0;
  HostDeviceRecords& records = HostDeviceRecordsRef();
  // Compared before the log line is built, so a change made after the last bracket is still in its
  // "outside" number.
  CheckScreenUnchanged(s, records);
  s.displayOpen = false;
  // Closing inside a bracket drops it without counting an end; a later GXEndDraw then returns 0.
  s.drawing = false;
  HostDeviceLog("gx begin " + std::to_string(records.gxBeginDrawCalls) + " null " +
                std::to_string(records.gxBeginDrawNulls) + " end " +
                std::to_string(records.gxEndDrawCalls) + " outside " +
                std::to_string(records.gxChangesOutsideBracket));
  return 1;
}

// A flag, not a depth: repeated opens all return 1 and a single close undoes them.
int GXOpenInput() {
  GxState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.inputOpen = true;
  return 1;
}

int GXCloseInput() {
  GxState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  const bool wasOpen = s.inputOpen;
  s.inputOpen = false;
  return wasOpen ? 1 : 0;
}

GXKeyList GXGetDefaultKeys(int options) {
  GXKeyList keys{};
  keys.vkA = static_cast<short>(kDeviceKeyA);
  keys.vkB = static_cast<short>(kDeviceKeyB);
  keys.vkC = static_cast<short>(kDeviceKeyC);
  keys.vkStart = static_cast<short>(kDeviceKeyStart);
  if (options == static_cast<int>(GX_LANDSCAPEKEYS)) {
    keys.vkUp = static_cast<short>(kDeviceKeyUp);
    keys.vkDown = static_cast<short>(kDeviceKeyDown);
    keys.vkLeft = static_cast<short>(kDeviceKeyLeft);
    keys.vkRight = static_cast<short>(kDeviceKeyRight);
  } else {
    // Held upright, the pad is turned a quarter: what the landscape game calls up is right.
    keys.vkUp = static_cast<short>(kDeviceKeyRight);
    // All four arrows turn the same way round: up gives right, right gives down, down gives left,
    // left gives up.
    keys.vkDown = static_cast<short>(kDeviceKeyLeft);
    keys.vkLeft = static_cast<short>(kDeviceKeyUp);
    keys.vkRight = static_cast<short>(kDeviceKeyDown);
  }
  return keys;
}

// Leaves an open bracket alone, so its GXEndDraw still succeeds; only new begins are refused.
// Suspends do not nest: one GXResume ends them.
int GXSuspend() {
  ++HostDeviceRecordsRef().gxSuspendCalls;
  GxState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.suspended = true;
  return 1;
}

int GXResume() {
  ++HostDeviceRecordsRef().gxResumeCalls;
  GxState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.suspended = false;
  return 1;
}

void* GXBeginDraw() {
  GxState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  HostDeviceRecords& records = HostDeviceRecordsRef();
  // Refused calls count as well, so with an interval of 3 the calls numbered 3, 6 and 9 fail.
  const int call = ++records.gxBeginDrawCalls;
  // Done before the refusal test, so a begin that returns NULL also reports earlier changes.
  CheckScreenUnchanged(s, records);
  const bool failed =
      records.gxFailBeginDrawEvery > 0 && call % records.gxFailBeginDrawEvery == 0;
  if (!s.displayOpen || s.suspended || s.drawing || failed) {
    ++records.gxBeginDrawNulls;
    // Nothing may change the screen until a bracket is open again.
    if (records.gxWatchScreen && !s.drawing) {
      s.screenAtEnd = PanelHash();
      s.screenKnown = true;
    }
    return nullptr;
  }
  s.drawing = true;
  const HostPanelGeometry panel = HostPanelCurrent();
  auto* base = reinterpret_cast<std::uint8_t*>(HostPanelPixels());
  // A landscape panel is handed out as its portrait view, starting at its right-most column.
  if (panel.width > panel.height) return base + (panel.width - 1) * panel.xStride;
  return base;
}

int GXEndDraw() {
  GxState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.drawing) return 0;
  s.drawing = false;
  HostDeviceRecords& records = HostDeviceRecordsRef();
  ++records.gxEndDrawCalls;
  if (records.gxWatchScreen) {
    s.screenAtEnd = PanelHash();
    s.screenKnown = true;
  }
  return 1;
}

GXDisplayProperties GXGetDisplayProperties() {
  HostDeviceStart();
  const HostPanelGeometry panel = HostPanelCurrent();
  GXDisplayProperties properties{};
  properties.cBPP = 16;
  properties.ffFormat = kfDirect | kfDirect565;
  if (panel.width > panel.height) {
    properties.cxWidth = static_cast<DWORD>(panel.height);
    properties.cyHeight = static_cast<DWORD>(panel.width);
    properties.cbxPitch = panel.yStride;
    // Portrait y runs leftwards along a panel row. With a width of 320 and an xStride of 2,
    // GXBeginDraw starts at byte 638 and 319 steps of -2 reach byte 0.
    properties.cbyPitch = -panel.xStride;
    properties.ffFormat |= kfLandscape;
  } else {
    properties.cxWidth = static_cast<DWORD>(panel.width);
    properties.cyHeight = static_cast<DWORD>(panel.height);
    properties.cbxPitch = panel.xStride;
    properties.cbyPitch = panel.yStride;
  }
  return properties;
}
