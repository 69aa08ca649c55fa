// Replacing a whole file so that a crash, a power cut or a full disk never leaves half of it: the
// new contents go to a temporary file beside the old one, are flushed to the disk, and only then
// take the old file's name by one rename. Until that rename the old file stays whole.
#pragma once

#include <cstdint>

// The step at which a FileReplace failed.
enum class FileReplaceFailure {
  kNone,
  kBadPath,  // no path, or one the conversion to UTF-16 cannot hold
  kCreate,   // the temporary file could not be created
  kWrite,    // writing it failed or stopped short (a full disk)
  kFlush,    // it could not be flushed to the disk
  kRename,   // it could not replace the old file
};

// Writes `count` bytes of `data` as the file `path` (Shift-JIS) through "<path>.new". Returns 1
// when the file holds exactly those bytes, 0 when anything failed; then the old file (if any) is
// as it was, no temporary file is left behind, and `failure` (when given) says which step failed.
std::uint32_t FileReplace(const char* path, const void* data, std::uint32_t count,
                          FileReplaceFailure* failure = nullptr);

// The temporary name FileReplace writes to: `path` + ".new".
inline constexpr char kFileReplaceSuffix[] = ".new";
