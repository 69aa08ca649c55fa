/*
 * Reads, writes, measures and loads files named by Shift-JIS paths, converting each path to UTF-16
 * first. Every call opens and closes its own handle, so no file position survives between calls.
 * Failures come back as 0, -1 or null depending on the function. Loading takes the size from a
 * directory search first, then reads exactly that many bytes.
 */
#include "common/file_routines.h"

#include <limits>
#include <string>

#include "common/sjis_string.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr DWORD kOpenFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS;
constexpr int kCreateAlwaysFlag = 1;


bool Seek(HANDLE file, int origin, int32_t offset) {
  if (origin != kFileOriginBegin && origin != kFileOriginCurrent && origin != kFileOriginEnd) {
    return true;  // no seek: the file is read or written from its start
  }
  // INVALID_SET_FILE_POINTER can also be the low half of a valid position, so only the last error
  // tells failure apart; it is cleared first so that an old error is not mistaken for a new one.
  SetLastError(ERROR_SUCCESS);
  const DWORD result = SetFilePointer(file, offset, nullptr, static_cast<DWORD>(origin));
  return !(result == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

HANDLE OpenForReading(const std::u16string& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     kOpenFlags, nullptr);
}

}  // namespace

// Attributes are not checked, so a folder of that name counts as well.
int FileExists(const char* path) {
  const std::u16string wide = SjisToWide(path);
  if (wide.empty()) return 0;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(wide.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  return 1;
}

int32_t FileGetSize(const char* path) {
  const std::u16string wide = SjisToWide(path);
  if (wide.empty()) return -1;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(wide.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return -1;
  FindClose(search);
  // Sizes must fit the signed result: 2147483647 bytes is accepted, 2147483648 returns -1.
  if (data.nFileSizeHigh != 0 ||
      data.nFileSizeLow > static_cast<DWORD>(std::numeric_limits<int32_t>::max())) {
    return -1;
  }
  return static_cast<int32_t>(data.nFileSizeLow);
}

// Returns the bytes actually read, which may be fewer than count near the end of the file. A 0 can
// mean a failure or simply nothing left to read.
uint32_t FileReadPart(const char* path, void* buffer, int origin, int32_t offset, uint32_t count) {
  const std::u16string wide = SjisToWide(path);
  if (wide.empty()) return 0;
  HANDLE file = OpenForReading(wide);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD read = 0;
  if (Seek(file, origin, offset)) ReadFile(file, buffer, count, &read, nullptr);
  CloseHandle(file);
  return read;
}

uint32_t FileWritePart(const char* path, const void* data, int origin, int32_t offset,
                       uint32_t count, int create_always) {
  if (path == nullptr || *path == '\0') return 0;
  // The shared buffer cuts a longer path, and a cut path names another file: refuse it instead.
  const int needed = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (needed <= 0 || needed > kSjisToWideTempUnits) return 0;
  const WCHAR* wide = SjisToWideTemp(path);
  // Only a create_always of exactly 1 empties an existing file. Other values keep its bytes
  // outside the written range, and both ways create a missing file.
  HANDLE file = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                            create_always == kCreateAlwaysFlag ? CREATE_ALWAYS : OPEN_ALWAYS,
                            kOpenFlags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  if (Seek(file, origin, offset)) WriteFile(file, data, count, &written, nullptr);
  CloseHandle(file);
  return written;
}

// The caller owns the block and releases it with LocalFree. The extra bytes after the contents are
// not initialized, so a caller wanting a terminator must write it.
void* FileLoad(const char* path, uint32_t* size, uint32_t extra) {
  const int32_t file_size = FileGetSize(path);
  if (file_size < 0) return nullptr;
  const auto length = static_cast<uint32_t>(file_size);
  // Guards the 32-bit sum: for a 10-byte file, extra may be at most 4294967285.
  if (extra > std::numeric_limits<uint32_t>::max() - length) return nullptr;
  HANDLE file = OpenForReading(SjisToWide(path));
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  void* block = LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(length) + extra);
  if (block == nullptr) {
    CloseHandle(file);
    return nullptr;
  }
  DWORD read = 0;
  const BOOL ok = ReadFile(file, block, length, &read, nullptr);
  CloseHandle(file);
  if (!ok || read != length) {
    // A file that shrank or failed under us would leave stale bytes in the block.
    LocalFree(block);
    return nullptr;
  }
  // Set only on success, and without the extra bytes.
  if (size != nullptr) *size = length;
  return block;
}
