// The desktop library is loaded only when asked for: a headless device with a window and the
// null sound output never maps it; the first request loads every call the device uses.
#include "platform/ce/device/sdl_library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/ce/coredll.h"
#include "platform/ce/device/audio_sink.h"
#include "platform/ce/device/testing.h"

namespace {

bool SdlMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("libSDL2") != std::string::npos) return true;
  }
  return false;
}

TEST(SdlLibrary, HeadlessDeviceNeverLoadsItAndTheFirstRequestDoes) {
  HostTestResetDevice(HostPanelKind::kLandscape640x480);
  AudioSelectSink("null");
  WNDCLASSW wc{};
  wc.lpfnWndProc = &DefWindowProcW;
  wc.lpszClassName = u"SDLPROBE";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND window = CreateWindowExW(0, u"SDLPROBE", u"Probe", WS_VISIBLE, 0, 0, 480, 640, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HostTestPumpMessages();
  DestroyWindow(window);
  EXPECT_FALSE(SdlMapped());

  const HostSdlCalls* calls = HostSdl();
  ASSERT_NE(calls, nullptr);
  EXPECT_TRUE(SdlMapped());
  // Every call is bound (a missing one would have refused the whole library).
  const auto* entries = reinterpret_cast<void* const*>(calls);
  for (std::size_t i = 0; i < sizeof(HostSdlCalls) / sizeof(void*); ++i) {
    EXPECT_NE(entries[i], nullptr) << i;
  }
  EXPECT_EQ(HostSdl(), calls);  // loaded once
}

}  // namespace
