/*
 * Keeps one error code per thread and translates errno values into such codes. The translation
 * only returns its result: a caller must hand it to SetLastError before GetLastError can report
 * it.
 */
#include "platform/kernel/last_error.h"

#include <cerrno>

namespace {
// Thread-local, so a failure on one thread cannot overwrite the code another is about to read.
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_last_error; }

void SetLastError(DWORD error) { t_last_error = error; }

DWORD HostErrorFromErrno(int errno_value) {
  switch (errno_value) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_DIRECTORY;
    case EISDIR:
      return ERROR_DIRECTORY_NOT_SUPPORTED;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    // The process's own limit and the system-wide one give the same code.
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EFBIG:  // past the process's file-size limit (or the file system's largest file)
      return ERROR_FILE_TOO_LARGE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case EIO:
      return ERROR_READ_FAULT;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    // EACCES and EPERM have no case of their own and end here too.
    default:
      return ERROR_ACCESS_DENIED;
  }
}
