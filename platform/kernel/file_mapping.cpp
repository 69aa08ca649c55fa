// File mapping over mmap. A mapping object keeps its own descriptor; views are tracked by
// address so that UnmapViewOfFile knows their extent, and every view is guarded against its file
// shrinking under it (view_guard.h).
#include "platform/kernel/file_mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/kernel/file_object.h"
#include "platform/kernel/view_guard.h"

namespace {

class HostMappingObject : public HostKernelObject {
 public:
  // Takes ownership of `fd`, which the destructor closes. `size` is in bytes and is the limit that
  // MapViewOfFile checks views against.
  HostMappingObject(int fd, uint64_t size, bool writable)
      : HostKernelObject(Kind::kFileMapping), fd_(fd), size_(size), writable_(writable) {}
  ~HostMappingObject() override {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  uint64_t size() const { return size_; }
  bool writable() const { return writable_; }

 private:
  int fd_;
  uint64_t size_;
  bool writable_;
};

struct View {
  // Start and length as mmap gave them, whole lead-in included. They can differ from the address
  // handed out, and munmap needs these.
  void* base;
  size_t length;
  int guard;  // the view's slot in the SIGBUS guard
};

struct ViewTable {
  std::mutex mutex;
  std::map<const void*, View> views;  // by the address handed out
};

ViewTable& Views() {
  // Never destroyed, so a thread that still unmaps a view while the program exits finds a live
  // table and mutex.
  static auto* table = new ViewTable;
  return *table;
}

}  // namespace

HANDLE CreateFileForMappingW(LPCWSTR path, DWORD access, DWORD share_mode,
                             LPSECURITY_ATTRIBUTES security, DWORD disposition,
                             DWORD flags_and_attributes, HANDLE template_file) {
  return CreateFileW(path, access, share_mode, security, disposition, flags_and_attributes,
                     template_file);
}

HANDLE CreateFileMappingW(HANDLE file_handle, LPSECURITY_ATTRIBUTES security, DWORD protection,
                          DWORD maximum_high, DWORD maximum_low, LPCWSTR name) {
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 0
  // give 4294967296 bytes.
  const uint64_t maximum = (static_cast<uint64_t>(maximum_high) << 32) | maximum_low;
  // The low byte holds the page protection; section flags such as SEC_COMMIT sit above it and are
  // dropped here.
  const DWORD page_protection = protection & 0xFF;
  const bool writable = page_protection == PAGE_READWRITE;
  if (page_protection != PAGE_READONLY && page_protection != PAGE_READWRITE &&
      page_protection != PAGE_WRITECOPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (file_handle == INVALID_HANDLE_VALUE) {
    // With no file behind the mapping there is no size to fall back on, so zero is refused.
    if (maximum == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // Memory shared by every view of this mapping, as paging-file backed sections are.
    const int fd = memfd_create("kestrel-mapping", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(maximum)) != 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      if (fd >= 0) close(fd);
      return nullptr;
    }
    return HostRegisterHandle(new HostMappingObject(fd, maximum, true));
  }
  HostFileObject* file = HostAcquireFile(file_handle);
  if (file == nullptr) return nullptr;
  HANDLE result = nullptr;
  struct stat info;
  // Reading is required even for a writable mapping, because every view is mapped with PROT_READ
  // and mmap refuses that on a write-only descriptor.
  if ((writable && !file->can_write()) || !file->can_read()) {
    SetLastError(ERROR_ACCESS_DENIED);
  } else if (fstat(file->fd(), &info) != 0) {
    SetLastError(HostErrorFromErrno(errno));
  } else {
    const uint64_t file_size = static_cast<uint64_t>(info.st_size);
    // Zero means the whole file. For a 1000-byte file, a maximum of 500 limits the mapping and
    // leaves the file alone; 4096 grows the file to 4096 bytes when writable and is denied
    // otherwise.
    const uint64_t size = maximum == 0 ? file_size : maximum;
    if (size == 0) {
      SetLastError(ERROR_FILE_INVALID);  // an empty file cannot be mapped
    } else if (size > file_size && !writable) {
      SetLastError(ERROR_ACCESS_DENIED);
    } else if (size > file_size && ftruncate(file->fd(), static_cast<off_t>(size)) != 0) {
      SetLastError(HostErrorFromErrno(errno));
    } else {
      // The duplicate lets the mapping outlive the caller's file handle.
      const int fd = dup(file->fd());
      if (fd < 0) {
        SetLastError(HostErrorFromErrno(errno));
      } else {
        result = HostRegisterHandle(new HostMappingObject(fd, size, writable));
      }
    }
  }
  // Every path after the acquire comes through here, so the file's reference is given back on
  // failure too.
  file->Release();
  return result;
}

LPVOID MapViewOfFile(HANDLE mapping_handle, DWORD access, DWORD offset_high, DWORD offset_low,
                     SIZE_T bytes) {
  auto* mapping = static_cast<HostMappingObject*>(
      HostAcquireHandle(mapping_handle, HostKernelObject::Kind::kFileMapping));
  if (mapping == nullptr) return nullptr;
  const uint64_t offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
  const bool want_write = (access & FILE_MAP_WRITE) != 0;
  // Write wins when both bits are set. A copy view needs no writable mapping, as MAP_PRIVATE keeps
  // its changes out of the file.
  const bool copy = (access & FILE_MAP_COPY) != 0 && !want_write;
  LPVOID result = nullptr;
  // The offset is checked first so that the subtraction cannot wrap. With size 10000 and offset
  // 8192, 1808 bytes remain: asking for 2000 fails, and 0 takes all 1808.
  if (offset > mapping->size() || (bytes == 0 && offset == mapping->size()) ||
      (bytes != 0 && bytes > mapping->size() - offset)) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else if (want_write && !mapping->writable()) {
    SetLastError(ERROR_ACCESS_DENIED);
  } else {
    const size_t length = bytes == 0 ? static_cast<size_t>(mapping->size() - offset) : bytes;
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // mmap accepts only page-aligned offsets, so the view starts earlier and the caller's pointer
    // is moved forward. With 4096-byte pages, offset 5000 and 100 bytes map 1004 bytes from 4096
    // and return base + 904.
    const uint64_t aligned = offset - offset % page;
    const size_t lead = static_cast<size_t>(offset - aligned);
    const int protection = PROT_READ | ((want_write || copy) ? PROT_WRITE : 0);
    const int flags = copy ? MAP_PRIVATE : MAP_SHARED;
    void* base =
        mmap(nullptr, length + lead, protection, flags, mapping->fd(), static_cast<off_t>(aligned));
    // Skipped when mmap failed, so errno still holds mmap's reason below.
    const int guard = base == MAP_FAILED ? -1 : HostGuardView(base, length + lead, protection);
    if (base == MAP_FAILED) {
      SetLastError(HostErrorFromErrno(errno));
    } else if (guard < 0) {
      // An unguarded view would kill the process when its file shrinks.
      munmap(base, length + lead);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } else {
      result = static_cast<unsigned char*>(base) + lead;
      ViewTable& table = Views();
      std::lock_guard<std::mutex> lock(table.mutex);
      // Keyed by the caller's address, not the page start, so UnmapViewOfFile must be given
      // exactly what was returned here.
      table.views[result] = View{base, length + lead, guard};
    }
  }
  // The view stays valid after the mapping object is gone: mmap's pages do not depend on the
  // descriptor, and unmapping uses only the table's record.
  mapping->Release();
  return result;
}

BOOL UnmapViewOfFile(LPCVOID address) {
  View view{};
  {
    ViewTable& table = Views();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.views.find(address);
    if (it == table.views.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    view = it->second;
    // Erased before munmap. Once the pages are free another thread may be given the same address,
    // and its new record must not be the one removed. Of two calls with one address, only the
    // first finds it.
    table.views.erase(it);
  }
  // The guard lets go while the range is still ours; after munmap the same addresses could belong
  // to another mapping.
  HostUnguardView(view.guard);
  munmap(view.base, view.length);
  return TRUE;
}

BOOL HostViewCutShort(LPCVOID address) {
  ViewTable& table = Views();
  // Held while the guard is asked: UnmapViewOfFile removes the record under this lock before it
  // gives up the slot, so a slot found here still belongs to this view. An unknown address gives
  // FALSE.
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.views.find(address);
  return it != table.views.end() && HostGuardedViewCut(it->second.guard) ? TRUE : FALSE;
}
