/*
 * Turns the arguments into a ConvCommandLine: switches and folders become plain fields, while the
 * settings and the game folder become functions that act on a dialog. No dialog is touched during
 * parsing; the functions wait in `actions`, in command line order, until a caller runs them. List
 * labels are looked up in ConvDialogTemplate, so the parser and the dialog share one set of them.
 * Parsing ends at the first error and returns what was gathered so far, so `error` must be looked
 * at before the other fields.
 */
#include "converter/conv_command_line.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "converter/conv_kestrel_dlg.h"

namespace {

// Matches exact lower-case spellings. On false `*on` is left alone, and the parser's chain falls
// through to its "bad value" branch.
bool ParseOnOff(const std::string& v, bool* on) {
  if (v == "on" || v == "1" || v == "yes") {
    *on = true;
    return true;
  }
  if (v == "off" || v == "0" || v == "no") {
    *on = false;
    return true;
  }
  return false;
}

// A list index given as a number, or as one of the list's labels.
bool ParseListChoice(const std::string& v, int id, int count, int* index) {
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  // The whole string must be a number: "64/32kbit" stops at the slash and goes on to the label
  // search. The empty test is needed because strtol leaves `end` on the terminator of an empty
  // string, which would otherwise pass as index 0.
  if (!v.empty() && *end == '\0') {
    // A plain number is taken as an index and not retried as a label. For --voice-bit, "7" gives
    // index 7 and "64kbit" gives the same entry, but "64" is refused because it is not below 13.
    if (n < 0 || n >= count) return false;
    *index = static_cast<int>(n);
    return true;
  }
  for (const ControlTemplate& c : ConvDialogTemplate().controls) {
    if (c.id != id) continue;
    for (std::size_t i = 0; i < c.choices.size(); ++i) {
      if (v == c.choices[i]) {
        *index = static_cast<int>(i);
        return true;
      }
    }
  }
  return false;
}

// Captures by value, because the function runs after the parser's locals are gone. The index is
// not checked here, so callers pass one already known to be in the list.
auto Select(int id, int index) {
  return [id, index](CDialog* d) { d->Select(id, index); };
}

// A click flips a check box, so it is sent only when the present state differs from the wanted
// one. Asking for "on" when the box is already ticked does nothing.
auto Tick(int id, bool on) {
  return [id, on](CDialog* d) {
    if ((d->IsDlgButtonChecked(id) == BST_CHECKED) != on) d->Click(id);
  };
}

}  // namespace

std::string ConvFolderProblem(const std::string& utf8Path, const char* what) {
  const std::string sjis = SjisFromUtf8(utf8Path.c_str());
  // A character without a Shift-JIS form would come back as another path.
  if (Utf8FromSjis(sjis) != utf8Path) {
    return std::string(what) + " cannot be written in Shift-JIS (the game's code page): " +
           utf8Path;
  }
  // The size must stay below kDialogFolderBytes to leave a byte for the terminating null. The help
  // text states the resulting limit (1023) as a literal, so the two have to change together.
  if (sjis.size() >= kDialogFolderBytes) {
    return std::string(what) + " too long: " + std::to_string(sjis.size()) +
           " bytes in Shift-JIS, the converter holds at most " +
           std::to_string(kDialogFolderBytes - 1) + ": " + utf8Path;
  }
  return {};
}

const char* ConvUsageText() {
  return "usage: convKestrel [--batch | --close-after-job] [--folder DIR] [--output DIR] "
         "[setting flags]\n"
         "       convKestrel --help   (lists every flag with its values and default)\n";
}

// The defaults and index ranges here are plain text, not read from the dialog; a change to the
// lists or to the dialog's initial state must be repeated by hand.
const char* ConvHelpText() {
  return "usage: convKestrel [--batch | --close-after-job] [--folder DIR] [--output DIR] "
         "[setting flags]\n"
         "  --batch                 no window: convert, print the progress, then where the data"
         " set went\n"
         "  --close-after-job       window: close by itself once a started conversion has ended\n"
         "  --folder DIR            the installed game (holds STARDISC.EXE); default: the"
         " registered one\n"
         "  --output DIR            receives data/ (created when missing); default: the current"
         " folder\n"
         "  --screen 320|640        320*240 (for kestrelce30) or 640*480 (for kestrelce5,"
         " kestrelce42); default 320\n"
         "  --quality 100|90|80|70  picture quality, or its list index 0-3; default 90\n"
         "  --encoder mp3|ogg       sound encoder; default mp3\n"
         "  --bgm-bit N|LABEL       BGM bit rate stereo/mono, 16/8kbit to 320/160kbit or index"
         " 0-12; default 64/32kbit\n"
         "  --bgm-rate 22|44        BGM and effects sample rate in kHz; default 22\n"
         "  --stereo on|off         BGM and effects in stereo; default on\n"
         "  --voice-bit N|LABEL     voice bit rate, 8kbit to 160kbit or index 0-12; default"
         " 32kbit\n"
         "  --voice-rate 22|44      voice sample rate in kHz; default 22\n"
         "  --images on|off         convert pictures and scripts; default on\n"
         "  --bgm-se on|off         convert BGM and sound effects; default on\n"
         "  --voice on|off          convert voices; default on\n"
         "  --help                  this list\n"
         "exit status: 0 all converted; 1 refused, stopped, an item failed or the player cannot"
         " start with the data set; 2 bad command line, a folder too long (1023 bytes in"
         " Shift-JIS at most) or an output folder that cannot be used\n";
}

