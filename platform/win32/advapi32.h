// The registry, as the converter calls it. Only the current user's keys exist; they live in one
// text file, $XDG_CONFIG_HOME/kestrel/registry (default ~/.config/kestrel/registry), so a game
// installer, the demo script or a test can write the game folder value there:
//
//   [HKEY_CURRENT_USER\Software\ORRERY\STARDISC]
//   DataDir=/games/Starwell
//
// Key paths compare without regard to ASCII case. Values are strings (REG_SZ), kept as UTF-8 in
// the file and handed to the program as Shift-JIS. The file is read at every open (so changes by
// another process are seen) and written through a temporary file that is renamed.
#pragma once

#include "platform/kernel/last_error.h"
#include "platform/kernel/wintypes.h"

struct HostRegistryKey;
using HKEY = HostRegistryKey*;
using REGSAM = DWORD;
using LSTATUS = LONG;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_OPTION_NON_VOLATILE 0u
#define REG_ERROR_FILE_NOT_FOUND 2L
#define REG_ERROR_MORE_DATA 234L
#define REG_ERROR_INVALID_PARAMETER 87L
#define REG_ERROR_WRITE_FAULT 29L

// Opens an existing key below HKEY_CURRENT_USER ("Software\ORRERY\STARDISC").
LSTATUS RegOpenKeyExA(HKEY parent, LPCSTR subkey, DWORD options, REGSAM access, HKEY* result);
// Opens or creates a key.
LSTATUS RegCreateKeyExA(HKEY parent, LPCSTR subkey, DWORD reserved, LPSTR key_class, DWORD options,
                        REGSAM access, void* security, HKEY* result, DWORD* disposition);
// Reads a value: with `data` NULL only its type and size (including the NUL) are reported; a
// buffer too small gives REG_ERROR_MORE_DATA and the size needed.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size);
// Writes a string value (REG_SZ only) and saves the file.
LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);
LSTATUS RegCloseKey(HKEY key);

// Where the registry file lives (for tests and scripts).
const char* HostRegistryFilePath();
