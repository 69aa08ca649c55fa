#include "common/file_error_text.h"

#include "common/sjis_string.h"
#include "platform/kernel/error_text.h"
#include "platform/kernel/files.h"

// The words live with the error codes in the platform, whose own reports (a screenshot that
// cannot be written) need them too.
std::string DescribeFileError(std::uint32_t error) { return HostDescribeError(error); }

std::string DescribeUnreadableFile(const char* path, std::uint32_t error) {
  // The open refuses what is no plain file as if it were missing: what stands there is the
  // cause, and the host's look at the path for a write names it.
  if (path != nullptr && HostWriteTargetW(SjisToWideTemp(path), nullptr, 0) == 0) {
    const DWORD there = GetLastError();
    if (there == ERROR_DIRECTORY_NOT_SUPPORTED || there == ERROR_BAD_FILE_TYPE ||
        there == ERROR_CANT_RESOLVE_FILENAME) {
      return DescribeFileError(there);
    }
  }
  if (error == ERROR_SUCCESS) return "it changed while it was read";
  return DescribeFileError(error);
}
