// The desktop kernel as the converter calls it: the shared kernel services
// (platform/kernel/kernel.h) plus the ANSI forms of the file, module and version calls. ANSI text
// is Shift-JIS (code page 932), converted to UTF-16 on the way in and back on the way out.
#pragma once

#include "platform/kernel/kernel.h"

#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
#define VER_PLATFORM_WIN32_NT 2u

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags_and_attributes, HANDLE template_file);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL DeleteFileA(LPCSTR path);
BOOL MoveFileExA(LPCSTR existing, LPCSTR new_path, DWORD flags);
// As GetFileAttributesW, plus FILE_ATTRIBUTE_REPARSE_POINT when the last component is a symbolic
// link (the link itself is described, not what it points to).
DWORD GetFileAttributesA(LPCSTR path);
// As FindFirstFileW/FindNextFileW with Shift-JIS names; entries that are symbolic links carry
// FILE_ATTRIBUTE_REPARSE_POINT (and FILE_ATTRIBUTE_DIRECTORY when they point to a folder), so a
// walk can refuse to follow them. Names that Shift-JIS cannot hold come out with '?'.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data);
DWORD GetCurrentDirectoryA(DWORD buffer_length, LPSTR buffer);
// A bare name is looked up in the program folder (see LoadLibraryW).
HMODULE LoadLibraryA(LPCSTR name);
// Platform id VER_PLATFORM_WIN32_NT, version 5.1.
BOOL GetVersionExA(OSVERSIONINFOA* info);
