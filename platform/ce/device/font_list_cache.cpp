// The saved font list: a little-endian file of the key, the watched paths and the faces.
#include "platform/ce/device/font_list_cache.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

namespace {

// The third byte is what tells the two files apart, so either decoder refuses the other's file
// before it reads a single field.
constexpr char kMagic[4] = {'K', 'F', 'L', 'S'};
// The resolutions' file: the same key and watched paths, then the resolutions.
constexpr char kResolutionsMagic[4] = {'K', 'F', 'R', 'S'};
// Decode accepts this exact number only. Any change to what Encode writes needs a new one, so that
// files in the old layout fail to decode and count as nothing saved.
constexpr std::uint32_t kFormatVersion = 1;
// Far above any real installation; a larger count is damage.
constexpr std::uint32_t kMaxEntries = 1u << 20;
// The longest text Reader::Text accepts, 65536 bytes inclusive; one longer text fails the whole
// decode.
constexpr std::uint32_t kMaxText = 1u << 16;
// Compared with the size fstat reports before the buffer is allocated, so a huge file costs no
// memory.
constexpr std::size_t kMaxFileBytes = 64u << 20;

// Fixed parts of the records after their text: exists, inode, size, modified s/ns, changed s/ns;
// and weight, slant, spacing, flags.
constexpr std::size_t kWatchedFixedBytes = 1 + 8 + 8 + 8 + 4 + 8 + 4;
constexpr std::size_t kFaceFixedBytes = 4 + 4 + 4 + 1;
// A resolution: its key's and file's length words, the face index and the embolden flag.
constexpr std::size_t kResolutionFixedBytes = 4 + 4 + 4 + 1;
// Decode divides the bytes left by these sizes to bound a count before allocating, so they must
// follow every change to the fields Encode writes: 1 + 8 + 8 + 8 + 4 + 8 + 4 is 41.
static_assert(kWatchedFixedBytes == 41);
static_assert(kFaceFixedBytes == 13);
// Each flag has a bit of its own, so a Japanese TrueType face is stored as 3.
constexpr std::uint8_t kFlagJapanese = 1;
constexpr std::uint8_t kFlagTrueType = 2;

// The variables the font library reads to find its configuration and folders.
constexpr const char* kEnvironment[] = {
    "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_CACHE_HOME"};

// Appends values to a growing buffer. Integers are split by shifting, not copied from memory, so
// the bytes come out the same whatever the byte order of the machine.
class Writer {
 public:
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  // The lowest byte goes first: 0x01020304 is stored as 04 03 02 01.
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Signed values keep their bit pattern, so -1 is stored as four FF bytes and Reader::I32 turns
  // it back into -1.
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void I64(std::int64_t v) { U64(static_cast<std::uint64_t>(v)); }
  // A length word and then the bytes, with no terminator, so Reader::Text knows the size before it
  // touches the content.
  void Text(const std::string& text) {
    U32(static_cast<std::uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  void Raw(const char* data, std::size_t size) { bytes_.insert(bytes_.end(), data, data + size); }
  // Moves the buffer out, so this is the last call on a Writer.
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A cursor over bytes it does not own, which must outlive it. Every read checks Left() first, so
// at_ never passes size_ and the subtraction in Left() cannot wrap.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Left() const { return size_ - at_; }
  bool U8(std::uint8_t* v) {
    if (Left() < 1) return false;
    *v = data_[at_++];
    return true;
  }
  // A short read fails before the output or the cursor changes. The output is zeroed first because
  // the loop only ORs bytes into it.
  bool U32(std::uint32_t* v) {
    if (Left() < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= static_cast<std::uint32_t>(data_[at_++]) << (8 * i);
    return true;
  }
  bool U64(std::uint64_t* v) {
    if (Left() < 8) return false;
    *v = 0;
    for (int i = 0; i < 8; ++i) *v |= static_cast<std::uint64_t>(data_[at_++]) << (8 * i);
    return true;
  }
  bool I32(std::int32_t* v) {
    std::uint32_t u = 0;
    if (!U32(&u)) return false;
    *v = static_cast<std::int32_t>(u);
    return true;
  }
  bool I64(std::int64_t* v) {
    std::uint64_t u = 0;
    if (!U64(&u)) return false;
    *v = static_cast<std::int64_t>(u);
    return true;
  }
  // The length is held against the limit and the bytes left before anything is copied, so a
  // damaged length word can neither read past the end nor ask for a huge string. On failure the
  // cursor may already stand after the length word, so a caller has to drop the whole decode and
  // not try again.
  bool Text(std::string* text) {
    std::uint32_t length = 0;
    if (!U32(&length) || length > kMaxText || length > Left()) return false;
    text->assign(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return true;
  }
  // Checks for fixed bytes and steps over them only when they match.
  bool Raw(const char* expected, std::size_t size) {
    if (Left() < size || std::memcmp(data_ + at_, expected, size) != 0) return false;
    at_ += size;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Fails unless exactly the number of bytes fstat reported can be read. After a failure `out` may
// hold a partly filled buffer.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* out) {
  // O_NONBLOCK keeps the open from hanging when the path names a FIFO without a writer; the
  // S_ISREG test below then turns it away.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
            static_cast<std::uint64_t>(info.st_size) <= kMaxFileBytes;
  if (ok) {
    out->resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < out->size()) {
      const ssize_t n = read(fd, out->data() + got, out->size() - got);
      // An interrupted read has moved nothing and is simply tried again; an end of file or a real
      // error leaves `got` short, which fails the size check after the loop.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A file that changed size under us is taken as damaged.
    ok = got == out->size();
  }
  close(fd);
  return ok;
}

// write may take only part of the buffer, so each round goes on from what has been put so far.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<std::size_t>(n);
  }
  return true;
}

// Creates every leading part of the path in turn: for /home/u/.cache it tries /home, /home/u and
// then /home/u/.cache. The search starts at 1 to pass over the leading slash, which would
// otherwise give an empty first part.
bool MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    // A folder that is already there is no failure and keeps its permissions; 0700 applies just to
    // the ones made here.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // With no slash left, substr took the whole path, so the last folder has been made as well.
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

namespace {

// Both files: magic, version, key and watched paths, then the faces of the list or the
// resolutions.
std::vector<std::uint8_t> Encode(const HostFontListRecord& record, bool resolutions) {
  Writer w;
  w.Raw(resolutions ? kResolutionsMagic : kMagic, sizeof kMagic);
  w.U32(kFormatVersion);
  w.Text(record.key);
  w.U32(static_cast<std::uint32_t>(record.watched.size()));
  for (const HostWatchedPath& p : record.watched) {
    w.Text(p.path);
    w.U8(p.exists ? 1 : 0);
    w.U64(p.inode);
    w.U64(p.size);
    w.I64(p.modifiedSeconds);
    w.U32(p.modifiedNanoseconds);
    w.I64(p.changedSeconds);
    w.U32(p.changedNanoseconds);
  }
  // Just one of the record's two lists goes into a file; the other is ignored, so a caller may
  // leave it empty.
  if (resolutions) {
    w.U32(static_cast<std::uint32_t>(record.resolutions.size()));
    for (const HostFontResolution& r : record.resolutions) {
      w.Text(r.key);
      w.Text(r.file);
      w.I32(r.index);
      w.U8(r.embolden ? 1 : 0);
    }
    return w.Take();
  }
  w.U32(static_cast<std::uint32_t>(record.faces.size()));
  for (const HostFaceTraits& f : record.faces) {
    w.Text(f.family);
    w.I32(f.weight);
    w.I32(f.slant);
    w.I32(f.spacing);
    w.U8(static_cast<std::uint8_t>((f.japanese ? kFlagJapanese : 0) |
                                   (f.trueType ? kFlagTrueType : 0)));
  }
  return w.Take();
}

// Reads the fields in the very order Encode writes them, so the two have to change together. The
// work is done on a local record that replaces `out` after the last check.
bool Decode(const std::uint8_t* data, std::size_t size, bool resolutions, HostFontListRecord* out) {
  // An empty buffer may come with a null pointer. It is let through here and fails at the magic,
  // where the length test stops before the pointer is used.
  if (!data && size != 0) return false;
  Reader r(data, size);
  HostFontListRecord record;
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  if (!r.Raw(resolutions ? kResolutionsMagic : kMagic, sizeof kMagic) || !r.U32(&version) ||
      version != kFormatVersion || !r.Text(&record.key) || !r.U32(&count) || count > kMaxEntries) {
    return false;
  }
  // Each record holds at least its length word and fixed part.
  if (count > r.Left() / (4 + kWatchedFixedBytes)) return false;
  // The count is bounded by now, at 45 bytes a record: with 450 bytes left, at most 10 paths are
  // allocated, whatever the count word said.
  record.watched.resize(count);
  for (HostWatchedPath& p : record.watched) {
    std::uint8_t exists = 0;
    // Encode writes 0 or 1 for `exists`, so any other value means damage.
    if (!r.Text(&p.path) || !r.U8(&exists) || exists > 1 || !r.U64(&p.inode) || !r.U64(&p.size) ||
        !r.I64(&p.modifiedSeconds) || !r.U32(&p.modifiedNanoseconds) || !r.I64(&p.changedSeconds) ||
        !r.U32(&p.changedNanoseconds)) {
      return false;
    }
    p.exists = exists != 0;
  }
  if (resolutions) {
    // kResolutionFixedBytes already holds both length words, so no 4 is added here as it is for
    // paths and faces.
    if (!r.U32(&count) || count > kMaxEntries || count > r.Left() / kResolutionFixedBytes) {
      return false;
    }
    record.resolutions.resize(count);
    for (HostFontResolution& resolution : record.resolutions) {
      std::uint8_t embolden = 0;
      // A resolution without a face file or with a negative index could not be used, and one such
      // entry rejects the whole file.
      if (!r.Text(&resolution.key) || !r.Text(&resolution.file) || resolution.file.empty() ||
          !r.I32(&resolution.index) || resolution.index < 0 || !r.U8(&embolden) || embolden > 1) {
        return false;
      }
      resolution.embolden = embolden != 0;
    }
  } else {
    if (!r.U32(&count) || count > kMaxEntries || count > r.Left() / (4 + kFaceFixedBytes)) {
      return false;
    }
    record.faces.resize(count);
    for (HostFaceTraits& f : record.faces) {
      std::uint8_t flags = 0;
      // A face needs a family name, and a flag bit outside the two known ones, such as 4, is
      // refused.
      if (!r.Text(&f.family) || f.family.empty() || !r.I32(&f.weight) || !r.I32(&f.slant) ||
          !r.I32(&f.spacing) || !r.U8(&flags) || (flags & ~(kFlagJapanese | kFlagTrueType)) != 0) {
        return false;
      }
      f.japanese = (flags & kFlagJapanese) != 0;
      f.trueType = (flags & kFlagTrueType) != 0;
    }
  }
  // Bytes after the last record mean that the counts and the content disagree.
  if (r.Left() != 0) return false;
  *out = std::move(record);
  return true;
}

}  // namespace

std::vector<std::uint8_t> HostEncodeFontList(const HostFontListRecord& record) {
  return Encode(record, false);
}

bool HostDecodeFontList(const std::uint8_t* data, std::size_t size, HostFontListRecord* out) {
  return Decode(data, size, false, out);
}

std::vector<std::uint8_t> HostEncodeFontResolutions(const HostFontListRecord& record) {
  return Encode(record, true);
}

bool HostDecodeFontResolutions(const std::uint8_t* data, std::size_t size,
                               HostFontListRecord* out) {
  return Decode(data, size, true, out);
}

// stat follows symbolic links, so the state is that of the target. When stat fails, the other
// fields keep their zeros, so a path that was missing when saved and is still missing compares
// equal.
HostWatchedPath HostWatchPath(const std::string& path) {
  HostWatchedPath watched;
  watched.path = path;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return watched;
  watched.exists = true;
  watched.inode = static_cast<std::uint64_t>(info.st_ino);
  watched.size = static_cast<std::uint64_t>(info.st_size);
  watched.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  watched.modifiedNanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
  // The change time moves even where a tool sets the old modified time again after writing, so
  // such an edit is noticed too.
  watched.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
  watched.changedNanoseconds = static_cast<std::uint32_t>(info.st_ctim.tv_nsec);
  return watched;
}

std::string HostFontListKey() {
  std::string key = "fontconfig " + std::to_string(FcGetVersion());
  for (const char* name : kEnvironment) {
    const char* value = std::getenv(name);
    key += '\n';
    key += name;
    // An unset variable and an empty one give different keys, "HOME unset" against "HOME=", since
    // a program can treat the two differently.
    key += value ? "=" + std::string(value) : std::string(" unset");
  }
  return key;
}

std::string HostFontListCachePath() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // A relative or empty value is passed over, so the cache never depends on the current folder.
  if (cache && cache[0] == '/') return std::string(cache) + "/kestrel/font-list";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.cache/kestrel/font-list";
  return std::string();
}

namespace {

// An empty list path stays empty and turns this file off as well. Otherwise the path begins with
// '/', so rfind always finds the folder's end.
std::string ResolutionsCachePath() {
  const std::string list = HostFontListCachePath();
  if (list.empty()) return list;
  return list.substr(0, list.rfind('/')) + "/font-resolutions";
}

// The record saved at `path` when its key matches and every watched path is unchanged.
bool ReadRecord(const std::string& path, bool resolutions, HostFontListRecord* out) {
  if (path.empty()) return false;
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  HostFontListRecord record;
  if (!Decode(bytes.data(), bytes.size(), resolutions, &record)) return false;
  // Without watched paths the loop below would have nothing to compare and would accept the file
  // for good. The key is tested first because it spares a stat of every path when the settings
  // differ.
  if (record.key != HostFontListKey() || record.watched.empty()) return false;
  for (const HostWatchedPath& p : record.watched) {
    // Compares the whole state, so a path that appeared, vanished, was replaced by another inode
    // or changed its times makes the saved record stale.
    if (!(HostWatchPath(p.path) == p)) return false;
  }
  *out = std::move(record);
  return true;
}

// Takes the record by value because it fills in the key of the running process itself; a key set
// by the caller is overwritten. An empty list of watched paths is refused, as ReadRecord would
// never accept it.
bool WriteRecord(const std::string& path, bool resolutions, HostFontListRecord record) {
  if (path.empty() || record.watched.empty()) return false;
  record.key = HostFontListKey();
  const std::vector<std::uint8_t> bytes = Encode(record, resolutions);
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!MakeFolders(folder)) return false;
  // mkstemp replaces the X's in place, so it needs a writable string, and `temporary` then holds
  // the real name for the rename. The name lies beside the target because rename does not work
  // across file systems.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  // The data is flushed before the rename, so that a crash cannot leave the final name on a file
  // whose content never reached the disk.
  bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
  // close stands first in the expression so that the descriptor is released even after a failed
  // write; its own error counts as a failure too.
  ok = close(fd) == 0 && ok;
  // Until the rename succeeds, the old file is untouched and only the temporary one has to be
  // removed.
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Takes over the list and frees it. The strings belong to the library, so they are copied into the
// set before FcStrListDone; a null list adds nothing.
void AddPaths(FcStrList* list, std::set<std::string>* out) {
  if (!list) return;
  while (FcChar8* path = FcStrListNext(list)) out->insert(reinterpret_cast<const char*>(path));
  FcStrListDone(list);
}

}  // namespace

// `faces` is replaced only after the record passed every check, so a failed read leaves the
// caller's vector as it was.
bool HostReadFontList(std::vector<HostFaceTraits>* faces) {
  HostFontListRecord record;
  if (!ReadRecord(HostFontListCachePath(), false, &record)) return false;
  *faces = std::move(record.faces);
  return true;
}

bool HostWriteFontList(const std::vector<HostFaceTraits>& faces,
                       const std::vector<HostWatchedPath>& watched) {
  HostFontListRecord record;
  record.watched = watched;
  record.faces = faces;
  return WriteRecord(HostFontListCachePath(), false, std::move(record));
}

bool HostReadFontResolutions(std::vector<HostFontResolution>* resolutions,
                             std::vector<HostWatchedPath>* madeUnder) {
  HostFontListRecord record;
  if (!ReadRecord(ResolutionsCachePath(), true, &record)) return false;
  *resolutions = std::move(record.resolutions);
  // These are the saved states, which ReadRecord has just found equal to the present ones.
  if (madeUnder != nullptr) *madeUnder = std::move(record.watched);
  return true;
}

bool HostWriteFontResolutions(const std::vector<HostFontResolution>& resolutions,
                              const std::vector<HostWatchedPath>& watched) {
  HostFontListRecord record;
  record.watched = watched;
  record.resolutions = resolutions;
  return WriteRecord(ResolutionsCachePath(), true, std::move(record));
}

std::vector<HostWatchedPath> HostWatchFontConfiguration() {
  std::set<std::string> paths;
  // The library keeps ownership of the current configuration, so it is not destroyed here.
  FcConfig* config = FcConfigGetCurrent();
  AddPaths(FcConfigGetConfigFiles(config), &paths);
  // An include that was missing (as local.conf beside fonts.conf usually is) appears in the
  // folder of the file that names it.
  std::set<std::string> folders;
  // Runs while `paths` holds just the configuration files, so the parents of the font folders are
  // not watched. /etc/fonts/fonts.conf adds /etc/fonts; a file directly under the root adds
  // nothing, as its folder would come out empty.
  for (const std::string& path : paths) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) folders.insert(path.substr(0, slash));
  }
  paths.insert(folders.begin(), folders.end());
  AddPaths(FcConfigGetConfigDirs(config), &paths);
  AddPaths(FcConfigGetFontDirs(config), &paths);
  // An empty result makes the write functions refuse to save, so the user's places alone never
  // stand for a configuration that reported no paths.
  if (paths.empty()) return {};
  const char* home = std::getenv("HOME");
  const char* xdgConfig = std::getenv("XDG_CONFIG_HOME");
  std::string userConfig;
  if (xdgConfig && xdgConfig[0] == '/') {
    userConfig = std::string(xdgConfig) + "/fontconfig";
  } else if (home && home[0] == '/') {
    userConfig = std::string(home) + "/.config/fontconfig";
  }
  // These are added whether they exist or not: a missing one is recorded as missing, and creating
  // it later makes the saved files stale.
  if (!userConfig.empty()) {
    paths.insert(userConfig);
    paths.insert(userConfig + "/fonts.conf");
    paths.insert(userConfig + "/conf.d");
  }
  if (home && home[0] == '/') {
    paths.insert(std::string(home) + "/.fonts.conf");
    paths.insert(std::string(home) + "/.fonts.conf.d");
  }
  std::vector<HostWatchedPath> watched;
  // The set has removed duplicates, so a path reported by several sources is looked up and stored
  // once.
  for (const std::string& path : paths) watched.push_back(HostWatchPath(path));
  return watched;
}
