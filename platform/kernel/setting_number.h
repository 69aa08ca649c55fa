// The numbers of the KESTREL_* settings, read by one rule for all of them: decimal digits only
// (0x and hex digits where the setting takes them), nothing before or after (no sign, no blank),
// within the setting's range. A setting's range and unit live beside the code that acts on it,
// and the device's check at start reads it through the same description.
#pragma once

#include <cstdint>
#include <string>

struct HostNumberSetting {
  const char* name;  // KESTREL_...
  const char* unit;  // what the number counts ("frames", "milliseconds"); "" for none
  std::uint32_t low;
  std::uint32_t high;
  bool hex;  // 0x-hex is taken too
};

// Reads `text` as a number of `setting`. False, *value untouched, for anything else.
bool HostReadSettingNumber(const HostNumberSetting& setting, const char* text,
                           std::uint32_t* value);

// What the setting takes, as its refusal says it: "a whole number of frames from 1 to 4294967295".
std::string HostSettingNumberRule(const HostNumberSetting& setting);

// The setting's number from the environment: `fallback` when it is unset or empty, and also when
// it cannot be read (the device refuses such a value at start, before anything reads it).
std::uint32_t HostSettingNumberFromEnvironment(const HostNumberSetting& setting,
                                               std::uint32_t fallback);

// A switch among the settings (KESTREL_PLAIN_MIXER=1): 0 or 1.
bool HostReadSettingSwitch(const char* text, bool* on);
inline constexpr char kHostSettingSwitchRule[] = "0 or 1";
// The switch from the environment: off when unset, empty or unreadable.
bool HostSettingSwitchFromEnvironment(const char* name);
