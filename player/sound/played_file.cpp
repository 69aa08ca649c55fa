#include "player/sound/played_file.h"

#include <mutex>
#include <set>

#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "platform/ce/coredll_system.h"

namespace {

// Paths already named in this run, by every stream and reader (the sound thread and the movie
// reader's thread report too).
std::mutex& NamedMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::set<std::string>& NamedPaths() {
  static auto* paths = new std::set<std::string>;
  return *paths;
}

// "698121" as "698,121", as the archive lines write sizes.
std::string Grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

}  // namespace

void CPlayedFile::Watch(const char* path, std::uint64_t size) {
  path_ = path != nullptr ? path : "";
  size_ = size;
  reported_ = false;
}

void CPlayedFile::Forget() {
  path_.clear();
  size_ = 0;
  reported_ = false;
}

bool CPlayedFile::Shrank() const {
  if (path_.empty()) return false;
  const std::int32_t now = FileGetSize(path_.c_str());
  return now < 0 || static_cast<std::uint64_t>(now) < size_;
}

void CPlayedFile::Report(const char* consequence) {
  if (path_.empty() || reported_) return;
  reported_ = true;
  {
    std::lock_guard<std::mutex> lock(NamedMutex());
    if (!NamedPaths().insert(path_).second) return;
  }
  const std::int32_t now = FileGetSize(path_.c_str());
  std::string line = path_ + " changed while it played: ";
  if (now < 0) {
    line += "it is gone";
  } else if (static_cast<std::uint64_t>(now) < size_) {
    line += Grouped(static_cast<std::uint64_t>(now)) + " of " + Grouped(size_) + " bytes are left";
  } else {
    // Copied over in place: emptied, then written again by the time the loss was seen.
    line += "it was emptied and written again (" + Grouped(static_cast<std::uint64_t>(now)) +
            " bytes now, " + Grouped(size_) + " before)";
  }
  line += "; ";
  line += consequence;
  OutputDebugStringW(SjisToWideTemp(line.c_str()));
}
