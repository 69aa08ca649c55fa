#include "player/system/ini_file.h"

#include <cstring>

#include "common/file_replace.h"
#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "platform/kernel/kernel.h"
#include "player/system/ini_lines.h"

namespace {

// The one cached file: its lines, the path as the caller gave it (NULL when nothing is cached)
// and its size when it was loaded.
struct IniCache {
  IniLine* head;
  char* path;
  std::uint32_t loadedSize;
};
IniCache g_cache = {nullptr, nullptr, 0};

void FreeCache() {
  IniFreeLines(&g_cache.head);
  if (g_cache.path != nullptr) LocalFree(g_cache.path);
  g_cache.path = nullptr;
  g_cache.loadedSize = 0;
}

// Makes `path` the cached file; false when no path can be cached (no path, no memory).
bool Load(const char* path) {
  if (path == nullptr) return false;
  if (g_cache.path != nullptr && StrEqualNoCase(g_cache.path, path) != 0) return true;
  FreeCache();
  const std::size_t length = std::strlen(path);
  g_cache.path = static_cast<char*>(LocalAlloc(LMEM_FIXED, length + 1));
  if (g_cache.path == nullptr) return false;
  std::memcpy(g_cache.path, path, length + 1);
  std::uint32_t size = 0;
  auto* data = static_cast<char*>(FileLoad(path, &size, 0));
  if (data == nullptr) return true;  // a missing or unreadable file reads as an empty one
  g_cache.head = IniParseLines(data, size);
  g_cache.loadedSize = size;
  LocalFree(data);
  return true;
}

}  // namespace

void IniReset() { FreeCache(); }

std::int32_t IniReadInt(const char* section, const char* key, std::int32_t defaultValue,
                        const char* path) {
  if (!Load(path)) return defaultValue;
  return IniGetInt(g_cache.head, section, key, defaultValue);
}

std::uint32_t IniReadString(const char* section, const char* key, const char* defaultValue,
                            char* out, std::uint32_t maxLength, const char* path) {
  if (!Load(path)) {
    // Nothing to read: the default alone (or nothing, when it does not fit).
    return IniGetString(nullptr, section, key, defaultValue, out, maxLength);
  }
  return IniGetString(g_cache.head, section, key, defaultValue, out, maxLength);
}

std::uint32_t IniWriteString(const char* section, const char* key, const char* value,
                             const char* path) {
  if (!Load(path)) return 0;
  return IniSetString(&g_cache.head, section, key, value);
}

std::uint32_t IniFlush() {
  std::uint32_t result = 1;
  if (g_cache.head != nullptr && g_cache.path != nullptr) {
    std::uint32_t size = 0;
    char* block = IniJoinLines(g_cache.head, &size);
    result = block != nullptr && FileReplace(g_cache.path, block, size, nullptr) != 0 ? 1 : 0;
    if (block != nullptr) LocalFree(block);
  }
  FreeCache();
  return result;
}
