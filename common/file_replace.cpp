#include "common/file_replace.h"

#include <string>

#include "platform/kernel/kernel.h"

namespace {

// Beside the target, so that the rename stays on one file system and cannot turn into a copy.
constexpr char kTemporarySuffix[] = ".tmp";

std::u16string WidePath(const std::string& path) {
  const int needed = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (needed <= 1) return {};
  std::u16string wide(static_cast<size_t>(needed), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), needed) != needed) return {};
  wide.resize(static_cast<size_t>(needed - 1));
  return wide;
}

bool WriteAndFlush(const std::u16string& path, const void* data, uint32_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = size == 0 || (WriteFile(file, data, size, &written, nullptr) && written == size);
  ok = ok && FlushFileBuffers(file);
  ok = CloseHandle(file) && ok;
  return ok;
}

}  // namespace

int FileReplaceWhole(const char* path, const void* data, uint32_t size) {
  if (path == nullptr || *path == '\0') return 0;
  const std::u16string target = WidePath(path);
  const std::u16string temporary = WidePath(std::string(path) + kTemporarySuffix);
  if (target.empty() || temporary.empty()) return 0;
  if (WriteAndFlush(temporary, data, size) &&
      MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return 1;
  }
  DeleteFileW(temporary.c_str());
  return 0;
}
