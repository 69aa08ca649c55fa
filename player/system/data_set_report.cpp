#include "player/system/data_set_report.h"

#include <cstring>

#include "common/file_error_text.h"
#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "platform/ce/coredll_system.h"
#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"

namespace {

constexpr char kArchive640[] = "grpack_v.mlz";
constexpr char kArchive320[] = "grpack.mlz";

const char* DataSetOf(const char* archive) {
  return std::strcmp(archive, kArchive640) == 0
             ? "640*480 data set (kestrelce5, kestrelce42; convKestrel --screen 640)"
             : "320*240 data set (kestrelce30; convKestrel --screen 320)";
}

const char* OtherArchive(const char* probeName) {
  return std::strcmp(probeName, kArchive640) == 0 ? kArchive320 : kArchive640;
}

// Whether the text's last character is a folder separator; a trail byte 0x5C of a double-byte
// character is none.
bool EndsWithSeparator(const std::string& sjis) {
  bool separator = false;
  for (std::size_t at = 0; at < sjis.size();) {
    const bool wide =
        IsSjisLeadByte(static_cast<unsigned char>(sjis[at])) != 0 && at + 1 < sjis.size();
    separator = !wide && (sjis[at] == '\\' || sjis[at] == '/');
    at += wide ? 2 : 1;
  }
  return separator;
}


}  // namespace

std::string WhyFolderHoldsNoDataSet(const std::string& folder, const char* probeName) {
  if (!EndsWithSeparator(folder)) {
    // Kept as they stand, so the archive's name goes after them.
    std::string trimmed = folder;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
      trimmed.pop_back();
    return trimmed.size() < folder.size() && EndsWithSeparator(trimmed) ? "blanks at its end"
                                                                        : "no separator at its end";
  }
  // The folder itself, without its separator (the root keeps it).
  const std::string bare = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
  const DWORD attributes = GetFileAttributesW(SjisToWide(bare).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // Whatever part of the path is missing, it is the folder that is.
    return DescribeFileError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return DescribeFileError(ERROR_DIRECTORY);
  const char* other = OtherArchive(probeName);
  if (FileExists((folder + other).c_str()) != 0) {
    return std::string("the ") + other + " there is the " + DataSetOf(other);
  }
  return std::string("no ") + probeName + " in it";
}

void ReportMissingDataSet(const char* defaultFolder, const char* probeName,
                          const std::vector<PassedOverFolder>& configured) {
  const std::string here = std::string(defaultFolder) + probeName;
  if (FileExists(here.c_str()) != 0) return;
  std::string line = "no data set: looked for ";
  line += probeName;
  line += " in ";
  line += defaultFolder;
  // Quoted, so that blanks at a value's end show.
  for (const PassedOverFolder& folder : configured) {
    line += ", \"" + folder.folder + "\" (kestrel.cfg " + folder.key + ": " + folder.why + ")";
  }
  line += "; this player needs the ";
  line += DataSetOf(probeName);
  const char* other = OtherArchive(probeName);
  const std::string there = std::string(defaultFolder) + other;
  if (FileExists(there.c_str()) != 0) {
    line += "; the ";
    line += other;
    line += " there is the ";
    line += DataSetOf(other);
  }
  OutputDebugStringW(SjisToWide(line).c_str());
}
