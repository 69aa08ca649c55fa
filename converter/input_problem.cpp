#include "converter/input_problem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "common/file_error_text.h"
#include "converter/conv_file_make.h"
#include "platform/kernel/code_pages.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/path_mapping.h"
#include "platform/kernel/utf8.h"

namespace {

std::string HostPathOfSjis(const char* sjisPath) {
  return HostPathFromWindows(ConvWidePath(sjisPath).data());
}

// A host call's failure in the words of the one table of causes.
std::string DescribeErrno(int error) { return DescribeFileError(HostErrorFromErrno(error)); }

const char* KindOfSpecialFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

}  // namespace

std::string InputProblem(const char* sjisPath) {
  const std::string host = HostPathOfSjis(sjisPath);
  struct stat link;
  if (lstat(host.c_str(), &link) != 0) {
    // A folder on the way that is a link without end, or a file, is no file gone.
    if (errno == ENOENT) return "cannot be read: it is gone";
    return "cannot be read: " + DescribeErrno(errno);
  }
  struct stat info;
  if (stat(host.c_str(), &info) != 0) {
    const int error = errno;
    if (S_ISLNK(link.st_mode) && error == ENOENT) {
      return "cannot be read: a link that leads nowhere";
    }
    return "cannot be read: " + DescribeErrno(error);
  }
  if (S_ISDIR(info.st_mode)) return "a folder, not a file";
  if (!S_ISREG(info.st_mode)) {
    return std::string("not a regular file: ") + KindOfSpecialFile(info.st_mode);
  }
  if (info.st_size > INT_MAX) {
    return "too large: " + std::to_string(static_cast<long long>(info.st_size)) +
           " bytes, the converter reads files of less than 2 GiB";
  }
  const int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "cannot be read: " + DescribeErrno(errno);
  char byte;
  const bool readable = info.st_size == 0 || read(fd, &byte, 1) == 1;
  const int readError = errno;
  close(fd);
  if (!readable) return "cannot be read: " + DescribeErrno(readError);
  return "";
}

std::string DescribeUnreadableInput(const char* sjisPath) {
  std::string problem = InputProblem(sjisPath);
  return problem.empty() ? "cannot be read" : problem;
}

std::map<std::string, std::string> UnwritableNamesIn(const char* sjisFolder) {
  std::map<std::string, std::string> names;
  DIR* dir = opendir(HostPathOfSjis(sjisFolder).c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // The listing shows the host's reading of the name (UTF-16), in Shift-JIS.
    const std::u16string wide = HostUtf8ToUtf16(name);
    const auto* source = reinterpret_cast<LPCWSTR>(wide.c_str());
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, 0, source, -1, nullptr, 0, "?", &usedDefault);
    if (n <= 0) continue;
    const bool valid = HostIsUtf8(name);
    if (valid && !usedDefault) continue;
    std::string sjis(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, source, -1, sjis.data(), n, "?", &usedDefault);
    sjis.resize(static_cast<std::size_t>(n - 1));
    names[sjis] = valid ? "its name cannot be written in Shift-JIS"
                        : "its name is not valid UTF-8, so it cannot be written in Shift-JIS";
  }
  closedir(dir);
  return names;
}

std::string DescribeBlockedFolder(const char* sjisPath) {
  const std::string host = HostPathOfSjis(sjisPath);
  struct stat link;
  if (lstat(host.c_str(), &link) != 0) {
    // A folder on the way is a link without end, or a file: this one can never be made.
    if (errno == ELOOP || errno == ENOTDIR) return DescribeFileError(HostErrorFromErrno(errno));
    return "";
  }
  struct stat info;
  if (stat(host.c_str(), &info) != 0) {
    const int error = errno;
    if (!S_ISLNK(link.st_mode)) return "cannot be reached: " + DescribeErrno(error);
    std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1, '\0');
    const ssize_t n = readlink(host.c_str(), target.data(), PATH_MAX);
    const std::string to =
        n > 0 ? " (" + std::string(target.data(), static_cast<std::size_t>(n)) + ")"
              : std::string();
    // The link leads back into itself, at once or through others.
    if (error == ELOOP) return "a link in " + DescribeFileError(ERROR_CANT_RESOLVE_FILENAME) + to;
    return "a link to a missing place" + to;
  }
  if (!S_ISDIR(info.st_mode)) return "a file stands where the folder must be";
  return "";
}
