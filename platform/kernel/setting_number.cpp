/*
 * Reads numeric and on/off settings strictly, from given text or from the environment. The text
 * readers report failure and leave the output untouched; the environment readers rely on that,
 * setting the default first and ignoring the result.
 */
#include "platform/kernel/setting_number.h"

#include <cerrno>
#include <cstdlib>

namespace {

bool IsDigit(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

}  // namespace

bool HostReadSettingNumber(const HostNumberSetting& setting, const char* text,
                           std::uint32_t* value) {
  if (text == nullptr) return false;
  // The prefix counts only where the setting allows hex; otherwise the 'x' fails the digit check.
  // A lone "0x" leaves no digits and is refused.
  const bool hex = setting.hex && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = hex ? text + 2 : text;
  // strtoull alone would take leading blanks, a sign and (base 0) an octal 0 prefix.
  if (*digits == '\0') return false;
  for (const char* at = digits; *at != '\0'; ++at) {
    if (!IsDigit(*at, hex)) return false;
  }
  // strtoull reports overflow only through errno and never clears it, so an old ERANGE would
  // refuse a good number.
  errno = 0;
  const unsigned long long number = std::strtoull(digits, nullptr, hex ? 16 : 10);
  // The range is checked at full width before narrowing: 4294967296 exceeds any 32-bit `high` and
  // is refused instead of wrapping to 0.
  if (errno == ERANGE || number < setting.low || number > setting.high) return false;
  *value = static_cast<std::uint32_t>(number);
  return true;
}

std::string HostSettingNumberRule(const HostNumberSetting& setting) {
  std::string rule = "a whole number";
  if (*setting.unit != '\0') rule += std::string(" of ") + setting.unit;
  rule += " from " + std::to_string(setting.low) + " to " + std::to_string(setting.high);
  if (setting.hex) rule += ", decimal or 0x-hex";
  return rule;
}

std::uint32_t HostSettingNumberFromEnvironment(const HostNumberSetting& setting,
                                               std::uint32_t fallback) {
  std::uint32_t value = fallback;
  const char* text = std::getenv(setting.name);
  if (text != nullptr) HostReadSettingNumber(setting, text, &value);
  return value;
}

bool HostReadSettingSwitch(const char* text, bool* on) {
  // The tests run left to right, so text[1] is read only once text[0] is known not to be the
  // terminator.
  if (text == nullptr || (text[0] != '0' && text[0] != '1') || text[1] != '\0') return false;
  *on = text[0] == '1';
  return true;
}

bool HostSettingSwitchFromEnvironment(const char* name) {
  bool on = false;
  HostReadSettingSwitch(std::getenv(name), &on);
  return on;
}
