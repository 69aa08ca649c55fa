// Shared set-up of the player shell's tests: a fresh headless handheld with a program folder of
// the test's own, and the game screen of the 640x480 builds.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ce/device/audio_sink.h"
#include "platform/ce/device/testing.h"
#include "player/system/display.h"

namespace shell_test {

// A temporary program folder named after the test; KESTREL_PROGRAM_DIR points at it.
inline std::filesystem::path MakeProgramFolder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("kestrel-shell-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  setenv("KESTREL_PROGRAM_DIR", folder.c_str(), 1);
  return folder;
}

// The Windows form of a host path, as the program sees it.
inline std::string WindowsForm(const std::filesystem::path& path) {
  std::string text = path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// The device clock reads `clockNow` when this returns.
inline void FreshDevice(HostPanelKind panel = HostPanelKind::kPortrait480x640,
                        std::uint32_t clockNow = 0) {
  HostTestResetDevice(panel, clockNow);
  AudioSelectSink("null");
  SetVirtualWidth(800);
  SetVirtualHeight(600);
  SetScreenWidth(640);
  SetScreenHeight(480);
}

}  // namespace shell_test
