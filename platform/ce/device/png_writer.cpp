// Screenshots of the landscape picture for scripted runs and tests.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "platform/ce/device/device.h"
#include "platform/ce/device/panel.h"
#include "platform/kernel/error_text.h"
#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"

namespace {

// What the writes of one picture learnt: the host's errno of the write that failed, or libpng's
// own message when it stopped for a reason of its own. libpng prints nothing itself.
struct PngWrite {
  std::FILE* file = nullptr;
  int error = 0;
  std::string message;
};

PngWrite* WriteOf(png_structp png) { return static_cast<PngWrite*>(png_get_io_ptr(png)); }

void WriteData(png_structp png, png_bytep data, png_size_t length) {
  PngWrite* write = WriteOf(png);
  errno = 0;
  if (std::fwrite(data, 1, length, write->file) != length) {
    write->error = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

void FlushData(png_structp png) {
  PngWrite* write = WriteOf(png);
  errno = 0;
  if (std::fflush(write->file) != 0) {
    write->error = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

void KeepError(png_structp png, png_const_charp message) {
  auto* write = static_cast<PngWrite*>(png_get_error_ptr(png));
  if (write->error == 0 && write->message.empty()) write->message = message;
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Where a link at `path` leads (a relative target read from the link's folder); "" when `path` is
// no link.
std::string LinkTarget(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::string();
  std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
  const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
  if (length <= 0) return std::string();
  const std::string to(target.data(), static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  if (to[0] == '/' || slash == std::string::npos) return to;
  return path.substr(0, slash + 1) + to;
}

// The cause of an open of `path` that failed with `error`. A shot's name that is a link to a
// place that cannot be made is missing along the link's target, not beside the link (where the
// link itself stands).
DWORD CauseOfOpen(const std::string& path, int error) {
  if (error == ENXIO) return ERROR_BAD_FILE_TYPE;
  if (error == ENOENT || error == ENOTDIR) {
    std::string target = path;
    // A chain of links is followed as far as the system would; a loop ends in ELOOP instead.
    for (int hops = 0; hops < 40; ++hops) {
      std::string next = LinkTarget(target);
      if (next.empty()) break;
      target = std::move(next);
    }
    return HostPathErrorFromErrno(target, error);
  }
  return HostPathErrorFromErrno(path, error);
}

// Opens `path` for a new picture. Only a plain file (or nothing) takes one: a FIFO named like a
// shot would block the open for ever and a device would swallow it, so those are left alone and
// the open fails with `*error` (a platform error code) saying what stands there.
std::FILE* OpenPicture(const std::string& path, DWORD* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = CauseOfOpen(path, errno);
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    *error = ERROR_BAD_FILE_TYPE;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    *error = HostErrorFromErrno(errno);
    close(fd);
  }
  return file;
}

std::string CauseOfErrno(const std::string& path, int error) {
  return HostDescribeError(HostPathErrorFromErrno(path, error));
}

}  // namespace

bool HostDeviceWritePng(const std::string& path, std::string* cause) {
  std::vector<std::uint16_t> picture;
  int width;
  int height;
  HostPanelReadLandscape(&picture, &width, &height);
  PngWrite write;
  DWORD openError = ERROR_SUCCESS;
  write.file = OpenPicture(path, &openError);
  if (write.file == nullptr) {
    if (cause != nullptr) *cause = HostDescribeError(openError);
    return false;
  }
  // Made before the jump point: a write error (a full disk) jumps back to it, past anything made
  // after it, which would never be freed.
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &write, KeepError, IgnoreWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    std::fclose(write.file);
    std::remove(path.c_str());
    if (cause != nullptr) {
      *cause = write.error != 0        ? CauseOfErrno(path, write.error)
               : info == nullptr       ? HostDescribeError(ERROR_NOT_ENOUGH_MEMORY)
               : write.message.empty() ? "the picture could not be encoded"
                                       : "the picture could not be encoded: " + write.message;
    }
    return false;
  }
  png_set_write_fn(png, &write, WriteData, FlushData);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint16_t p = picture[static_cast<std::size_t>(y) * width + x];
      // Widen 5 and 6 bits to 8 by repeating the top bits, so white stays 255.
      const unsigned r = (p >> 11) & 0x1F;
      const unsigned g = (p >> 5) & 0x3F;
      const unsigned b = p & 0x1F;
      row[x * 3 + 0] = static_cast<png_byte>((r << 3) | (r >> 2));
      row[x * 3 + 1] = static_cast<png_byte>((g << 2) | (g >> 4));
      row[x * 3 + 2] = static_cast<png_byte>((b << 3) | (b >> 2));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The last of the picture may reach the disk only now: a full disk shows here.
  errno = 0;
  if (std::fclose(write.file) != 0) {
    if (cause != nullptr) *cause = CauseOfErrno(path, errno != 0 ? errno : EIO);
    std::remove(path.c_str());
    return false;
  }
  return true;
}
