/*
 * Writes the data to a temporary file, then tries to move it to the plain name and to numbered
 * names in turn. A taken name leads to the next one, while another error ends the attempt.
 * Failures after the temporary file is written to go through one helper that deletes it.
 */
#include "common/file_keep_copy.h"

#include <string>

#include "common/file_replace.h"
#include "common/sjis_string.h"
#include "common/temporary_file.h"
#include "platform/kernel/kernel.h"

namespace {

// Whether a move refused with `error` found the name taken: then the next name is tried.
bool NameTaken(DWORD error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
         error == ERROR_BAD_FILE_TYPE || error == ERROR_DIRECTORY_NOT_SUPPORTED;
}

// The error is saved around the deletion, which could otherwise replace the cause the caller
// reads.
std::string Failed(const std::u16string& temporary) {
  const DWORD error = GetLastError();
  DeleteFileW(temporary.c_str());
  SetLastError(error);
  return {};
}

}  // namespace

std::string FileKeepCopy(const char* path, const void* data, std::uint32_t count,
                         const char* like) {
  if (path == nullptr || path[0] == '\0' || (data == nullptr && count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  const std::string base = path;
  const std::u16string wide = SjisToWide(base);
  if (wide.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  const std::u16string temporary =
      wide + std::u16string(kFileReplaceSuffix, kFileReplaceSuffix + sizeof kFileReplaceSuffix - 1);
  HANDLE file = CreateTemporaryFile(temporary);
  if (file == INVALID_HANDLE_VALUE) return {};
  if (WriteWholeTemporary(file, data, count) != TemporaryWriteStep::kOnDisk) {
    return Failed(temporary);
  }
  // Done before the move, so the copy never stands under its final name with wider access than the
  // original.
  if (like != nullptr) HostTakeAccessW(temporary.c_str(), SjisToWide(like).c_str());
  for (std::uint32_t n = 0; n < kMostKeptCopies; ++n) {
    const std::string name = n == 0 ? base : base + "." + std::to_string(n);
    if (MoveFileW(temporary.c_str(), SjisToWide(name).c_str()) != FALSE) return name;
    if (!NameTaken(GetLastError())) return Failed(temporary);
  }
  // Reached only when all names, up to suffix .999, were taken.
  SetLastError(ERROR_ALREADY_EXISTS);
  return Failed(temporary);
}
