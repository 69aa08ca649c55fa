// Files and folders over POSIX calls, with Windows-form paths mapped by path_mapping.h.
#include "platform/kernel/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/kernel/file_object.h"
#include "platform/kernel/path_mapping.h"

namespace {

constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kNewFolderMode = 0777;
constexpr size_t kCopyChunk = 1 << 16;

bool StatPath(const std::string& path, struct stat* info) { return stat(path.c_str(), info) == 0; }

bool ParentExists(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return true;
  struct stat info;
  return StatPath(path.substr(0, slash), &info) && S_ISDIR(info.st_mode);
}

bool IsWritable(const struct stat& info) { return (info.st_mode & S_IWUSR) != 0; }

// The error of replacing what `info` describes by a file, ERROR_SUCCESS when it is a plain file
// (or a link, which a rename replaces and leaves what it leads to alone). A rename over a device,
// FIFO or socket would put a plain file in its place.
DWORD NotAFileError(const struct stat& info) {
  if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return ERROR_SUCCESS;
  return S_ISDIR(info.st_mode) ? ERROR_DIRECTORY_NOT_SUPPORTED : ERROR_BAD_FILE_TYPE;
}

// The error of a path that cannot be reached: the file itself missing, a folder above it missing,
// a plain file standing where one of those folders must be, or a chain of links without end.
DWORD MissingError(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  for (bool parent = true; slash != std::string::npos && slash != 0;
       slash = path.find_last_of('/', slash - 1), parent = false) {
    struct stat info;
    if (StatPath(path.substr(0, slash), &info)) {
      if (!S_ISDIR(info.st_mode)) return ERROR_DIRECTORY;
      return parent ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    if (errno == ELOOP) return ERROR_CANT_RESOLVE_FILENAME;
  }
  return ERROR_PATH_NOT_FOUND;
}

DWORD ErrorOfErrno(const std::string& path, int error) {
  if (error == ENOENT || error == ENOTDIR) return MissingError(path);
  return HostErrorFromErrno(error);
}

std::string StripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

HostFileObject::~HostFileObject() {
  if (fd_ >= 0) close(fd_);
}

HostFileObject* HostAcquireFile(HANDLE handle) {
  return static_cast<HostFileObject*>(HostAcquireHandle(handle, HostKernelObject::Kind::kFile));
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags_and_attributes, HANDLE template_file) {
  if (path == nullptr || *path == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const std::string host = HostPathFromWindows(path);
  const bool want_read = (access & GENERIC_READ) != 0;
  const bool want_write = (access & GENERIC_WRITE) != 0;
  // A new file is never made through a link, whatever it leads to (nowhere, a FIFO, a folder):
  // the name is taken.
  struct stat own;
  if (disposition == CREATE_NEW && lstat(host.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  const bool existed = StatPath(host, &info);
  const int stat_error = existed ? 0 : errno;
  if (existed && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Only regular files hold data: a FIFO, socket or device node in a game or data folder would
  // block the open or the first read for ever, so it fails at once like a missing file.
  if (existed && !S_ISREG(info.st_mode)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int flags = want_write ? (want_read ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW:
      if (existed) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      if (!want_write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  if (!existed && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
    SetLastError(ErrorOfErrno(host, stat_error));
    return INVALID_HANDLE_VALUE;
  }
  // The read-only attribute holds even for a privileged host user, as it does on the device.
  const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  if (existed && (want_write || truncates) && !IsWritable(info)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const mode_t mode =
      (flags_and_attributes & FILE_ATTRIBUTE_READONLY) ? (kNewFileMode & ~0222) : kNewFileMode;
  // Opened without blocking and checked again on the descriptor, so a special file put in place
  // after the test above cannot hang the open either.
  const int fd = open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) {
    // Whatever appeared since the look above (O_EXCL refuses a link too): the name is taken.
    SetLastError(errno == EEXIST && disposition == CREATE_NEW ? ERROR_FILE_EXISTS
                                                              : ErrorOfErrno(host, errno));
    return INVALID_HANDLE_VALUE;
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto* file = new HostFileObject(fd, want_read, want_write, host);
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return HostRegisterHandle(file);
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, DWORD* bytes_read,
              LPOVERLAPPED overlapped) {
  if (bytes_read) *bytes_read = 0;
  HostFileObject* file = HostAcquireFile(handle);
  if (file == nullptr) return FALSE;
  BOOL ok = TRUE;
  DWORD done = 0;
  if (!file->can_read() || overlapped != nullptr || (buffer == nullptr && count > 0)) {
    SetLastError(file->can_read() ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
    ok = FALSE;
  } else {
    std::lock_guard<std::mutex> lock(file->mutex());
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < count) {
      const ssize_t got = read(file->fd(), out + done, count - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        SetLastError(HostErrorFromErrno(errno));
        ok = FALSE;
        break;
      }
      if (got == 0) break;
      done += static_cast<DWORD>(got);
    }
  }
  file->Release();
  if (bytes_read) *bytes_read = done;
  return ok;
}

BOOL WriteFile(HANDLE handle, LPCVOID data, DWORD count, DWORD* bytes_written,
               LPOVERLAPPED overlapped) {
  if (bytes_written) *bytes_written = 0;
  HostFileObject* file = HostAcquireFile(handle);
  if (file == nullptr) return FALSE;
  BOOL ok = TRUE;
  DWORD done = 0;
  if (!file->can_write() || overlapped != nullptr || (data == nullptr && count > 0)) {
    SetLastError(file->can_write() ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
    ok = FALSE;
  } else {
    std::lock_guard<std::mutex> lock(file->mutex());
    const auto* in = static_cast<const unsigned char*>(data);
    while (done < count) {
      const ssize_t put = write(file->fd(), in + done, count - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        SetLastError(put == 0 ? ERROR_DISK_FULL : HostErrorFromErrno(errno));
        ok = FALSE;
        break;
      }
      done += static_cast<DWORD>(put);
    }
  }
  file->Release();
  if (bytes_written) *bytes_written = done;
  return ok;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distance_high, DWORD method) {
  HostFileObject* file = HostAcquireFile(handle);
  if (file == nullptr) return INVALID_SET_FILE_POINTER;
  int64_t move = distance;
  if (distance_high != nullptr) {
    move =
        static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                             static_cast<uint32_t>(distance));
  }
  DWORD result = INVALID_SET_FILE_POINTER;
  {
    std::lock_guard<std::mutex> lock(file->mutex());
    int64_t origin = 0;
    struct stat info;
    bool ok = true;
    if (method == FILE_CURRENT) {
      origin = lseek(file->fd(), 0, SEEK_CUR);
    } else if (method == FILE_END) {
      ok = fstat(file->fd(), &info) == 0;
      origin = ok ? info.st_size : 0;
    } else if (method != FILE_BEGIN) {
      ok = false;
    }
    const int64_t target = origin + move;
    if (!ok || origin < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
    } else if (target < 0) {
      SetLastError(ERROR_NEGATIVE_SEEK);
    } else if (distance_high == nullptr && target > 0xFFFFFFFEll) {
      // Without a high half the position must fit the 32-bit result.
      SetLastError(ERROR_INVALID_PARAMETER);
    } else if (lseek(file->fd(), target, SEEK_SET) < 0) {
      SetLastError(HostErrorFromErrno(errno));
    } else {
      result = static_cast<DWORD>(target & 0xFFFFFFFF);
      if (distance_high != nullptr) *distance_high = static_cast<LONG>(target >> 32);
      SetLastError(ERROR_SUCCESS);
    }
  }
  file->Release();
  return result;
}

BOOL SetEndOfFile(HANDLE handle) {
  HostFileObject* file = HostAcquireFile(handle);
  if (file == nullptr) return FALSE;
  BOOL ok = FALSE;
  if (!file->can_write()) {
    SetLastError(ERROR_ACCESS_DENIED);
  } else {
    std::lock_guard<std::mutex> lock(file->mutex());
    const off_t position = lseek(file->fd(), 0, SEEK_CUR);
    if (position >= 0 && ftruncate(file->fd(), position) == 0) {
      ok = TRUE;
    } else {
      SetLastError(HostErrorFromErrno(errno));
    }
  }
  file->Release();
  return ok;
}

DWORD HostPathErrorFromErrno(const std::string& host_path, int errno_value) {
  return ErrorOfErrno(host_path, errno_value);
}

DWORD GetFileSize(HANDLE handle, DWORD* size_high) {
  HostFileObject* file = HostAcquireFile(handle);
  if (file == nullptr) return INVALID_FILE_SIZE;
  struct stat info;
  DWORD result = INVALID_FILE_SIZE;
  if (fstat(file->fd(), &info) == 0) {
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    result = static_cast<DWORD>(size & 0xFFFFFFFF);
    if (size_high) *size_high = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
  } else {
    SetLastError(HostErrorFromErrno(errno));
  }
  file->Release();
  return result;
}

BOOL FlushFileBuffers(HANDLE handle) {
  HostFileObject* file = HostAcquireFile(handle);
  if (file == nullptr) return FALSE;
  const BOOL ok = fsync(file->fd()) == 0 ? TRUE : FALSE;
  if (!ok) SetLastError(HostErrorFromErrno(errno));
  file->Release();
  return ok;
}

BOOL DeleteFileW(LPCWSTR path) {
  const std::string host = StripTrailingSlash(HostPathFromWindows(path));
  struct stat info;
  if (path == nullptr || lstat(host.c_str(), &info) != 0) {
    SetLastError(MissingError(host));
    return FALSE;
  }
  // A link goes itself, whatever it leads to, and what it leads to stays: a link that leads
  // nowhere (or to a folder, or to a read-only file) can be deleted like any other.
  if (!S_ISLNK(info.st_mode)) {
    if (S_ISDIR(info.st_mode) || !IsWritable(info)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A device, FIFO or socket is no file this program made or keeps.
    if (!S_ISREG(info.st_mode)) {
      SetLastError(ERROR_BAD_FILE_TYPE);
      return FALSE;
    }
  }
  if (unlink(host.c_str()) != 0) {
    SetLastError(ErrorOfErrno(host, errno));
    return FALSE;
  }
  return TRUE;
}

namespace {

// Set by tests: called after MoveFileExW has looked at what stands at the destination and before
// its rename, the window in which something else may be put there.
std::atomic<void (*)(const char*)> g_before_rename{nullptr};
// Set by tests: renames as on a file system without renameat2's flags.
std::atomic<bool> g_rename_without_flags{false};

// How often a replace looks again when what stands at the destination changed under it.
constexpr int kReplaceLooks = 8;

// Gives the plain file `file` the permission bits of `old` (what it is to replace), and its owner
// and group where this process may set them: root may give any owner, a user at most a group of
// his own. A user's private file stays private when it is written anew.
void TakeAccessOf(const std::string& file, const struct stat& old) {
  struct stat now;
  if (lstat(file.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      lchown(file.c_str(), old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid) {
    lchown(file.c_str(), static_cast<uid_t>(-1), old.st_gid);  // refused: EPERM, left as it is
  }
  chmod(file.c_str(), old.st_mode & 0777);
}

// The file whose access a file replacing `to` takes: the plain file there, or the one a link
// there leads to. False when there is none.
bool AccessToKeep(const std::string& to, const struct stat& there, struct stat* access) {
  if (S_ISREG(there.st_mode)) {
    *access = there;
    return true;
  }
  return S_ISLNK(there.st_mode) && StatPath(to, access) && S_ISREG(access->st_mode);
}

bool NoRenameFlags(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

int RenameWithFlags(const std::string& from, const std::string& to, unsigned flags) {
  if (g_rename_without_flags.load()) {
    errno = EINVAL;
    return -1;
  }
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

// The outcome of one try at putting `from` in the place of `to`.
enum class Placed { kDone, kFailed, kLookAgain };

// Puts the plain file `from` where nothing stood, without ever replacing what appeared there
// since: kLookAgain when something did (`replace`), ERROR_ALREADY_EXISTS otherwise.
Placed PlaceWhereNothingIs(const std::string& from, const std::string& to, bool replace) {
  if (RenameWithFlags(from, to, RENAME_NOREPLACE) == 0) return Placed::kDone;
  if (errno == EEXIST) {
    if (replace) return Placed::kLookAgain;
    SetLastError(ERROR_ALREADY_EXISTS);
    return Placed::kFailed;
  }
  if (!NoRenameFlags(errno)) {
    SetLastError(ErrorOfErrno(to, errno));
    return Placed::kFailed;
  }
  // A file system without the flags: a second name made by link() is as exclusive; where even
  // links are refused, the rename after the look above is what remains.
  if (!replace) {
    if (link(from.c_str(), to.c_str()) == 0) {
      unlink(from.c_str());
      return Placed::kDone;
    }
    if (errno == EEXIST) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return Placed::kFailed;
    }
  }
  if (rename(from.c_str(), to.c_str()) == 0) return Placed::kDone;
  SetLastError(ErrorOfErrno(to, errno));
  return Placed::kFailed;
}

// Replaces the plain file (or link) at `to` by the plain file `from` in one exchange, then looks
// at what came back: a plain file or a link is the old one and goes; anything else was put there
// since the look before, and is exchanged back, left as it was.
Placed ExchangeWithFile(const std::string& from, const std::string& to) {
  if (RenameWithFlags(from, to, RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT) return Placed::kLookAgain;  // gone since the look: nothing to exchange
    if (!NoRenameFlags(errno)) {
      SetLastError(ErrorOfErrno(to, errno));
      return Placed::kFailed;
    }
    // A file system without the flags: the rename after the look above is what remains.
    if (rename(from.c_str(), to.c_str()) == 0) return Placed::kDone;
    SetLastError(ErrorOfErrno(to, errno));
    return Placed::kFailed;
  }
  struct stat back;
  if (lstat(from.c_str(), &back) != 0 || S_ISREG(back.st_mode) || S_ISLNK(back.st_mode)) {
    // The old file, under the temporary name of the writer: a killed run leaves it for the
    // next one's clean-up.
    unlink(from.c_str());
    return Placed::kDone;
  }
  const DWORD error = S_ISDIR(back.st_mode) ? ERROR_DIRECTORY_NOT_SUPPORTED : NotAFileError(back);
  // Should the exchange back fail, what came back still goes back, over the new file: it must
  // not stay under the temporary name, which the writer removes.
  if (RenameWithFlags(from, to, RENAME_EXCHANGE) != 0) rename(from.c_str(), to.c_str());
  SetLastError(error);
  return Placed::kFailed;
}

}  // namespace

void HostTestBeforeRename(void (*hook)(const char* host_destination)) {
  g_before_rename.store(hook);
}

void HostTestRenameWithoutFlags(bool on) { g_rename_without_flags.store(on); }

BOOL HostTakeAccessW(LPCWSTR file, LPCWSTR like) {
  if (file == nullptr || like == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string host = StripTrailingSlash(HostPathFromWindows(file));
  const std::string model = StripTrailingSlash(HostPathFromWindows(like));
  struct stat old;
  if (!StatPath(model, &old)) {
    SetLastError(ErrorOfErrno(model, errno));
    return FALSE;
  }
  TakeAccessOf(host, old);
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR new_path, DWORD flags) {
  if (existing == nullptr || new_path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string from = StripTrailingSlash(HostPathFromWindows(existing));
  const std::string to = StripTrailingSlash(HostPathFromWindows(new_path));
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  struct stat info;
  if (!StatPath(from, &info)) {
    SetLastError(MissingError(from));
    return FALSE;
  }
  for (int look = 0; look < kReplaceLooks; ++look) {
    struct stat there;
    const bool present = lstat(to.c_str(), &there) == 0;
    if (present && !replace) {
      SetLastError(ERROR_ALREADY_EXISTS);  // a link that leads nowhere is there all the same
      return FALSE;
    }
    if (present && !S_ISDIR(there.st_mode) && NotAFileError(there) != ERROR_SUCCESS) {
      SetLastError(NotAFileError(there));
      return FALSE;
    }
    struct stat target_info;
    if (StatPath(to, &target_info)) {
      if (!replace || S_ISDIR(target_info.st_mode)) {
        SetLastError(replace ? ERROR_DIRECTORY_NOT_SUPPORTED : ERROR_ALREADY_EXISTS);
        return FALSE;
      }
      if (!IsWritable(target_info)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
    }
    if (!ParentExists(to)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    struct stat access;
    if (present && replace && AccessToKeep(to, there, &access)) TakeAccessOf(from, access);
    if (auto* hook = g_before_rename.load()) hook(to.c_str());
    if (!S_ISREG(info.st_mode)) {
      // A folder moves by a plain rename, which never puts it in place of a file.
      if (rename(from.c_str(), to.c_str()) == 0) return TRUE;
      SetLastError(ErrorOfErrno(to, errno));
      return FALSE;
    }
    const Placed placed =
        present ? ExchangeWithFile(from, to) : PlaceWhereNothingIs(from, to, replace);
    if (placed != Placed::kLookAgain) return placed == Placed::kDone ? TRUE : FALSE;
  }
  SetLastError(ERROR_ALREADY_EXISTS);
  return FALSE;
}

BOOL MoveFileW(LPCWSTR existing, LPCWSTR new_path) { return MoveFileExW(existing, new_path, 0); }

BOOL CopyFileW(LPCWSTR existing, LPCWSTR new_path, BOOL fail_if_exists) {
  if (existing == nullptr || new_path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string from = HostPathFromWindows(existing);
  const std::string to = StripTrailingSlash(HostPathFromWindows(new_path));
  struct stat info;
  if (!StatPath(from, &info)) {
    SetLastError(MissingError(from));
    return FALSE;
  }
  if (S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct stat target_info;
  if (lstat(to.c_str(), &target_info) == 0 && !S_ISDIR(target_info.st_mode) &&
      NotAFileError(target_info) != ERROR_SUCCESS) {
    SetLastError(NotAFileError(target_info));
    return FALSE;
  }
  if (StatPath(to, &target_info)) {
    if (fail_if_exists) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    if (S_ISDIR(target_info.st_mode) || !IsWritable(target_info)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetLastError(ErrorOfErrno(from, errno));
    return FALSE;
  }
  std::string temporary = to + ".copy-XXXXXX";
  const int out = mkostemp(temporary.data(), O_CLOEXEC);
  if (out < 0) {
    SetLastError(ErrorOfErrno(to, errno));
    close(in);
    return FALSE;
  }
  std::string chunk(kCopyChunk, '\0');
  bool ok = true;
  for (;;) {
    const ssize_t got = read(in, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ssize_t written = 0;
    while (written < got) {
      const ssize_t put = write(out, chunk.data() + written, got - written);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ok = false;
        break;
      }
      written += put;
    }
    if (!ok) break;
  }
  const int error = errno;
  close(in);
  fchmod(out, info.st_mode & 0777);
  if (close(out) != 0) ok = false;
  if (!ok || rename(temporary.c_str(), to.c_str()) != 0) {
    SetLastError(ok ? HostErrorFromErrno(errno) : HostErrorFromErrno(error));
    unlink(temporary.c_str());
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
  const std::string host = StripTrailingSlash(HostPathFromWindows(path));
  if (path == nullptr || *path == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (mkdir(host.c_str(), kNewFolderMode) != 0) {
    SetLastError(errno == ENOENT    ? ERROR_PATH_NOT_FOUND
                 : errno == ENOTDIR ? MissingError(host)
                                    : HostErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  const std::string host = StripTrailingSlash(HostPathFromWindows(path));
  if (path == nullptr || rmdir(host.c_str()) != 0) {
    SetLastError(path == nullptr ? ERROR_PATH_NOT_FOUND : ErrorOfErrno(host, errno));
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string host = HostPathFromWindows(path);
  struct stat info;
  if (!StatPath(host, &info)) {
    SetLastError(ErrorOfErrno(host, errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return IsWritable(info) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string host = HostPathFromWindows(path);
  struct stat info;
  if (!StatPath(host, &info)) {
    SetLastError(ErrorOfErrno(host, errno));
    return FALSE;
  }
  mode_t mode = info.st_mode & 07777;
  if (!S_ISDIR(info.st_mode)) {
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
  }
  if (chmod(host.c_str(), mode) != 0) {
    SetLastError(HostErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD buffer_length, LPWSTR buffer) {
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) {
    SetLastError(HostErrorFromErrno(errno));
    return 0;
  }
  const std::u16string windows = HostPathToWindows(cwd);
  std::free(cwd);
  if (buffer == nullptr || buffer_length < windows.size() + 1) {
    return static_cast<DWORD>(windows.size() + 1);
  }
  windows.copy(buffer, windows.size());
  buffer[windows.size()] = 0;
  return static_cast<DWORD>(windows.size());
}

DWORD HostWriteTargetW(LPCWSTR path, LPWSTR buffer, DWORD buffer_length) {
  if (path == nullptr || *path == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  // As many links as the host itself follows in one lookup.
  constexpr int kMostLinks = 40;
  std::string host = StripTrailingSlash(HostPathFromWindows(path));
  bool linked = false;
  for (int links = 0;; ++links) {
    struct stat info;
    if (lstat(host.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = readlink(host.c_str(), target.data(), target.size());
    if (links == kMostLinks || length <= 0 || static_cast<size_t>(length) >= target.size()) {
      SetLastError(links == kMostLinks ? ERROR_CANT_RESOLVE_FILENAME : ERROR_PATH_NOT_FOUND);
      return 0;
    }
    target.resize(static_cast<size_t>(length));
    if (target[0] != '/') target = host.substr(0, host.find_last_of('/') + 1) + target;
    host = StripTrailingSlash(target);
    linked = true;
  }
  // Only a plain file, or nothing, may be replaced: the rename would put a plain file in place
  // of a device, FIFO or socket, and cannot replace a folder.
  struct stat info;
  if (lstat(host.c_str(), &info) == 0 && NotAFileError(info) != ERROR_SUCCESS) {
    SetLastError(NotAFileError(info));
    return 0;
  }
  std::u16string windows(path, HostWideLength(path));
  if (linked) {
    // The folder as the host reaches it, so that ".." after a linked folder means what the
    // link's own lookup would make of it; a missing folder is no place to write.
    const size_t slash = host.find_last_of('/');
    const std::string folder = slash == 0 ? "/" : host.substr(0, slash);
    char* real = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    struct stat info;
    if (real == nullptr || stat(real, &info) != 0 || !S_ISDIR(info.st_mode)) {
      const bool found = real != nullptr;
      const int error = errno;
      std::free(real);
      SetLastError(found ? ERROR_DIRECTORY : ErrorOfErrno(host, error));
      return 0;
    }
    std::string resolved = real;
    std::free(real);
    if (resolved.back() != '/') resolved += '/';
    resolved += host.substr(slash == std::string::npos ? 0 : slash + 1);
    windows = HostPathToWindows(resolved);
  }
  if (buffer == nullptr || buffer_length < windows.size() + 1) {
    return static_cast<DWORD>(windows.size() + 1);
  }
  windows.copy(buffer, windows.size());
  buffer[windows.size()] = 0;
  return static_cast<DWORD>(windows.size());
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string host = HostPathFromWindows(path);
  if (chdir(host.c_str()) != 0) {
    SetLastError(ErrorOfErrno(host, errno));
    return FALSE;
  }
  return TRUE;
}
