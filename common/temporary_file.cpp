#include "common/temporary_file.h"

#include "platform/kernel/kernel.h"

namespace {

// The error of a temporary file that could not be made, saying what stands in its place when it
// is no plain file (a folder, a FIFO): the open or the delete itself only refuses.
DWORD WhatStandsThere(const std::u16string& name, DWORD error) {
  // A link there (put back since the delete) is not looked through: what it leads to is not ours.
  if (error == ERROR_FILE_EXISTS) return error;
  if (HostWriteTargetW(name.c_str(), nullptr, 0) == 0) {
    const DWORD there = GetLastError();
    if (there == ERROR_DIRECTORY_NOT_SUPPORTED || there == ERROR_BAD_FILE_TYPE) return there;
  }
  return error;
}

}  // namespace

HANDLE CreateTemporaryFile(const std::u16string& name) {
  // One delete of what stands there, and one more try: a name taken again at once is someone's
  // doing, not a leftover, and is not fought over.
  for (int tries = 0;; ++tries) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS && tries == 0) {
      if (DeleteFileW(name.c_str()) != FALSE) continue;
      error = GetLastError();
    }
    SetLastError(WhatStandsThere(name, error));
    return INVALID_HANDLE_VALUE;
  }
}

TemporaryWriteStep WriteWholeTemporary(HANDLE file, const void* data, DWORD count) {
  DWORD written = 0;
  const bool wrote = WriteFile(file, data, count, &written, nullptr) != FALSE && written == count;
  const bool flushed = wrote && FlushFileBuffers(file) != FALSE;
  const DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  if (!wrote) return TemporaryWriteStep::kWriteFailed;
  return flushed ? TemporaryWriteStep::kOnDisk : TemporaryWriteStep::kFlushFailed;
}
