// Every KESTREL_* setting of the simulated handheld, in one table: its name, the form of its value
// and what it does (the players' --help prints the table), and the check the device makes at
// start, before it makes any file, through the same routine that reads the value where it acts.
// A value that fails its check stops the start in one line: "kestrel device: NAME=VALUE: must
// be ..." for a value of the wrong form, "...: cannot write the file: CAUSE" for a file that
// cannot be had.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ce/device/panel.h"
#include "platform/kernel/setting_number.h"

struct HostDeviceSetting {
  enum class Group { kDevice, kScriptedRun, kTests };
  const char* name;
  const char* form;  // of the value, as --help shows it: "N", "FILE", "sdl|headless"
  Group group;
  const char* help;
  // What a value (set and not empty) must be, when `accepts` refuses it ("" when any is taken).
  std::string rule;
  bool (*accepts)(const std::string& value);
};

// The table, in the order --help lists it and the start checks it.
const std::vector<HostDeviceSetting>& HostDeviceSettings();
// The settings for --help, grouped, one a line.
std::string HostDeviceSettingsHelp();

// The numbers among the device's own settings (the others are declared where they act).
inline constexpr HostNumberSetting kHostScaleSetting{"KESTREL_SCALE", "", 1, 8, false};
inline constexpr HostNumberSetting kHostFramesSetting{"KESTREL_FRAMES", "frames", 1, 0xFFFFFFFFu,
                                                      false};
inline constexpr HostNumberSetting kHostGxFailEverySetting{"KESTREL_GX_FAIL_EVERY", "", 0,
                                                           0xFFFFFFFFu, false};
// Tests: real time the start is held up before the device clock is set, as on a loaded machine.
inline constexpr HostNumberSetting kHostStartDelaySetting{"KESTREL_START_DELAY_MS", "milliseconds",
                                                          0, 60000, false};

// KESTREL_DEVICE and KESTREL_PANEL. False, nothing changed, for a name they do not take.
bool HostParseBackendName(const std::string& text, bool* headless);
bool HostParsePanelName(const std::string& text, HostPanelKind* kind);
