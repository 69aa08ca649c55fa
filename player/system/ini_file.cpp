// Stand-in INI reading: "[section]" lines and "key=value" lines, names in either ASCII case.
#include "player/system/ini_file.h"

#include <cstring>
#include <string>

#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "platform/kernel/kernel.h"

namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The raw value of the key, or false.
bool FindValue(const char* section, const char* key, const char* path, std::string* value) {
  std::uint32_t size = 0;
  auto* data = static_cast<char*>(FileLoad(path, &size, 1));
  if (data == nullptr) return false;
  data[size] = '\0';
  const std::string text(data, size);
  LocalFree(data);
  bool inSection = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      inSection = StrEqualNoCase(line.substr(1, line.size() - 2).c_str(), section) != 0;
      continue;
    }
    const auto equals = line.find('=');
    if (!inSection || equals == std::string::npos) continue;
    if (StrEqualNoCase(Trim(line.substr(0, equals)).c_str(), key) != 0) {
      *value = Trim(line.substr(equals + 1));
      return true;
    }
  }
  return false;
}

}  // namespace

void IniReset() {}

std::int32_t IniReadInt(const char* section, const char* key, std::int32_t defaultValue,
                        const char* path) {
  std::string value;
  if (!FindValue(section, key, path, &value) || value.empty()) return defaultValue;
  std::int32_t number = 0;
  StrToInt(value.c_str(), &number);
  return number;
}

std::uint32_t IniReadString(const char* section, const char* key, const char* defaultValue,
                            char* out, std::uint32_t maxLength, const char* path) {
  std::string value;
  if (!FindValue(section, key, path, &value) || value.empty() || value.size() > maxLength) {
    value = defaultValue != nullptr ? defaultValue : "";
    if (value.size() > maxLength) value.clear();
  }
  std::memcpy(out, value.c_str(), value.size() + 1);
  return static_cast<std::uint32_t>(value.size());
}

std::uint32_t IniWriteString(const char*, const char*, const char*, const char*) { return 1; }

void IniFlush() {}
