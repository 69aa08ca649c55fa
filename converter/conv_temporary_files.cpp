#include "converter/conv_temporary_files.h"

#include "converter/data_set_folder.h"
#include "platform/win32/kernel32.h"

namespace {

constexpr std::size_t kSuffixLength = sizeof kConvTemporarySuffix - 1;

}  // namespace

std::string ConvTemporaryOf(const std::string& path) { return path + kConvTemporarySuffix; }

std::u16string ConvTemporaryOf(const std::u16string& path) {
  // The suffix is ASCII: each byte is its UTF-16 unit.
  return path + std::u16string(kConvTemporarySuffix, kConvTemporarySuffix + kSuffixLength);
}

bool IsConvTemporaryName(const std::string& name) {
  return name.size() > kSuffixLength &&
         name.compare(name.size() - kSuffixLength, kSuffixLength, kConvTemporarySuffix) == 0;
}

void RemoveConvTemporaries(const std::string& sjisOutputFolder) {
  for (const char* folder : kDataSetFolders) {
    for (const std::string& name : FilesInDataSetFolder(sjisOutputFolder, folder)) {
      if (IsConvTemporaryName(name)) DeleteFileA((sjisOutputFolder + "\\" + name).c_str());
    }
  }
}
