#include "converter/game_folder_problem.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

std::string GameFolderProblem(const std::string& hostFolder) {
  struct stat info {};
  if (stat(hostFolder.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT) return "game folder " + hostFolder + " does not exist";
    return "game folder " + hostFolder + " cannot be reached: " + std::strerror(error);
  }
  if (!S_ISDIR(info.st_mode)) {
    return "game folder " + hostFolder + " is a file, not a folder; give the folder that holds " +
           kGameExecutableName;
  }
  return std::string("looked for ") + kGameExecutableName + " in " + hostFolder;
}
