// Process entry of the three player programs: the simulated handheld starts, then WinMain runs.
#include "platform/ce/device/program_entry.h"
#include "player/system/build_profile.h"
#include "player/system/win_main.h"

int main(int argc, char** argv) {
  HostProgramArguments arguments = HostStartProgram(argc, argv, ProfileDevicePanel());
  return HostEndProgram(
      WinMain(arguments.instance, nullptr, arguments.commandLine.data(), arguments.showCommand));
}
