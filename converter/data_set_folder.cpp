/*
 * Lists the plain files of one data set folder through the ANSI find calls, giving each name its
 * folder prefix again.
 */
#include "converter/data_set_folder.h"

#include "platform/win32/kernel32.h"

std::vector<std::string> FilesInDataSetFolder(const std::string& sjisOutputFolder,
                                              const char* relFolder) {
  std::vector<std::string> files;
  const std::string folder = sjisOutputFolder + "\\" + relFolder;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  // FindFirstFileA has already filled `found`, so the body runs before the first FindNextFileA.
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      files.push_back(std::string(relFolder) + "\\" + found.cFileName);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return files;
}