ConvCommandLine ParseConvCommandLine(int argc, const char* const* argv) {
  ConvCommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--batch") {
      line.batch = true;
      continue;
    }
    if (flag == "--close-after-job") {
      line.closeAfterJob = true;
      continue;
    }
    if (flag == "--help" || flag == "-h") {
      line.help = true;
      continue;
    }
    // A flag that takes a value needs an entry here as well as a branch below. Without the entry
    // it is reported as unknown; without the branch, as a bad value.
    static const char* const kValueFlags[] = {
        "--folder",    "--output",     "--bgm-bit", "--bgm-rate", "--stereo",
        "--voice-bit", "--voice-rate", "--encoder", "--screen",   "--quality",
        "--images",    "--bgm-se",     "--voice"};
    bool known = false;
    for (const char* f : kValueFlags) known = known || flag == f;
    if (!known) {
      line.error = "unknown flag " + flag;
      return line;
    }
    // Tested before `++i` below, so that the read of the value stays inside argv.
    if (i + 1 >= argc) {
      line.error = "missing value after " + flag;
      return line;
    }
    const std::string value = argv[++i];
    int index = 0;
    bool on = false;
    if (flag == "--folder") {
      // Taken as given now: --output changes the current folder before the dialog starts.
      std::error_code error;
      const std::string folder = std::filesystem::absolute(value, error).string();
      // If the absolute path cannot be worked out, the value is kept as typed.
      line.gameFolder = error ? value : folder;
      // A folder the dialog cannot hold is refused here: dropping it would convert another one.
      line.error = ConvFolderProblem(line.gameFolder, "game folder");
      if (!line.error.empty()) return line;
      // Holds its own copy of the path, since `line` is returned by value and the function runs
      // later. The Shift-JIS form is made again at that point, and its size is compared with the
      // real buffer before strcpy.
      line.actions.push_back([value = line.gameFolder](CDialog* d) {
        auto* dialog = dynamic_cast<CConvKestrelDlg*>(d);
        if (dialog == nullptr) return;
        const std::string sjis = SjisFromUtf8(value.c_str());
        if (sjis.size() >= sizeof dialog->gameFolder) return;  // refused when the line was read
        std::strcpy(dialog->gameFolder, sjis.c_str());
        dialog->ShowFolder();
      });
    } else if (flag == "--output") {
      // Recorded without a check or an action, unlike the game folder; conv_batch.h declares
      // CheckOutputFolder and UseOutputFolder for that work.
      line.outputFolder = value;
    } else if (flag == "--bgm-bit" && ParseListChoice(value, kIdBgmBit, 13, &index)) {
      line.actions.push_back(Select(kIdBgmBit, index));
    } else if (flag == "--voice-bit" && ParseListChoice(value, kIdVoiceBit, 13, &index)) {
      line.actions.push_back(Select(kIdVoiceBit, index));
    } else if ((flag == "--bgm-rate" || flag == "--voice-rate") &&
               (value == "22" || value == "44" || value == "22.05kHz" || value == "44.10kHz")) {
      // Four spellings get this far, so the first character settles the index: "44" and "44.10kHz"
      // give 1, "22" and "22.05kHz" give 0.
      line.actions.push_back(
          Select(flag == "--bgm-rate" ? kIdBgmRate : kIdVoiceRate, value[0] == '4' ? 1 : 0));
    } else if (flag == "--stereo" && ParseOnOff(value, &on)) {
      line.actions.push_back(Tick(kIdStereo, on));
    } else if (flag == "--encoder" && (value == "mp3" || value == "ogg")) {
      // Clicking a radio button selects it whatever its state, so no test as in Tick is needed.
      const int id = value == "ogg" ? kIdEncoderOgg : kIdEncoderMp3;
      line.actions.push_back([id](CDialog* d) { d->Click(id); });
    } else if (flag == "--screen" && (value == "320" || value == "640")) {
      line.actions.push_back(Select(kIdScreen, value == "640" ? 1 : 0));
    } else if (flag == "--quality") {
      const char* const qualities[] = {"100", "90", "80", "70"};
      // The percentages are tried before the index, as ParseListChoice would refuse "90" for being
      // out of range. "90" gives 1 here; "2" matches no percentage and then becomes index 2, the
      // entry for 80.
      int chosen = -1;
      for (int q = 0; q < 4; ++q) {
        if (value == qualities[q]) chosen = q;
      }
      if (chosen < 0 && !ParseListChoice(value, kIdQuality, 4, &chosen)) {
        line.error = "bad value for --quality: " + value;
        return line;
      }
      line.actions.push_back(Select(kIdQuality, chosen));
    } else if (flag == "--images" && ParseOnOff(value, &on)) {
      line.actions.push_back(Tick(kIdPassImages, on));
    } else if (flag == "--bgm-se" && ParseOnOff(value, &on)) {
      line.actions.push_back(Tick(kIdPassBgmSe, on));
    } else if (flag == "--voice" && ParseOnOff(value, &on)) {
      line.actions.push_back(Tick(kIdPassVoice, on));
    } else {
      // Also reached by a known flag whose value failed its parser, because each parse call is
      // part of its branch's condition.
      line.error = "bad value for " + flag + ": " + value + " (see convKestrel --help)";
      return line;
    }
  }
  return line;
}
