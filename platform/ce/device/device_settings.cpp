/*
 * Keeps one table of the KESTREL_* settings and builds the --help text from it. Each row joins a
 * setting's name and help with the wording of its rule and a function that tests a value. The test
 * functions run a parser and throw its result away, so they answer only whether the value is
 * acceptable. The table is built on the first call of HostDeviceSettings and shared from then on;
 * the help walks it once per group. The back end and panel parsers at the end serve both these
 * tests and callers that want the parsed choice.
 */
#include "platform/ce/device/device_settings.h"

#include "platform/ce/device/audio_sink.h"
#include "platform/ce/device/setting_file.h"
#include "platform/kernel/host_clock.h"
#include "platform/kernel/thread_hold_up.h"

namespace {

using Group = HostDeviceSetting::Group;

// The column where --help starts a setting's text.
constexpr std::size_t kHelpColumn = 34;

// Taking the setting as a template argument gives each number setting a plain function with the
// same signature as the other tests, so all of them fit the same table field.
template <const HostNumberSetting& kSetting>
bool AcceptsNumber(const std::string& value) {
  std::uint32_t unused = 0;
  return HostReadSettingNumber(kSetting, value.c_str(), &unused);
}

// Called while the table is built, so the row stores finished text. A row must name the same
// setting here and in AcceptsNumber, or the rule shown would not match the test applied.
template <const HostNumberSetting& kSetting>
std::string NumberRule() {
  return HostSettingNumberRule(kSetting);
}

bool AcceptsSwitch(const std::string& value) {
  bool unused = false;
  return HostReadSettingSwitch(value.c_str(), &unused);
}

bool AcceptsFileName(const std::string& value) { return HostSettingFileNameUsable(value); }
// Rows that use this carry an empty rule, as there is no refusal to explain.
bool AcceptsAnything(const std::string&) { return true; }

// The return value says whether the name is known, not which back end it picks: "sdl" sets the
// flag to false and still returns true.
bool AcceptsBackend(const std::string& value) {
  bool unused = false;
  return HostParseBackendName(value, &unused);
}

bool AcceptsPanel(const std::string& value) {
  HostPanelKind unused;
  return HostParsePanelName(value, &unused);
}

bool AcceptsAudio(const std::string& value) {
  AudioChoice unused;
  return AudioParseSetting(value, &unused);
}

bool AcceptsThreadStall(const std::string& value) {
  std::uint32_t thread = 0, ms = 0, every = 0;
  return ThreadHoldUpParse(value.c_str(), &thread, &ms, &every);
}

// Rows are filled by position, so their values must follow the field order of HostDeviceSetting.
// Row order is also the order in the help within a group; rows of one group need not stand
// together.
std::vector<HostDeviceSetting> MakeTable() {
  return {
      {"KESTREL_DEVICE", "sdl|headless", Group::kDevice,
       "a window (the default; without a display the player says so and exits 2) or none, for "
       "scripted runs",
       "sdl or headless", AcceptsBackend},
      {"KESTREL_SCALE", "N", Group::kDevice,
       "window size 1-8 times the screen (default: the largest that fits the desktop; the window "
       "also resizes; F11: full screen)",
       NumberRule<kHostScaleSetting>(), AcceptsNumber<kHostScaleSetting>},
      {"KESTREL_PANEL", "NAME", Group::kDevice,
       "portrait640, portrait320, landscape640, landscape800, vga-qvga",
       "portrait640, portrait320, landscape640, landscape800 or vga-qvga", AcceptsPanel},
      {"KESTREL_PROGRAM_DIR", "DIR", Group::kDevice,
       "the program folder: data\\, kestrel.cfg, decoder libraries", "", AcceptsAnything},
      {"KESTREL_INSTANCE", "NAME", Group::kDevice,
       "separates devices on one machine (one player each)", "", AcceptsAnything},
      {"KESTREL_AUDIO", "sdl|null|capture:FILE.wav", Group::kDevice,
       "sound output (default: sdl; without a sound device the player says \"no audio output; "
       "running muted\"); a capture keeps what was played in FILE.wav",
       kAudioSettingRule, AcceptsAudio},
      {"KESTREL_CLOCK_OFFSET", "MS", Group::kDevice,
       "the device clock starts at MS (the 32-bit wrap; decimal or 0x-hex); a headless run's "
       "reads exactly MS when the game starts",
       NumberRule<kHostClockOffsetSetting>(), AcceptsNumber<kHostClockOffsetSetting>},
      {"KESTREL_PLAIN_BLITTERS", "1", Group::kDevice, "plain blitters instead of the SSE2 ones",
       kHostSettingSwitchRule, AcceptsSwitch},
      {"KESTREL_PLAIN_DECODER", "1", Group::kDevice,
       "plain picture decoder loops instead of the AVX2/SSE2 ones", kHostSettingSwitchRule,
       AcceptsSwitch},
      {"KESTREL_PLAIN_MIXER", "1", Group::kDevice, "plain sound mixing instead of the SSE2 one",
       kHostSettingSwitchRule, AcceptsSwitch},
      {"KESTREL_INPUT", "FILE", Group::kScriptedRun,
       "input events by frame; the format is described in platform/ce/device/input_script.h of "
       "the source",
       kHostSettingFileNameRule, AcceptsFileName},
      {"KESTREL_SHOTS", "DIR", Group::kScriptedRun,
       "PNG screenshots at the script's shot frames and when the run ends (DIR is made when "
       "missing)",
       kHostSettingFileNameRule, AcceptsFileName},
      {"KESTREL_FRAMES", "N", Group::kScriptedRun,
       "close the game after N frames (without it the run goes on until the game quits)",
       NumberRule<kHostFramesSetting>(), AcceptsNumber<kHostFramesSetting>},
      {"KESTREL_EVENT_LOG", "FILE", Group::kScriptedRun,
       "the device's input and window events, one a line, added to FILE (a pipe is written as a "
       "stream)",
       kHostSettingFileNameRule, AcceptsFileName},
      {"KESTREL_AUDIO_FAIL_OPEN", "N", Group::kTests, "the first N openings of the sound fail",
       NumberRule<kAudioFailOpenSetting>(), AcceptsNumber<kAudioFailOpenSetting>},
      {"KESTREL_AUDIO_FAIL_RATE", "HZ", Group::kTests, "opening the sound at HZ fails",
       NumberRule<kAudioFailRateSetting>(), AcceptsNumber<kAudioFailRateSetting>},
      {"KESTREL_AUDIO_STALL_MS", "MS", Group::kTests,
       "the sound thread is held up MS ms of real time before every buffer it hands back",
       NumberRule<kAudioStallSetting>(), AcceptsNumber<kAudioStallSetting>},
      {"KESTREL_THREAD_STALL", "N:MS:K", Group::kTests,
       "the N-th thread the program makes stays idle MS ms of real time after every K-th of its "
       "waits (K: 1 when left out)",
       kThreadHoldUpRule, AcceptsThreadStall},
      {"KESTREL_START_DELAY_MS", "MS", Group::kTests,
       "the start is held up MS ms of real time before the device clock is set (a headless run "
       "stays the same)",
       NumberRule<kHostStartDelaySetting>(), AcceptsNumber<kHostStartDelaySetting>},
      {"KESTREL_GX_FAIL_EVERY", "N", Group::kTests,
       "every N-th GXBeginDraw gives NULL (kestrelce30; 0: none)",
       NumberRule<kHostGxFailEverySetting>(), AcceptsNumber<kHostGxFailEverySetting>},
      {"KESTREL_GX_WATCH", "1", Group::kTests,
       "watch for screen changes outside a drawing bracket (kestrelce30)", kHostSettingSwitchRule,
       AcceptsSwitch},
  };
}

}  // namespace

