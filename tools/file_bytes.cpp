/*
 * Reads files with plain POSIX calls and writes them through FileReplace, which takes a Shift-JIS
 * path of the emulated system. Before a write, the host path is converted and then mapped back,
 * and it is refused if the result is not the same file. Failures come back as false with a text
 * for the cause. Two helpers test for and remove files by host path, and two more convert
 * little-endian numbers.
 */
#include "tools/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <limits>

#include "common/file_error_text.h"
#include "common/file_replace.h"
#include "platform/kernel/files.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/path_mapping.h"

namespace kestrel_tools {

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* cause) {
  std::string ignored;
  // Binding to a spare string lets the code below set the cause without asking each time whether
  // the caller wants it.
  std::string& why = cause != nullptr ? *cause : ignored;
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    why = DescribeFileError(HostPathErrorFromErrno(path, errno));
    return false;
  }
  struct stat info {};
  // Opening a folder for reading succeeds and only the read would fail, so it is caught here and
  // given its own cause.
  if (fstat(file, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(file);
    why = DescribeFileError(ERROR_DIRECTORY_NOT_SUPPORTED);
    return false;
  }
  bytes->clear();
  std::uint8_t block[65536];
  for (;;) {
    // A read may bring fewer bytes than asked for, so only 0 counts as the end. One interrupted by
    // a signal is tried again. After a real error, `bytes` keeps what had arrived.
    const ssize_t n = read(file, block, sizeof block);
    if (n > 0) {
      bytes->insert(bytes->end(), block, block + n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // The cause is taken before close, which may change errno.
      why = DescribeFileError(HostPathErrorFromErrno(path, errno));
      close(file);
      return false;
    }
  }
  close(file);
  return true;
}

// The signal's default action ends the process; when it is ignored, the write returns EFBIG
// instead. The setting holds for the whole process.
void LetWritesFailPastTheFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {

// `path` made absolute from the current folder, with "." and ".." folded as names alone.
std::string AbsoluteByName(const std::string& path) {
  // Links are not followed. From the folder /work, "art/./x/../out.crx" becomes
  // "/work/art/out.crx". The result is empty when the current folder cannot be told.
  std::string all = path;
  if (path.empty() || path[0] != '/') {
    std::vector<char> folder(4096);
    if (getcwd(folder.data(), folder.size()) == nullptr) return {};
    all = std::string(folder.data()) + "/" + path;
  }
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t end = all.find('/', start);
    if (end == std::string::npos) end = all.size();
    const std::string part = all.substr(start, end - start);
    if (part == "..") {
      // A ".." at the root has nothing to remove and is dropped.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string joined;
  for (const std::string& part : parts) joined += "/" + part;
  return joined.empty() ? "/" : joined;
}

// The Shift-JIS path FileReplace takes for the host path `path`; empty, with `problem` saying
// why, when the system cannot hold it or would take it for another file.
std::string SystemPathOf(const std::string& path, std::string* problem) {
  *problem = "it holds a character the system's names cannot";
  // The problem text set above serves every early return up to the comparison of names.
  if (path.empty() || path.find('\\') != std::string::npos) return {};
  const std::u16string wide = HostUtf8ToUtf16(path);
  // The first call only measures. The length -1 makes it count the closing zero as well, and the
  // flag stops a character from being swapped for one that merely looks similar.
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0) return {};
  std::string sjis(static_cast<std::size_t>(size), '\0');
  BOOL substituted = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, sjis.data(), size, nullptr,
                      &substituted);
  // A replaced character would name a different file, so the path is refused.
  if (substituted != FALSE) return {};
  sjis.resize(static_cast<std::size_t>(size - 1));
  // The system matches names without regard to case: where "OUT.CRX" stands and "out.crx" does
  // not, it would replace the other file.
  const std::string asked = AbsoluteByName(path);
  // Asks which host file the system would really reach for this path. Both sides must be absolute
  // and folded for the comparison to mean anything.
  const std::string taken = HostPathFromWindowsUtf8(path);
  if (asked.empty() || taken != asked) {
    *problem = "the system would take it for " + taken;
    return {};
  }
  return sjis;
}

}  // namespace

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    std::string* cause) {
  std::string ignored;
  std::string& why = cause != nullptr ? *cause : ignored;
  std::string problem;
  const std::string systemPath = SystemPathOf(path, &problem);
  if (systemPath.empty()) {
    why = FileReplaceCause(FileReplaceFailure::kBadPath, ERROR_SUCCESS) + " (" + problem + ")";
    return false;
  }
  // FileReplace takes a 32-bit length; without this check the cast below would cut 4 GiB + 1 byte
  // down to 1.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    why = FileReplaceCause(FileReplaceFailure::kWrite, ERROR_FILE_TOO_LARGE);
    return false;
  }
  FileReplaceFailure failure = FileReplaceFailure::kNone;
  // A result other than 0 is success. On failure `failure` tells the step and GetLastError the
  // reason, so no other system call may come between.
  if (FileReplace(systemPath.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                  &failure) != 0) {
    return true;
  }
  why = FileReplaceCause(failure, GetLastError());
  return false;
}

bool NothingAt(const std::string& path) {
  struct stat info {};
  // Any other error, such as a folder that may not be searched, gives false: not being able to
  // look does not prove that nothing is there.
  return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

void RemoveFileThisRunMade(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself, where stat would report the file it leads to.
  if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
}

std::uint32_t ReadLe(const std::vector<std::uint8_t>& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  // Starts at the highest byte and shifts it up: 34 12 in hex reads as 0x1234.
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

void AppendLe(std::vector<std::uint8_t>& out, std::uint32_t value, int count) {
  // 0x1234 with a count of 2 appends 34 12 in hex; bytes of the value beyond the count are
  // dropped.
  for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace kestrel_tools
