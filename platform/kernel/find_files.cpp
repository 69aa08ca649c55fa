// Folder searches: the whole listing is taken when the search starts and handed out in order.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/path_mapping.h"

namespace {

std::atomic<bool> g_listLinksLeadingNowhere{false};

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochIn100ns = 116444736000000000ull;

struct FoundEntry {
  std::string name;
  struct stat info;
};

class HostFindObject : public HostKernelObject {
 public:
  explicit HostFindObject(std::vector<FoundEntry> entries)
      : HostKernelObject(Kind::kFind), entries_(std::move(entries)) {}
  bool Next(FoundEntry* entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_ >= entries_.size()) return false;
    *entry = entries_[next_++];
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<FoundEntry> entries_;
  size_t next_ = 0;
};

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// '*' matches any run of bytes, '?' one character (one byte here; names are UTF-8 and a
// non-ASCII '?' match is rare enough to accept that).
bool WildcardMatch(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && FoldAscii(*pattern) == FoldAscii(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

FILETIME ToFileTime(const struct timespec& time) {
  const uint64_t ticks = kUnixEpochIn100ns + static_cast<uint64_t>(time.tv_sec) * 10000000ull +
                         static_cast<uint64_t>(time.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

void Fill(const FoundEntry& entry, LPWIN32_FIND_DATAW data) {
  *data = WIN32_FIND_DATAW{};
  if (S_ISDIR(entry.info.st_mode)) {
    data->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  } else if (!S_ISREG(entry.info.st_mode)) {
    // A FIFO, socket or device node holds no data to read; its size says nothing.
    data->dwFileAttributes = FILE_ATTRIBUTE_DEVICE;
  } else {
    data->dwFileAttributes =
        (entry.info.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    const uint64_t size = static_cast<uint64_t>(entry.info.st_size);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  }
  data->ftCreationTime = ToFileTime(entry.info.st_ctim);
  data->ftLastAccessTime = ToFileTime(entry.info.st_atim);
  data->ftLastWriteTime = ToFileTime(entry.info.st_mtim);
  const std::u16string name = HostUtf8ToUtf16(entry.name);
  const size_t length = std::min<size_t>(name.size(), MAX_PATH - 1);
  name.copy(data->cFileName, length);
  data->cFileName[length] = 0;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (pattern == nullptr || data == nullptr || *pattern == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::u16string windows(pattern, HostWideLength(pattern));
  const size_t cut = windows.find_last_of(u"\\/");
  std::u16string folder_part = cut == std::u16string::npos ? u"." : windows.substr(0, cut + 1);
  std::u16string name_part = cut == std::u16string::npos ? windows : windows.substr(cut + 1);
  if (cut == std::u16string::npos && name_part.size() >= 2 && name_part[1] == u':') {
    name_part.erase(0, 2);  // "C:*.dat": the drive's current folder is ours
  }
  std::string name_pattern = HostUtf16ToUtf8(name_part);
  if (name_pattern.empty()) {
    // A path ending in a separator names no entry, as on the real platform.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (name_pattern == "*.*") name_pattern = "*";
  const std::string folder = HostPathFromWindows(folder_part.c_str());
  struct stat folder_info;
  if (stat(folder.c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<FoundEntry> entries;
  const bool wild = name_pattern.find_first_of("*?") != std::string::npos;
  const bool links_leading_nowhere = g_listLinksLeadingNowhere.load(std::memory_order_relaxed);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    // A folder that is there but cannot be listed is not an empty one.
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!WildcardMatch(name_pattern.c_str(), name.c_str())) continue;
      FoundEntry found{name, {}};
      const std::string full = (folder == "/" ? "/" : folder + "/") + name;
      if (stat(full.c_str(), &found.info) != 0) {
        // A link that leads nowhere (its target missing, or a loop): the desktop lists it as an
        // empty file, which cannot be opened; on the device it is not there.
        if (!links_leading_nowhere || lstat(full.c_str(), &found.info) != 0 ||
            !S_ISLNK(found.info.st_mode)) {
          continue;
        }
        found.info.st_size = 0;
      }
      entries.push_back(std::move(found));
    }
    closedir(dir);
  }
  std::sort(entries.begin(), entries.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
  if (!wild && entries.size() > 1) {
    // Several case variants of one name: the one path mapping would pick.
    const std::string chosen = HostPathFromWindows(pattern);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const FoundEntry& e) {
      return chosen.size() >= e.name.size() &&
             chosen.compare(chosen.size() - e.name.size(), e.name.size(), e.name) == 0;
    });
    FoundEntry keep = it != entries.end() ? *it : entries.front();
    entries.assign(1, keep);
  }
  if (entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto* search = new HostFindObject(std::move(entries));
  FoundEntry first;
  search->Next(&first);
  Fill(first, data);
  return HostRegisterHandle(search);
}

void HostListLinksLeadingNowhere(bool on) {
  g_listLinksLeadingNowhere.store(on, std::memory_order_relaxed);
}

bool HostListsLinksLeadingNowhere() {
  return g_listLinksLeadingNowhere.load(std::memory_order_relaxed);
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
  auto* search =
      static_cast<HostFindObject*>(HostAcquireHandle(handle, HostKernelObject::Kind::kFind));
  if (search == nullptr) return FALSE;
  FoundEntry entry;
  const bool found = search->Next(&entry);
  search->Release();
  if (!found) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  if (data != nullptr) Fill(entry, data);
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  HostKernelObject* object = HostAcquireHandle(handle, HostKernelObject::Kind::kFind);
  if (object == nullptr) return FALSE;
  object->Release();
  return HostCloseHandle(handle);
}
