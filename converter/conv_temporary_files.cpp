/*
 * Names the temporary files of the data set and clears away those left by a killed run. The same
 * suffix is appended to make a name and matched at the end of a name to recognise one. Cleanup
 * also follows links, whose temporaries lie beside the target.
 */
#include "converter/conv_temporary_files.h"

#include <vector>

#include "converter/conv_file_make.h"
#include "converter/data_set_folder.h"
#include "platform/kernel/files.h"
#include "platform/win32/kernel32.h"

namespace {

// Leaves out the terminating NUL that sizeof counts.
constexpr std::size_t kSuffixLength = sizeof kConvTemporarySuffix - 1;

}  // namespace

std::string ConvTemporaryOf(const std::string& path) { return path + kConvTemporarySuffix; }

std::u16string ConvTemporaryOf(const std::u16string& path) {
  // The suffix is ASCII: each byte is its UTF-16 unit.
  return path + std::u16string(kConvTemporarySuffix, kConvTemporarySuffix + kSuffixLength);
}

std::u16string ConvWriteTarget(const std::u16string& path, DWORD* error) {
  const DWORD needed = HostWriteTargetW(path.c_str(), nullptr, 0);
  std::u16string target(needed, u'\0');
  const DWORD length = needed == 0 ? 0 : HostWriteTargetW(path.c_str(), target.data(), needed);
  // The first call gives the buffer size with the terminator, the second the length without it, so
  // a length of `needed` or more means the path did not fit.
  if (length == 0 || length >= needed) {
    *error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_PATH_NOT_FOUND;
    return {};
  }
  target.resize(length);
  return target;
}

bool IsConvTemporaryName(const std::string& name) {
  return name.size() > kSuffixLength &&
         name.compare(name.size() - kSuffixLength, kSuffixLength, kConvTemporarySuffix) == 0;
}

void RemoveConvTemporaries(const std::string& sjisOutputFolder) {
  for (const char* folder : kDataSetFolders) {
    for (const std::string& name : FilesInDataSetFolder(sjisOutputFolder, folder)) {
      const std::string path = sjisOutputFolder + "\\" + name;
      if (IsConvTemporaryName(name)) {
        DeleteFileA(path.c_str());
        continue;
      }
      // A link's file is written beside the file it leads to.
      const std::vector<WCHAR> wide = ConvWidePath(path.c_str());
      const std::u16string asked(wide.data());
      DWORD error = 0;
      const std::u16string target = ConvWriteTarget(asked, &error);
      // When the target equals the path asked for, a temporary beside it is in the listed folder
      // and is matched by name.
      if (!target.empty() && target != asked) DeleteFileW(ConvTemporaryOf(target).c_str());
    }
  }
}
