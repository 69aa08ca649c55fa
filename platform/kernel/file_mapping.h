// Mapping files into memory (the sound streams read their files this way).
#pragma once

#include "platform/kernel/files.h"
#include "platform/kernel/wintypes.h"

#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_WRITECOPY 0x08u

#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

// The device's way of opening a file that will be mapped; same arguments and results as
// CreateFileW. On the device the mapping takes over the file handle; here the two are
// independent and both must be closed (closing both in either order is right on both).
HANDLE CreateFileForMappingW(LPCWSTR path, DWORD access, DWORD share_mode,
                             LPSECURITY_ATTRIBUTES security, DWORD disposition,
                             DWORD flags_and_attributes, HANDLE template_file);

// A mapping object of a file, `maximum` bytes long (0 and 0: the file's size). An empty file
// with size 0 cannot be mapped: NULL with ERROR_FILE_INVALID. A larger maximum than the file
// grows the file when the protection is PAGE_READWRITE and fails otherwise. With
// INVALID_HANDLE_VALUE as file the mapping is anonymous memory of `maximum` bytes.
// The name is ignored (no sharing between processes). Failure gives NULL, not
// INVALID_HANDLE_VALUE, as on the real platform.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protection,
                          DWORD maximum_high, DWORD maximum_low, LPCWSTR name);

// Maps `bytes` bytes (0: to the end) from the offset. Unlike the real platform the offset need
// not be a multiple of the allocation granularity. A range beyond the mapping fails
// (ERROR_INVALID_PARAMETER). FILE_MAP_WRITE needs a PAGE_READWRITE mapping; FILE_MAP_COPY gives
// private pages. The view stays valid after the mapping and file handles are closed.
// The view shows the file as it is when a page is first touched, so a file that changes while it
// is mapped shows its new bytes. When it shrinks (another program truncates it, or copies a new
// file over it in place), a page that then lies past its end reads as zeros instead of raising
// a fault, from then on even if the file grows again; a write to such a page no longer reaches
// the file. HostViewCutShort tells whether that happened. Reading a view while another thread
// unmaps it is still wrong.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low,
                     SIZE_T bytes);

// Unmaps a view by the address MapViewOfFile returned; any other address gives FALSE.
BOOL UnmapViewOfFile(LPCVOID address);

// Host only (a device's mapping cannot outlive its file's end this way): TRUE when a page of the
// view at `address` (as MapViewOfFile returned it) lay past the end of its file when it was read
// and reads as zeros; FALSE for an intact view or any other address.
BOOL HostViewCutShort(LPCVOID address);
