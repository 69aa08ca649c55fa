#include "platform/ce/device/program_entry.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ce/coredll_window.h"
#include "platform/ce/device/device.h"

namespace {

// The settings of the simulated handheld (the game itself takes none from the command line).
constexpr char kDeviceHelp[] =
    "The player runs on a simulated handheld, set up through the environment:\n"
    "  KESTREL_DEVICE=sdl|headless     a window (the default; without a display the player"
    " says so and exits 2) or none, for scripted runs\n"
    "  KESTREL_SCALE=N                 window size 1-8 times the screen (default: the largest"
    " that fits the desktop; the window also resizes; F11: full screen)\n"
    "  KESTREL_PANEL=NAME              portrait640, portrait320, landscape640, landscape800,"
    " vga-qvga\n"
    "  KESTREL_PROGRAM_DIR=DIR         the program folder: data\\, kestrel.cfg, decoder"
    " libraries\n"
    "  KESTREL_AUDIO=sdl|null|capture:FILE.wav   sound output (default: sdl, muted without"
    " a device)\n"
    "  KESTREL_AUDIO_FAIL_OPEN=N, KESTREL_AUDIO_FAIL_RATE=HZ   make opening the sound fail"
    " (tests)\n"
    "  KESTREL_CLOCK_OFFSET=MS         start the device clock elsewhere (the 32-bit wrap)\n"
    "  KESTREL_PLAIN_BLITTERS=1        plain blitters instead of the SSE2 ones\n"
    "  KESTREL_PLAIN_DECODER=1         plain picture decoder loops instead of the AVX2/SSE2"
    " ones\n"
    "  KESTREL_PLAIN_MIXER=1           plain sound mixing instead of the SSE2 one\n"
    "  KESTREL_GX_FAIL_EVERY=N         every N-th GXBeginDraw gives NULL (kestrelce30)\n"
    "  KESTREL_GX_WATCH=1              watch for screen changes outside a drawing bracket"
    " (kestrelce30)\n"
    "  KESTREL_INSTANCE=NAME           separates devices on one machine (one player each)\n"
    "Scripted headless runs:\n"
    "  KESTREL_INPUT=FILE              input events by frame; the format is described in"
    " platform/ce/device/input_script.h of the source\n"
    "  KESTREL_SHOTS=DIR               PNG screenshots at the script's shot frames and the last"
    " frame (DIR is made when missing)\n"
    "  KESTREL_FRAMES=N                close the game after N frames\n"
    "  KESTREL_EVENT_LOG=FILE          the device's input and window events, one a line\n"
    "Keys in the window: arrows, Z = A, X = B, C = C, Return = Start; the mouse is the stylus.\n"
    "The data set comes from convKestrel: kestrelce5 and kestrelce42 read data/grpack_v.mlz"
    " (--screen 640), kestrelce30 data/grpack.mlz (--screen 320).\n";

}  // namespace

HostProgramArguments HostStartProgram(int argc, char** argv, HostPanelKind defaultPanel) {
  const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  const char* name = slash != nullptr ? slash + 1 : argc > 0 ? argv[0] : "kestrel";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: %s [--help]\n%s", name, kDeviceHelp);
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
  if (exitCode != 0) HostDeviceShowReportsOfAFailedEnd();
  return exitCode;
}
