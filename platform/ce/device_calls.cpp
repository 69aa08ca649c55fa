// Screen metrics, the raw frame-buffer escape, message boxes and the input-method call.
#include <string>

#include "platform/ce/coredll_system.h"
#include "platform/ce/coredll_window.h"
#include "platform/ce/device/device.h"
#include "platform/ce/device/panel.h"

namespace {

std::string ToUtf8(LPCWSTR text) {
  if (text == nullptr) return std::string();
  // Passing -1 makes the count include the terminator, so an empty text gives 1 and a failed
  // conversion 0; both end as an empty string.
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 1) return std::string();
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), needed, nullptr, nullptr);
  // The second call also wrote the terminating zero into the string, so the last byte is cut off:
  // "abc" needs 4 bytes and ends at size 3.
  out.resize(static_cast<std::size_t>(needed) - 1);
  return out;
}

}  // namespace

int ExtEscape(HDC, int escape, int, LPCSTR, int outputSize, LPSTR output) {
  HostDeviceStart();
  // Zero means the escape is unsupported, which is also what a caller sees while the records'
  // rawFrameBufferMissing switch is set.
  if (escape != GETRAWFRAMEBUFFER || HostDeviceRecordsRef().rawFrameBufferMissing) return 0;
  // A known escape with an unusable buffer gives -1, distinct from the 0 above, and nothing is
  // written to the buffer.
  if (output == nullptr || outputSize < static_cast<int>(sizeof(RawFrameBufferInfo))) return -1;
  const HostPanelGeometry panel = HostPanelCurrent();
  RawFrameBufferInfo info{};
  info.wFormat = FORMAT_565;
  info.wBPP = 16;
  // The caller gets the panel's own pixel pointer rather than a picture copy, so what it writes
  // there lands in the panel buffer.
  info.pFramePointer = HostPanelPixels();
  info.cxStride = panel.xStride;
  info.cyStride = panel.yStride;
  info.cxPixels = panel.width;
  info.cyPixels = panel.height;
  *reinterpret_cast<RawFrameBufferInfo*>(output) = info;
  return 1;
}

int GetSystemMetrics(int index) {
  HostDeviceStart();
  const HostPanelGeometry panel = HostPanelCurrent();
  switch (index) {
    // These are the panel's metrics sizes, fields separate from the width and height that
    // ExtEscape reports.
    case SM_CXSCREEN:
      return panel.metricsWidth;
    case SM_CYSCREEN:
      return panel.metricsHeight;
    default:
      return 0;
  }
}

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
  HostDeviceStart();
  return HostDeviceMessageBox(ToUtf8(text), ToUtf8(caption));
}

void OutputDebugStringW(LPCWSTR text) {
  // Asked first, so the text is not converted when nobody wants reports.
  if (!HostDeviceReportsWanted()) return;
  std::string line = ToUtf8(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  HostDeviceReport(line);
}

HIMC ImmAssociateContext(HWND, HIMC context) {
  // The device hands every window a context of its own at first; a token stands for it.
  static int defaultContextToken;
  // One association serves every window, since the window argument is ignored. The first call
  // returns the token's address, and passing that back later restores the initial state.
  static HIMC current = &defaultContextToken;
  HostDeviceRecords& records = HostDeviceRecordsRef();
  ++records.immCalls;
  records.lastImmContext = context;
  HIMC previous = current;
  current = context;
  return previous;
}
