#include "converter/output_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

COutputFolderLock::Result COutputFolderLock::Hold(const std::string& hostDataFolder) {
  if (fd_ >= 0) return Result::kHeld;
  // Close-on-exec: a program started by the converter must not keep the folder held after the
  // converter has ended.
  const int fd = open(hostDataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Result::kNoFolder : Result::kFailed;
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? Result::kInUse : Result::kFailed;
  }
  fd_ = fd;
  return Result::kHeld;
}

void COutputFolderLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // drops the lock with the descriptor
  fd_ = -1;
}
