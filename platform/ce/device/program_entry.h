// Process entry of a handheld program on the simulated device: main() hands over to the
// program's WinMain with the command line in UTF-16, after choosing the panel the build was
// made for (KESTREL_PANEL overrides it: portrait640, portrait320, landscape640, landscape800,
// vga-qvga).
#pragma once

#include "platform/ce/device/panel.h"
#include "platform/kernel/wintypes.h"

int HostRunProgram(int argc, char** argv, HostPanelKind defaultPanel);
