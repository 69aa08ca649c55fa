// The converter's registry routines: the game folder value its installer leaves under the
// current user's key "Software\<base>\<subkey>".
#pragma once

#include <cstddef>

#include "platform/kernel/wintypes.h"

// Sets the base to "Software\<name>\" (it starts as "Software\TOMBOLA\") and notes whether the
// system is NT. Returns the result of GetVersionExA.
BOOL SetRegistryBase(const char* name);
// Opens base + subkey; 0 when the key cannot be opened. Otherwise reads the value into `target`
// (`targetSize` bytes) when it is there and fits, closes the key and returns 1 (also when the
// value is missing or too long, leaving the target unchanged).
int ReadRegistryValue(const char* subkey, const char* valueName, char* target,
                      std::size_t targetSize);
bool RegistryPlatformIsNt();
// The size in bytes (with the NUL) of a text value under base + subkey; 0 when there is none.
DWORD RegistryValueSize(const char* subkey, const char* valueName);
