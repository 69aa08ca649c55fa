// The per-thread error code of the kernel calls.
#pragma once

#include "platform/kernel/wintypes.h"

#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_OUTOFMEMORY 14u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_WRITE_PROTECT 19u  // the disk (its file system) is mounted read-only
#define ERROR_WRITE_FAULT 29u
#define ERROR_READ_FAULT 30u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_HANDLE_EOF 38u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_BROKEN_PIPE 109u  // the program reading a pipe has gone
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_DIRECTORY 267u                // a file stands where a folder must be
#define ERROR_DIRECTORY_NOT_SUPPORTED 336u  // a folder stands where a file must be
#define ERROR_BAD_FILE_TYPE 222u            // a device, pipe or socket stands where a file must be
#define ERROR_FILE_TOO_LARGE 223u
#define ERROR_PIPE_NOT_CONNECTED 233u  // no program reads the pipe
#define ERROR_NO_UNICODE_TRANSLATION 1113u
#define ERROR_FILE_INVALID 1006u
#define ERROR_MAPPED_ALIGNMENT 1132u
#define ERROR_NO_SYSTEM_RESOURCES 1450u
#define ERROR_CANT_RESOLVE_FILENAME 1921u  // a chain of symbolic links that never ends

// The error of the calling thread's last failed call. Like the real platform, a successful call
// does not always clear it; read it only right after a call that reported failure.
DWORD GetLastError();
void SetLastError(DWORD error);

// Maps a host errno value to the nearest error code above (ERROR_ACCESS_DENIED for the unknown).
DWORD HostErrorFromErrno(int errno_value);
