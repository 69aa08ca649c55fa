// The INI engine behind kestrel.cfg. (Stand-in: reads values straight from the file and keeps no
// cache; writing comes later with the real engine.)
#pragma once

#include <cstdint>

void IniReset();
// The key's value as a number, or `defaultValue`.
std::int32_t IniReadInt(const char* section, const char* key, std::int32_t defaultValue,
                        const char* path);
// The key's value text into `out` (room for maxLength + 1 bytes), or `defaultValue` when the
// key is missing, empty or longer than maxLength; returns the length placed in `out`.
std::uint32_t IniReadString(const char* section, const char* key, const char* defaultValue,
                            char* out, std::uint32_t maxLength, const char* path);
std::uint32_t IniWriteString(const char* section, const char* key, const char* value,
                             const char* path);
void IniFlush();
