#include "player/system/ini_file.h"

#include <cstring>
#include <string>

#include "common/file_error_text.h"
#include "common/file_keep_copy.h"
#include "common/file_replace.h"
#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "platform/ce/coredll_system.h"
#include "platform/kernel/kernel.h"
#include "player/system/ini_lines.h"

namespace {

// The one cached file: its lines, the path as the caller gave it (NULL when nothing is cached),
// its size when it was loaded, and whether the file is to be left alone (it exists but could not
// be read: the defaults of this run must not take its place).
struct IniCache {
  IniLine* head;
  char* path;
  std::uint32_t loadedSize;
  bool keepFile;
};
IniCache g_cache = {nullptr, nullptr, 0, false};

// What was last said about a file on standard error, so that a file loaded again (another path
// was read in between) or flushed again is named once a run.
struct IniReports {
  std::string unreadable;
  std::string unwritable;
};
IniReports g_reports;

void Report(std::string* said, const char* path, const std::string& line) {
  if (StrEqualNoCase(said->c_str(), path) != 0) return;
  *said = path;
  OutputDebugStringW(SjisToWideTemp(line.c_str()));
}

void FreeCache() {
  IniFreeLines(&g_cache.head);
  if (g_cache.path != nullptr) LocalFree(g_cache.path);
  g_cache.path = nullptr;
  g_cache.loadedSize = 0;
  g_cache.keepFile = false;
}

// What is wrong with a settings file that was read but is no text (a NUL byte: zeros where a
// disk lost its data) or could not be taken apart; "" when nothing is.
std::string Damage(const char* data, std::uint32_t size, const IniLine* head) {
  if (const void* nul = std::memchr(data, '\0', size)) {
    const auto at = static_cast<std::uint32_t>(static_cast<const char*>(nul) - data);
    return "byte " + std::to_string(at) + " of its " + std::to_string(size) +
           " is a NUL, which no settings text holds";
  }
  if (size != 0 && head == nullptr) return "it could not be taken apart into settings lines";
  return {};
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
  const DWORD readError = GetLastError();
  if (data == nullptr) {
    // A missing file reads as an empty one. One that is there but cannot be read holds the
    // user's settings all the same: the run plays with the defaults and never writes over it.
    if (GetFileAttributesW(SjisToWideTemp(path)) != INVALID_FILE_ATTRIBUTES) {
      g_cache.keepFile = true;
      Report(&g_reports.unreadable, path,
             std::string(path) + " cannot be read (" + DescribeUnreadableFile(path, readError) +
                 "): playing with the default settings, the file is left as it is");
    }
    return true;
  }
  g_cache.head = IniParseLines(data, size);
  g_cache.loadedSize = size;
  const std::string damage = Damage(data, size, g_cache.head);
  if (!damage.empty()) {
    // Read but not understood: kept whole beside it for whoever wants to look, as a damaged
    // system.dat is, under a name of its own (an earlier damage's copy is never written over);
    // the run's settings then replace it at the end. With no copy kept it is the only one there
    // is, and it is left alone as an unreadable one is.
    IniFreeLines(&g_cache.head);
    const std::string damaged = std::string(path) + kIniDamagedSuffix;
    const std::string kept = FileKeepCopy(damaged.c_str(), data, size, path);
    g_cache.keepFile = kept.empty();
    Report(&g_reports.unreadable, path,
           std::string(path) + " is damaged (" + damage + "): playing with the default settings" +
               (!kept.empty()
                    ? ", the damaged file is kept as " + kept
                    : "; no copy could be kept as " + damaged + " (" +
                          DescribeFileError(GetLastError()) + "), so the file is left as it is"));
  }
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

std::string IniReadWholeString(const char* section, const char* key, const char* path) {
  if (!Load(path)) return {};
  return IniGetWholeString(g_cache.head, section, key);
}

std::uint32_t IniWriteString(const char* section, const char* key, const char* value,
                             const char* path) {
  if (!Load(path)) return 0;
  return IniSetString(&g_cache.head, section, key, value);
}

std::uint32_t IniFlush() {
  std::uint32_t result = 1;
  if (g_cache.head != nullptr && g_cache.path != nullptr && !g_cache.keepFile) {
    std::uint32_t size = 0;
    char* block = IniJoinLines(g_cache.head, &size);
    std::string cause = "no memory to build it";
    result = 0;
    if (block != nullptr) {
      FileReplaceFailure failure = FileReplaceFailure::kNone;
      result = FileReplace(g_cache.path, block, size, &failure);
      cause = FileReplaceCause(failure, GetLastError());
      LocalFree(block);
    }
    if (result == 0) {
      Report(&g_reports.unwritable, g_cache.path,
             std::string(g_cache.path) + " could not be written: " + cause);
    }
  }
  FreeCache();
  return result;
}
