// The kernel object behind a file handle (internal to the kernel).
#pragma once

#include <mutex>
#include <string>

#include "platform/kernel/kernel_object.h"

class HostFileObject : public HostKernelObject {
 public:
  HostFileObject(int fd, bool can_read, bool can_write, std::string host_path)
      : HostKernelObject(Kind::kFile),
        fd_(fd),
        can_read_(can_read),
        can_write_(can_write),
        host_path_(std::move(host_path)) {}
  ~HostFileObject() override;

  int fd() const { return fd_; }
  bool can_read() const { return can_read_; }
  bool can_write() const { return can_write_; }
  const std::string& host_path() const { return host_path_; }
  // Serialises uses of the file pointer by several threads on one handle.
  std::mutex& mutex() { return mutex_; }

 private:
  int fd_;
  bool can_read_;
  bool can_write_;
  std::string host_path_;
  std::mutex mutex_;
};

// The file object of a handle (referenced; Release it), or nullptr with ERROR_INVALID_HANDLE.
HostFileObject* HostAcquireFile(HANDLE handle);
