#include "common/file_replace.h"

#include <string>

#include "common/file_error_text.h"
#include "common/sjis_string.h"
#include "common/temporary_file.h"
#include "platform/kernel/kernel.h"

namespace {

// Where the file is written: through a symbolic link kept in its place (progress on another
// disk), to the file it leads to, so that the link stays and the temporary file lies beside the
// file it replaces, on the same disk. Empty, with the last error saying why, when there is no
// place to write: a link into a missing folder or without end, or no plain file there.
std::u16string WriteTarget(const std::u16string& path) {
  const DWORD needed = HostWriteTargetW(path.c_str(), nullptr, 0);
  if (needed == 0) return {};
  std::u16string target(needed, u'\0');
  const DWORD length = HostWriteTargetW(path.c_str(), target.data(), needed);
  if (length == 0 || length >= needed) return {};
  target.resize(length);
  return target;
}

std::uint32_t Fail(FileReplaceFailure reason, FileReplaceFailure* failure) {
  if (failure != nullptr) *failure = reason;
  return 0;
}

// The temporary name beside `file`.
std::u16string TemporaryOf(const std::u16string& file) {
  return file +
         std::u16string(kFileReplaceSuffix, kFileReplaceSuffix + sizeof kFileReplaceSuffix - 1);
}

// Removes the temporary file after a failed step without losing that step's error.
void DropTemporary(const std::u16string& temporary) {
  const DWORD error = GetLastError();
  DeleteFileW(temporary.c_str());
  SetLastError(error);
}

// Whether `error`, from creating a file, says that its folder cannot be reached: a folder
// missing, a file in a folder's place, a chain of links without end.
bool FolderUnreachable(DWORD error) {
  return error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY ||
         error == ERROR_CANT_RESOLVE_FILENAME;
}

}  // namespace

std::uint32_t FileReplace(const char* path, const void* data, std::uint32_t count,
                          FileReplaceFailure* failure) {
  if (failure != nullptr) *failure = FileReplaceFailure::kNone;
  if (path == nullptr || path[0] == '\0' || (data == nullptr && count != 0)) {
    return Fail(FileReplaceFailure::kBadPath, failure);
  }
  const std::u16string asked = SjisToWide(path);
  if (asked.empty()) return Fail(FileReplaceFailure::kBadPath, failure);
  const std::u16string target = WriteTarget(asked);
  if (target.empty()) {
    const DWORD error = GetLastError();
    const bool not_a_file = error == ERROR_DIRECTORY_NOT_SUPPORTED || error == ERROR_BAD_FILE_TYPE;
    return Fail(not_a_file ? FileReplaceFailure::kNotAFile : FileReplaceFailure::kUnreachable,
                failure);
  }
  const std::u16string temporary = TemporaryOf(target);

  HANDLE file = CreateTemporaryFile(temporary);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return Fail(
        FolderUnreachable(error) ? FileReplaceFailure::kUnreachable : FileReplaceFailure::kCreate,
        failure);
  }
  const TemporaryWriteStep step = WriteWholeTemporary(file, data, count);
  if (step != TemporaryWriteStep::kOnDisk) {
    DropTemporary(temporary);
    return Fail(step == TemporaryWriteStep::kFlushFailed ? FileReplaceFailure::kFlush
                                                         : FileReplaceFailure::kWrite,
                failure);
  }
  // The rename gives the new file the old one's access and never replaces what is no plain file,
  // even when it was put there while this one was written.
  if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) == FALSE) {
    const DWORD refused = GetLastError();
    DropTemporary(temporary);
    const bool not_a_file =
        refused == ERROR_DIRECTORY_NOT_SUPPORTED || refused == ERROR_BAD_FILE_TYPE;
    return Fail(not_a_file ? FileReplaceFailure::kNotAFile : FileReplaceFailure::kRename, failure);
  }
  return 1;
}

void FileReplaceRemoveTemporary(const char* path) {
  if (path == nullptr || path[0] == '\0') return;
  const std::u16string asked = SjisToWide(path);
  if (asked.empty()) return;
  DeleteFileW(TemporaryOf(asked).c_str());
  const std::u16string target = WriteTarget(asked);
  if (!target.empty() && target != asked) DeleteFileW(TemporaryOf(target).c_str());
}

std::string FileReplaceCause(FileReplaceFailure failure, std::uint32_t error) {
  const std::string reason = error == ERROR_SUCCESS ? "" : " (" + DescribeFileError(error) + ")";
  switch (failure) {
    case FileReplaceFailure::kNone:
      return "written";
    case FileReplaceFailure::kBadPath:
      return "the path cannot be used";
    case FileReplaceFailure::kNotAFile:
      // The platform's words say what stands there.
      if (error == ERROR_SUCCESS) return "what stands there is no file and is left as it is";
      return DescribeFileError(error) + ", and it is left as it is";
    case FileReplaceFailure::kUnreachable:
      return "the place it must be written cannot be reached" + reason;
    case FileReplaceFailure::kCreate:
      return std::string("its temporary file (the same name + ") + kFileReplaceSuffix +
             ") could not be created" + reason;
    case FileReplaceFailure::kWrite:
      return "writing the temporary file failed" + reason;
    case FileReplaceFailure::kFlush:
      return "the temporary file could not be flushed to the disk" + reason;
    case FileReplaceFailure::kRename:
      return "the temporary file could not take the file's place" + reason;
  }
  return "the system refused it" + reason;
}
