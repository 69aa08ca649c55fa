// Files, folders and searches. Paths arrive in Windows form (UTF-16, '\' separators, an optional
// drive letter) and are mapped to host paths by path_mapping.h: every component is matched
// without regard to ASCII case against what exists, so a game folder copied from Windows works.
#pragma once

#include <string>

#include "platform/kernel/kernel_object.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/wintypes.h"

#define MAX_PATH 260

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_DEVICE 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Only synchronous I/O exists here; every call that takes one wants NULL.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// Opens or creates a file. Access is GENERIC_READ and/or GENERIC_WRITE; the dispositions behave
// as on the real platform (CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed and leave
// ERROR_ALREADY_EXISTS). Differences: share modes, security and the template are ignored (two
// handles may write one file); a folder cannot be opened (ERROR_ACCESS_DENIED); writing to a
// file without write permission fails with ERROR_ACCESS_DENIED even for a privileged user, so
// that the read-only attribute acts as it does on the device; CREATE_NEW never follows a symbolic
// link: any link at the name, also one that leads nowhere, gives ERROR_FILE_EXISTS. Failure:
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND (last component missing) or ERROR_PATH_NOT_FOUND
// (a folder missing).
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags_and_attributes, HANDLE template_file);

// Reads up to `count` bytes at the file pointer. Reaching the end is no error: TRUE with fewer
// bytes (0 at the end). A handle without read access gives FALSE (ERROR_ACCESS_DENIED).
// `overlapped` must be NULL.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, DWORD* bytes_read, LPOVERLAPPED overlapped);

// Writes `count` bytes at the file pointer (all of them unless the disk is full, which gives
// FALSE with ERROR_DISK_FULL and the part written in `bytes_written`).
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD count, DWORD* bytes_written,
               LPOVERLAPPED overlapped);

// Moves the file pointer. Without `distance_high` the distance is a signed 32-bit value; with it
// the two form a signed 64-bit distance and the high half of the result is stored back. Returns
// the low half of the new position; a position before the start gives INVALID_SET_FILE_POINTER
// with ERROR_NEGATIVE_SEEK and leaves the pointer where it was. Beyond the end is allowed.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);

// Cuts or extends the file at the file pointer.
BOOL SetEndOfFile(HANDLE file);

// The size; the high half goes to `size_high` when given. INVALID_FILE_SIZE on a bad handle.
DWORD GetFileSize(HANDLE file, DWORD* size_high);

// Forces the data to the disk (fsync).
BOOL FlushFileBuffers(HANDLE file);

// Deletes a file. A folder or a read-only file gives FALSE with ERROR_ACCESS_DENIED (the host
// would allow the latter; the device does not); a device, FIFO or socket gives FALSE with
// ERROR_BAD_FILE_TYPE and stays. A symbolic link is deleted itself, also one that leads nowhere,
// and what it leads to is never touched.
BOOL DeleteFileW(LPCWSTR path);

// Renames or moves a file or folder. Fails with ERROR_ALREADY_EXISTS when the destination exists
// (also a link that leads nowhere), as on the real platform. The rename is atomic on one host file
// system, and a file moved never takes the place of anything that appears at the destination
// meanwhile (where the host's file system cannot promise that, the check just before the rename
// is all there is).
BOOL MoveFileW(LPCWSTR existing, LPCWSTR new_path);

// As MoveFileW; MOVEFILE_REPLACE_EXISTING atomically replaces an existing destination file (the
// way to write a file through a temporary copy). MOVEFILE_COPY_ALLOWED is accepted and ignored.
// Host differences, so that a file written anew is the same file to the host's users:
// - The file that replaces a plain file (or the file a link there leads to) first takes its
//   permission bits, and its owner and group where the process may set them (root any owner, a
//   user a group of his own); what cannot be set stays the process's.
// - Only a plain file or a link is replaced: a device, FIFO or socket at the destination gives
//   ERROR_BAD_FILE_TYPE, a folder ERROR_DIRECTORY_NOT_SUPPORTED. A file is put in place by an
//   exchanging rename, and what came back is looked at: anything but a plain file or a link (put
//   there after the check) is exchanged back and left as it was (ERROR_BAD_FILE_TYPE,
//   ERROR_DIRECTORY_NOT_SUPPORTED); into an empty place it moves only while that stays empty.
//   On a file system without exchanging renames (renameat2's flags) the check just before a
//   plain rename is all there is: what is put there in between is replaced.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR new_path, DWORD flags);

// Host only: gives the plain file `file` the permission bits of the file `like` (or of the file
// a link there leads to), and its owner and group where the process may set them, as a file that
// MoveFileExW puts in another's place takes them. FALSE when `like` cannot be reached.
BOOL HostTakeAccessW(LPCWSTR file, LPCWSTR like);

