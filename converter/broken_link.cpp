/*
 * Recognises a broken symbolic link by asking twice: lstat looks at the link itself, stat follows
 * it, and only a link that passes the first and fails the second is described.
 */
#include "converter/broken_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "common/file_error_text.h"
#include "platform/kernel/last_error.h"

std::string DescribeBrokenLink(const std::string& hostPath) {
  struct stat link {};
  if (lstat(hostPath.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return "";
  struct stat info {};
  if (stat(hostPath.c_str(), &info) == 0) return "";
  // Saved at once, as the allocation and readlink below may change errno.
  const int error = errno;
  std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1, '\0');
  // readlink adds no terminator, so the text is built from its count.
  const ssize_t n = readlink(hostPath.c_str(), target.data(), PATH_MAX);
  const std::string to =
      n > 0 ? " (" + std::string(target.data(), static_cast<std::size_t>(n)) + ")" : std::string();
  // Back into itself, at once or through others; anything else on the way is a missing place.
  if (error == ELOOP) return "a link in " + DescribeFileError(ERROR_CANT_RESOLVE_FILENAME) + to;
  if (error == ENOENT || error == ENOTDIR) return "a link to a missing place" + to;
  return "a link that cannot be followed: " + DescribeFileError(HostErrorFromErrno(error)) + to;
}
