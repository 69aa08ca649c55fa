/*
 * Looks up text values below one key of the current user, whose base path is state shared by the
 * whole program. SetRegistryBase replaces that base, so it must run before lookups meant for
 * another name. Both lookups open the key through OpenBaseKey and close it before returning;
 * RegistryValueSize gives the byte count that a target for ReadRegistryValue must hold.
 */
#include "converter/conv_registry.h"

#include <cstring>

#include "common/format_string.h"
#include "platform/win32/advapi32.h"
#include "platform/win32/kernel32.h"

namespace {
// Ends in a backslash because OpenBaseKey appends the subkey without a separator: "X" gives
// "Software\TOMBOLA\X".
char g_registryBase[256] = "Software\\TOMBOLA\\";
bool g_platformIsNt = false;
}  // namespace

BOOL SetRegistryBase(const char* name) {
  FormatString(g_registryBase, "Software\\%s\\", name);
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  const BOOL ok = GetVersionExA(&info);
  g_platformIsNt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
  return ok;
}

bool RegistryPlatformIsNt() { return g_platformIsNt; }

namespace {
// The current user's key base + subkey for reading, or NULL.
HKEY OpenBaseKey(const char* subkey) {
  char path[512];
  FormatString(path, "%s%s", g_registryBase, subkey);
  HKEY key = nullptr;
  return RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) == ERROR_SUCCESS ? key
                                                                                    : nullptr;
}
}  // namespace

int ReadRegistryValue(const char* subkey, const char* valueName, char* target,
                      std::size_t targetSize) {
  HKEY key = OpenBaseKey(subkey);
  if (key == nullptr) return 0;
  DWORD type = REG_NONE;
  DWORD size = 0;
  // Without a buffer this query yields only type and size, so the target is not touched until both
  // are accepted.
  if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      size <= targetSize && type == REG_SZ) {
    RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(target), &size);
    // REG_SZ data can be stored without a NUL; if it fills the target exactly, its last byte gives
    // way to one.
    target[targetSize - 1] = '\0';
  }
  RegCloseKey(key);
  return 1;
}

DWORD RegistryValueSize(const char* subkey, const char* valueName) {
  HKEY key = OpenBaseKey(subkey);
  if (key == nullptr) return 0;
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    // A value of another type has set the size too, so it is cleared.
    size = 0;
  }
  RegCloseKey(key);
  return size;
}