// Tests only: `hook` (nullptr: none) is called with the host path of the destination after
// MoveFileExW has looked at what stands there and before it renames, so that a test can put
// something there in that window. HostTestRenameWithoutFlags(true) renames as on a file system
// without exchanging renames.
void HostTestBeforeRename(void (*hook)(const char* host_destination));
void HostTestRenameWithoutFlags(bool on);

// Copies a file's contents (not its attributes). With `fail_if_exists` an existing destination
// gives ERROR_FILE_EXISTS. The destination is written to a temporary file first and renamed, so
// a failed copy never leaves half a file. A device, FIFO or socket at the destination is never
// replaced (ERROR_BAD_FILE_TYPE).
BOOL CopyFileW(LPCWSTR existing, LPCWSTR new_path, BOOL fail_if_exists);

// Creates one folder (its parent must exist: else ERROR_PATH_NOT_FOUND); an existing one gives
// ERROR_ALREADY_EXISTS. `security` is ignored.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);

// Removes an empty folder (ERROR_DIR_NOT_EMPTY otherwise).
BOOL RemoveDirectoryW(LPCWSTR path);

// FILE_ATTRIBUTE_DIRECTORY for folders, FILE_ATTRIBUTE_READONLY for files without write
// permission, FILE_ATTRIBUTE_NORMAL for a plain file; INVALID_FILE_ATTRIBUTES when missing.
// Hidden, system and archive bits are not kept by the host and never reported.
DWORD GetFileAttributesW(LPCWSTR path);

// Only FILE_ATTRIBUTE_READONLY has an effect (it removes or restores the write permission);
// the other bits are accepted and dropped. FALSE when the path does not exist.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);

// Searches a folder. The last component may hold '*' and '?' (matched without regard to ASCII
// case; "*.*" matches every name, as on the real platform); without them it finds that one entry.
// Entries come in byte order of their names; "." and ".." are never listed (the device does not
// list them; desktop code that skips them still works). A name that is not valid UTF-8 on the
// host has its bad bytes replaced with U+FFFD. Failure: INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND (nothing matches) or ERROR_PATH_NOT_FOUND (no such folder).
// A link that leads nowhere (its target missing, or a loop) is not there, as on the device,
// which has no links (a link to a card not inserted is a missing file) — unless the desktop's
// listing is on (HostListLinksLeadingNowhere). An entry's attributes are
// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_DEVICE (size 0) for a FIFO, socket or
// device node (or a link to one), else those of GetFileAttributesW.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);

// Turns the desktop's listing on or off for the whole process (off at start): the desktop lists
// a link that leads nowhere as an entry of its folder, an empty file that cannot be opened, so a
// program that walks a folder learns of it. The desktop program turns it on before it runs.
void HostListLinksLeadingNowhere(bool on);
bool HostListsLinksLeadingNowhere();

// The next entry; FALSE with ERROR_NO_MORE_FILES after the last one.
BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data);

// Ends a search; FALSE with ERROR_INVALID_HANDLE for anything but a live search handle.
BOOL FindClose(HANDLE search);

// The process's current folder in Windows form ("\work\main"). Returns the length without the
// NUL, or, when the buffer is too small, the size needed including the NUL (nothing written).
DWORD GetCurrentDirectoryW(DWORD buffer_length, LPWSTR buffer);

// Changes the process's current folder (the device has none; the desktop converter uses it).
BOOL SetCurrentDirectoryW(LPCWSTR path);

// Host only (the device has no symbolic links): where a file replaced at `path` through a
// temporary file and a rename must be written so that a symbolic link kept at `path` stays a
// link and the file it leads to changes. A link, or a chain of them, gives the Windows form of
// the path it finally names (its folder without links); any other path comes back as given. A
// link that leads nowhere gives where it points when that folder exists. Returns the length
// without the NUL, or, when the buffer is too small, the size needed including the NUL (nothing
// written); 0 with ERROR_PATH_NOT_FOUND when a link leads into a missing folder,
// ERROR_CANT_RESOLVE_FILENAME through too many links, and, since only a plain file or nothing
// may be replaced, ERROR_DIRECTORY_NOT_SUPPORTED when the path (or where its links lead) is a
// folder and ERROR_BAD_FILE_TYPE when it is a device, FIFO or socket.
DWORD HostWriteTargetW(LPCWSTR path, LPWSTR buffer, DWORD buffer_length);

// The error code of a host call on `host_path` that failed with `errno_value`: as
// HostErrorFromErrno, but a missing path says whether the file, a folder above it, or a file
// standing where such a folder must be is what is missing. For tools that call the host directly.
DWORD HostPathErrorFromErrno(const std::string& host_path, int errno_value);