// The static is initialised once even when threads race to the first call, and the returned
// reference can be kept without copying the table.
const std::vector<HostDeviceSetting>& HostDeviceSettings() {
  static const std::vector<HostDeviceSetting> table = MakeTable();
  return table;
}

std::string HostDeviceSettingsHelp() {
  // Indexed by the group's numeric value, so the headings must follow the order of the
  // enumerators. A new group needs a heading here and a place in the loop's list below, or its
  // settings never appear.
  static const char* const kHeadings[] = {
      "The player runs on a simulated handheld, set up through the environment:\n",
      "Scripted headless runs:\n",
      "For tests:\n",
  };
  std::string help;
  for (Group group : {Group::kDevice, Group::kScriptedRun, Group::kTests}) {
    help += kHeadings[static_cast<int>(group)];
    for (const HostDeviceSetting& setting : HostDeviceSettings()) {
      if (setting.group != group) continue;
      std::string line = std::string("  ") + setting.name + "=" + setting.form;
      // Pads to the help column, but leaves at least two spaces. "  KESTREL_SCALE=N" has 17
      // characters and gets 17 spaces, so its text starts at offset 34; the KESTREL_AUDIO line has
      // 41, already past the column, and gets two. The comparison also keeps the unsigned
      // subtraction from wrapping on such long lines.
      line += line.size() + 1 < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "  ";
      help += line + setting.help + "\n";
    }
  }
  return help;
}

// The match is exact and case-sensitive, so "SDL" is refused. On false the output is left as it
// was, and callers must not rely on it having been set.
bool HostParseBackendName(const std::string& text, bool* headless) {
  if (text != "sdl" && text != "headless") return false;
  *headless = text == "headless";
  return true;
}

// The number in a portrait or landscape name is the panel's longer side: portrait640 gives
// 480x640, landscape800 gives 800x480. An unknown name leaves the output untouched. The accepted
// names are spelled out again in the KESTREL_PANEL row, in both its help and its rule, so a new
// panel has to be added there too.
bool HostParsePanelName(const std::string& name, HostPanelKind* kind) {
  if (name == "portrait640")
    *kind = HostPanelKind::kPortrait480x640;
  else if (name == "portrait320")
    *kind = HostPanelKind::kPortrait240x320;
  else if (name == "landscape640")
    *kind = HostPanelKind::kLandscape640x480;
  else if (name == "landscape800")
    *kind = HostPanelKind::kLandscape800x480;
  else if (name == "vga-qvga")
    *kind = HostPanelKind::kVgaReportingQvga;
  else
    return false;
  return true;
}
