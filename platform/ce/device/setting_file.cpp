#include "platform/ce/device/setting_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"

namespace {

// Why an open that would not wait failed with ENXIO: a FIFO has nobody reading it (waiting for a
// reader would hang the start for ever), anything else is a device that is not there.
DWORD CauseOfNoPeer(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) return ERROR_PIPE_NOT_CONNECTED;
  return ERROR_BAD_FILE_TYPE;
}

DWORD CauseOfOpen(const std::string& path, int error) {
  return error == ENXIO ? CauseOfNoPeer(path) : HostPathErrorFromErrno(path, error);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

bool HostSettingFileNameUsable(const std::string& name) {
  return !name.empty() && !IsBlank(name.front()) && !IsBlank(name.back());
}

bool HostSettingFile::Open(const std::string& path, Use use, DWORD* error) {
  Close();
  const int access = O_WRONLY | O_NONBLOCK | O_CLOEXEC | (use == Use::kAppend ? O_APPEND : 0);
  // Made here only when it is not there, so that a refused start removes only its own file.
  int fd = open(path.c_str(), access | O_CREAT | O_EXCL, 0666);
  bool made = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), access | O_CREAT, 0666);
  if (fd < 0) {
    *error = CauseOfOpen(path, errno);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = HostErrorFromErrno(errno);
    close(fd);
    return false;
  }
  const bool plain = S_ISREG(info.st_mode);
  if (!plain && (use == Use::kReplacePlain || S_ISDIR(info.st_mode))) {
    close(fd);
    *error = S_ISDIR(info.st_mode) ? ERROR_DIRECTORY_NOT_SUPPORTED : ERROR_BAD_FILE_TYPE;
    return false;
  }
  // The open did not wait; the writes do (a reader of a FIFO that is slow is waited for).
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      (use == Use::kReplacePlain && ftruncate(fd, 0) != 0)) {
    *error = HostErrorFromErrno(errno);
    close(fd);
    if (made) unlink(path.c_str());
    return false;
  }
  fd_ = fd;
  path_ = path;
  made_ = made;
  plain_ = plain;
  failed_ = 0;
  return true;
}

bool HostSettingFile::Append(const void* data, std::size_t size, DWORD* error) {
  if (fd_ < 0 || failed_ != 0) {
    *error = failed_ != 0 ? failed_ : ERROR_INVALID_HANDLE;
    return false;
  }
  const off_t before = plain_ ? lseek(fd_, 0, SEEK_END) : 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(fd_, bytes + done, size - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    // A short write of zero bytes says no more than that nothing more fits.
    failed_ = wrote < 0 ? HostErrorFromErrno(errno) : ERROR_DISK_FULL;
    // Nothing half written stays: what the file held is whole. (Cutting a file shorter is
    // never refused by the file-size limit that may have stopped the write.)
    if (plain_ && before >= 0) {
      const int cut = ftruncate(fd_, before);
      static_cast<void>(cut);
    }
    *error = failed_;
    return false;
  }
  return true;
}

bool HostSettingFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size,
                              DWORD* error) {
  if (fd_ < 0 || failed_ != 0 || !plain_) {
    *error = failed_ != 0 ? failed_ : ERROR_INVALID_HANDLE;
    return false;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    failed_ = wrote < 0 ? HostErrorFromErrno(errno) : ERROR_DISK_FULL;
    *error = failed_;
    return false;
  }
  return true;
}

bool HostSettingFile::Truncate(std::uint64_t size, DWORD* error) {
  if (fd_ < 0 || !plain_ || ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    *error = fd_ < 0 || !plain_ ? ERROR_INVALID_HANDLE : HostErrorFromErrno(errno);
    return false;
  }
  return true;
}

void HostSettingFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void HostSettingFile::CloseAndRemoveIfMade() {
  const bool remove = fd_ >= 0 && made_ && plain_;
  Close();
  if (remove) unlink(path_.c_str());
  made_ = false;
}
