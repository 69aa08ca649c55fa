// Process entry of a handheld program on the simulated device: main() prepares the device for
// the panel the build was made for (KESTREL_PANEL overrides it: portrait640, portrait320,
// landscape640, landscape800, vga-qvga) and then calls the program's WinMain with what this
// returns: the command line in UTF-16 (the arguments after the program name, joined by spaces).
// The handheld's programs take no arguments: --help prints the device's settings and exits 0,
// anything else the usage on standard error and exits 2, before the device starts.
#pragma once

#include <string>

#include "platform/ce/device/panel.h"
#include "platform/kernel/wintypes.h"

struct HostProgramArguments {
  HINSTANCE instance;
  std::u16string commandLine;
  int showCommand;
};

HostProgramArguments HostStartProgram(int argc, char** argv, HostPanelKind defaultPanel);

// What main() returns: WinMain's result, after a program that ends with a failure (a result
// other than 0) has shown what it reported to a person at the window (the SDL back end).
int HostEndProgram(int exitCode);
