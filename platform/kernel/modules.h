// The program's own module and libraries loaded at run time.
#pragma once

#include "platform/kernel/wintypes.h"

// An entry point of a loaded library; cast it to the entry's real type.
using FARPROC = std::intptr_t (*)();

// The path of a module in Windows form. For NULL: the executable's path, or, when the
// environment variable KESTREL_PROGRAM_DIR is set, the executable's name inside that folder (so
// tests can place a program folder anywhere). For a loaded library: the path it was loaded from.
// Returns the length copied without the NUL; a buffer too small gets the path cut and
// terminated, returns `size` and sets ERROR_INSUFFICIENT_BUFFER (as on the desktop platform).
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// The executable's module for NULL; the module of a library already loaded by that name
// (its file name, without regard to ASCII case) otherwise, or NULL.
HMODULE GetModuleHandleW(LPCWSTR name);

// Loads a shared object with dlopen. A bare name (no '\' or '/') is looked up in the program
// folder (the folder of GetModuleFileNameW(NULL)); a path is mapped like a file path. A library
// loaded twice gives the same module with a use count. Failure: NULL with ERROR_MOD_NOT_FOUND.
// Unlike the real platform the system folders are not searched.
HMODULE LoadLibraryW(LPCWSTR name);

// An exported entry by name; NULL with ERROR_PROC_NOT_FOUND when missing. Ordinals are not
// supported. GetProcAddressW is the device's form with a wide name.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
FARPROC GetProcAddressW(HMODULE module, LPCWSTR name);

// Drops one use; the library is unloaded with its last use.
BOOL FreeLibrary(HMODULE module);
