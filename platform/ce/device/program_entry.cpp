#include "platform/ce/device/program_entry.h"

#include "platform/ce/coredll_window.h"
#include "platform/ce/device/device.h"

HostProgramArguments HostStartProgram(int argc, char** argv, HostPanelKind defaultPanel) {
  HostDeviceOptionsRef().defaultPanel = defaultPanel;
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  HostProgramArguments arguments{GetModuleHandleW(nullptr), std::u16string(line.size() + 1, u'\0'),
                                 SW_SHOW};
  const int count = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, arguments.commandLine.data(),
                                        static_cast<int>(arguments.commandLine.size()));
  arguments.commandLine.resize(count > 0 ? static_cast<std::size_t>(count) - 1 : 0);
  HostDeviceStart();
  return arguments;
}
