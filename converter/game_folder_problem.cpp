/*
 * Tells why a folder was refused by asking stat about it and turning the outcome into one phrase.
 */
#include "converter/game_folder_problem.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/file_error_text.h"
#include "converter/broken_link.h"
#include "platform/kernel/last_error.h"

std::string GameFolderProblem(const std::string& hostFolder) {
  struct stat info {};
  if (stat(hostFolder.c_str(), &info) != 0) {
    // Kept at once, because the calls made by DescribeBrokenLink may overwrite errno.
    const int error = errno;
    // A game kept on another disk through a link: the link is what the user must mend.
    const std::string broken = DescribeBrokenLink(hostFolder);
    if (!broken.empty()) return "game folder " + hostFolder + " is " + broken;
    if (error == ENOENT) return "game folder " + hostFolder + " does not exist";
    return "game folder " + hostFolder +
           " cannot be reached: " + DescribeFileError(HostErrorFromErrno(error));
  }
  if (!S_ISDIR(info.st_mode)) {
    return "game folder " + hostFolder + " is a file, not a folder; give the folder that holds " +
           kGameExecutableName;
  }
  // Does not look for the program itself: the caller has to know already that it is missing.
  return std::string("looked for ") + kGameExecutableName + " in " + hostFolder;
}
