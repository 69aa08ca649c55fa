// The converter's command line: a flag for every control of the dialog, so that a batch run (or a
// test of the window) can set up the dialog as a user would.
//
//   --batch                  no window: press Start, print the progress, exit when done
//   --close-after-job        window: close by itself once a started conversion has ended
//   --folder DIR             the game folder, as if chosen with the folder dialog
//   --output DIR             the folder that receives data\ (the program's current folder)
//   --bgm-bit N|LABEL        BGM bit rate, list index 0-12 or its label ("64/32kbit")
//   --bgm-rate 22|44         BGM sample rate (22.05 or 44.10 kHz)
//   --stereo on|off          BGM and effects in stereo
//   --voice-bit N|LABEL      voice bit rate, index 0-12 or its label ("32kbit")
//   --voice-rate 22|44       voice sample rate
//   --encoder mp3|ogg        GOGO.DLL[MP3] or OGGENC.DLL[OGG]
//   --screen 320|640         target screen 320*240 or 640*480
//   --quality N              picture quality: list index 0-3, or 100, 90, 80, 70
//   --images on|off          pass: pictures and scripts
//   --bgm-se on|off          pass: BGM and effects
//   --voice on|off           pass: voices
#pragma once

#include <string>
#include <vector>

#include "platform/win32/dialog_batch.h"

struct ConvCommandLine {
  bool batch = false;
  bool closeAfterJob = false;
  bool help = false;
  std::string outputFolder;  // UTF-8 host path, empty: keep the current folder
  std::string gameFolder;    // UTF-8 host path of --folder, empty when not given
  std::vector<std::function<void(CDialog*)>> actions;
  std::string error;  // set when the line could not be read
};

// Reads argv[1..]; on a bad flag or value `error` says why.
ConvCommandLine ParseConvCommandLine(int argc, const char* const* argv);

// Why the dialog cannot hold this folder (UTF-8 host path): too long in Shift-JIS, or not
// writable in Shift-JIS at all; empty when it can. `what` names the folder in the message.
std::string ConvFolderProblem(const std::string& utf8Path, const char* what);

// The short usage (after an error) and the full list of flags (--help).
const char* ConvUsageText();
const char* ConvHelpText();
