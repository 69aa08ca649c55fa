// How Windows-form paths of the program map to host paths, for the kernel and the other stand-ins.
#pragma once

#include <string>

#include "platform/kernel/wintypes.h"

// The host path of a Windows-form path: the UTF-16 text becomes UTF-8 first (so a Shift-JIS
// trail byte 0x5C, already gone in UTF-16, can never split a name), every '\' becomes '/', a
// leading drive letter "X:" is dropped, a relative path is taken from the current folder, "."
// and ".." are folded, and each component is matched without regard to ASCII case against the
// folder's entries (an exact match wins; among several case variants the lowest in byte order).
// Components that do not exist are kept as given, so the result also names files to be created.
std::string HostPathFromWindows(LPCWSTR path);
std::string HostPathFromWindowsUtf8(const std::string& path);

// The Windows form of a host path: '/' becomes '\' ("/work/main" is "\work\main").
std::u16string HostPathToWindows(const std::string& host_path);

// UTF-16 <-> UTF-8 for paths and names; bad sequences become U+FFFD.
std::string HostUtf16ToUtf8(const std::u16string& text);
std::u16string HostUtf8ToUtf16(const std::string& text);

// True when two host names are equal with ASCII letters compared in either case, as the
// program's names are matched against the folder's entries.
bool HostEqualNoAsciiCase(const std::string& a, const std::string& b);

// Length of a NUL-terminated wide string.
size_t HostWideLength(LPCWSTR text);
