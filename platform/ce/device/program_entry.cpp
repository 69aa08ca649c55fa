#include "platform/ce/device/program_entry.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ce/coredll_window.h"
#include "platform/ce/device/device.h"
#include "platform/ce/device/device_settings.h"

namespace {

// What --help says after the settings (the game itself takes none from the command line).
constexpr char kHelpEnd[] =
    "Keys in the window: arrows, Z = A, X = B, C = C, Return = Start; the mouse is the stylus.\n"
    "The data set comes from convKestrel: kestrelce5 and kestrelce42 read data/grpack_v.mlz"
    " (--screen 640), kestrelce30 data/grpack.mlz (--screen 320).\n";

}  // namespace

HostProgramArguments HostStartProgram(int argc, char** argv, HostPanelKind defaultPanel) {
  const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  const char* name = slash != nullptr ? slash + 1 : argc > 0 ? argv[0] : "kestrel";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: %s [--help]\n%s%s", name, HostDeviceSettingsHelp().c_str(), kHelpEnd);
      std::exit(0);
    }
  }
  // The game reads nothing from its command line: a word given to it is a mistake (an option
  // of another program, a misspelt --help), and starting the game anyway would hide it.
  if (argc > 1) {
    std::fprintf(stderr,
                 "%s: unknown argument '%s'\nusage: %s [--help]\n"
                 "The game takes no arguments; its settings come from the environment (%s "
                 "--help lists them).\n",
                 name, argv[1], name, name);
    std::exit(2);
  }
  HostDeviceOptionsRef().defaultPanel = defaultPanel;
  // A write past the file-size limit fails on the device as on a full card (the caller sees
  // WriteFile fail and keeps its old file); the host's default would kill the program instead.
  std::signal(SIGXFSZ, SIG_IGN);
  // Likewise a pipe whose reader has gone (the event log written to a FIFO): the write fails
  // with its cause instead of killing the program.
  std::signal(SIGPIPE, SIG_IGN);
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

int HostEndProgram(int exitCode) {
  // A run whose event log or sound capture could not be written is not the run it was asked to
  // be, however the game itself ended (the failed write was named when it happened).
  if (exitCode == 0 && HostDeviceOutputsFailed()) exitCode = 1;
  if (exitCode != 0) HostDeviceShowReportsOfAFailedEnd();
  return exitCode;
}
