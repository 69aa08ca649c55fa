#include "player/system/program_folder.h"

#include "common/file_error_text.h"
#include "common/sjis_string.h"
#include "platform/ce/coredll.h"
#include "player/system/system.h"

namespace {

// The executable's Windows-form path, whole however long it is.
std::u16string ModulePath() {
  std::u16string path(kSystemPathSize, u'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size() - 1) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::u16string WideOfAscii(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace

std::u16string ProgramFolderRefusal() {
  const std::u16string module = ModulePath();
  const std::size_t separator = module.find_last_of(u'\\');
  // A module path without a folder is taken from the current folder, as the game then does.
  if (separator == std::u16string::npos) return {};
  // The root keeps its separator; any other folder is named without it, as the converter names
  // its folders.
  const std::u16string folder = module.substr(0, separator == 0 ? 1 : separator);
  // The words are the converter's for its own folders.
  const std::string sjis = WideToSjis(folder);
  if (SjisToWide(sjis) != folder) {
    return u"program folder cannot be written in Shift-JIS (the game's code page): " + folder;
  }
  if (sjis.size() > kProgramFolderMaxBytes) {
    return u"program folder too long: " + WideOfAscii(std::to_string(sjis.size())) +
           u" bytes in Shift-JIS, the player holds at most " +
           WideOfAscii(std::to_string(kProgramFolderMaxBytes)) + u": " + folder;
  }
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  DWORD error = ERROR_SUCCESS;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ERROR_DIRECTORY;
  } else {
    return {};
  }
  return u"program folder cannot be used (" + WideOfAscii(DescribeFileError(error)) + u"): " +
         folder;
}
