/*
 * Finds which folders and files needed by the player are absent from a game folder.
 * MissingItemFolders asks the file system alone, while MissingStartItems first checks the folders
 * on the way to an item and then searches the scan's list for the file. Both return names in table
 * order and keep no state.
 */
#include "converter/game_start_check.h"

#include <algorithm>
#include <cstring>

#include "common/sjis_string.h"
#include "converter/broken_link.h"
#include "converter/conv_file_make.h"
#include "converter/game_content.h"
#include "platform/kernel/path_mapping.h"
#include "platform/win32/kernel32.h"

namespace {

// Whether `relDir` is `folder` or lies below it.
bool IsInFolder(const std::string& relDir, const std::string& folder) {
  if (relDir.size() < folder.size()) return false;
  // Without this, "AdvData\GRPX" would count as lying in "AdvData\GRP".
  if (relDir.size() > folder.size() && relDir[folder.size()] != '\\') return false;
  return StrEqualNoCase(relDir.substr(0, folder.size()).c_str(), folder.c_str()) != 0;
}

// Names are matched without regard to ASCII case, as the player finds them.
bool IsFolderThere(const std::string& sjisGameFolder, const std::string& folder) {
  const DWORD attributes = GetFileAttributesA((sjisGameFolder + "\\" + folder).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out by
  // itself.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether `folder` or a folder on the way to it is a link that cannot be followed.
bool IsBehindBrokenLink(const std::string& sjisGameFolder, const std::string& folder) {
  // Tries "AdvData", then "AdvData\GRP" and so on; with no backslash left, `end` is npos and
  // substr takes the whole name.
  for (std::size_t end = folder.find('\\');; end = folder.find('\\', end + 1)) {
    const std::string sjis = sjisGameFolder + "\\" + folder.substr(0, end);
    if (!DescribeBrokenLink(HostPathFromWindows(ConvWidePath(sjis.c_str()).data())).empty()) {
      return true;
    }
    if (end == std::string::npos) return false;
  }
}

// The first folder on the way to `relPath` ("AdvData\\GRP\\SYSTEM\\logo.crx") that is not there,
// or "" when all are.
std::string FirstMissingFolder(const std::string& sjisGameFolder, const std::string& relPath) {
  // Only the parts before a backslash are tested, so the file name itself is left to the caller.
  for (std::size_t at = relPath.find('\\'); at != std::string::npos;
       at = relPath.find('\\', at + 1)) {
    const std::string folder = relPath.substr(0, at);
    if (!IsFolderThere(sjisGameFolder, folder)) return folder;
  }
  return "";
}

}  // namespace

std::vector<std::string> MissingItemFolders(const std::string& sjisGameFolder) {
  std::vector<std::string> missing;
  for (const GameItemFolder& f : kItemFolders) {
    const std::string folder = f.folder;
    // Works because kItemFolders lists parents first: with "AdvData\GRP" noted, its SYSTEM folder
    // is skipped.
    const bool belowMissing = std::any_of(missing.begin(), missing.end(),
                                          [&](const auto& m) { return IsInFolder(folder, m); });
    if (belowMissing || IsFolderThere(sjisGameFolder, folder)) continue;
    if (IsBehindBrokenLink(sjisGameFolder, folder)) continue;
    missing.push_back(folder);
  }
  return missing;
}

std::vector<std::string> MissingStartItems(const std::string& sjisGameFolder,
                                           const ConvFileEntry* scanned) {
  std::vector<std::string> missing;
  for (const char* item : kStartItems) {
    const std::string folder = FirstMissingFolder(sjisGameFolder, item);
    if (!folder.empty()) {
      const std::string named = "the folder " + folder;
      // Several start items share the SYSTEM folder; without this test it would be listed once for
      // each of them.
      if (std::find(missing.begin(), missing.end(), named) == missing.end()) {
        missing.push_back(named);
      }
      continue;
    }
    bool found = false;
    // A null list counts as an empty scan: each item whose folder exists is then reported by its
    // own name.
    for (const ConvFileEntry* e = scanned; e != nullptr && !found; e = e->next) {
      const std::string path =
          std::string(e->relDir) + (e->relDir[0] != '\0' ? "\\" : "") + e->fileName;
      found = StrEqualNoCase(path.c_str(), item) != 0;
    }
    if (!found) missing.push_back(item);
  }
  return missing;
}
