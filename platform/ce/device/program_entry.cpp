#include "platform/ce/device/program_entry.h"

#include <string>

#include "platform/ce/coredll_window.h"
#include "platform/ce/device/device.h"

// The program's own entry, as on the device.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

int HostRunProgram(int argc, char** argv, HostPanelKind defaultPanel) {
  HostDeviceOptionsRef().defaultPanel = defaultPanel;
  // The device passes the arguments after the program name as one line.
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  std::u16string wide(line.size() + 1, u'\0');
  const int count = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(),
                                        static_cast<int>(wide.size()));
  if (count <= 0) wide.assign(1, u'\0');
  HostDeviceStart();
  return WinMain(GetModuleHandleW(nullptr), nullptr, wide.data(), SW_SHOW);
}
