#include "common/file_replace.h"

#include <string>

#include "platform/kernel/kernel.h"

namespace {

std::u16string WidePath(const std::string& path) {
  const int needed = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(needed), u'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), needed);
  wide.resize(static_cast<std::size_t>(needed - 1));
  return wide;
}

std::uint32_t Fail(FileReplaceFailure reason, FileReplaceFailure* failure) {
  if (failure != nullptr) *failure = reason;
  return 0;
}

}  // namespace

std::uint32_t FileReplace(const char* path, const void* data, std::uint32_t count,
                          FileReplaceFailure* failure) {
  if (failure != nullptr) *failure = FileReplaceFailure::kNone;
  if (path == nullptr || path[0] == '\0' || (data == nullptr && count != 0)) {
    return Fail(FileReplaceFailure::kBadPath, failure);
  }
  const std::u16string target = WidePath(path);
  const std::u16string temporary = WidePath(std::string(path) + kFileReplaceSuffix);
  if (target.empty() || temporary.empty()) return Fail(FileReplaceFailure::kBadPath, failure);

  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail(FileReplaceFailure::kCreate, failure);
  DWORD written = 0;
  const bool wrote = WriteFile(file, data, count, &written, nullptr) != FALSE && written == count;
  const bool flushed = wrote && FlushFileBuffers(file) != FALSE;
  CloseHandle(file);
  if (!wrote || !flushed) {
    DeleteFileW(temporary.c_str());
    return Fail(wrote ? FileReplaceFailure::kFlush : FileReplaceFailure::kWrite, failure);
  }
  if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) == FALSE) {
    DeleteFileW(temporary.c_str());
    return Fail(FileReplaceFailure::kRename, failure);
  }
  return 1;
}
