// Replacing a whole file so that a crash, a power cut or a full disk never leaves half of it: the
// new contents go to a temporary file beside the old one, are flushed to the disk, and only then
// take the old file's name by one rename. Until that rename the old file stays whole.
#pragma once

#include <cstdint>
#include <string>

// The step at which a FileReplace failed.
enum class FileReplaceFailure {
  kNone,
  kBadPath,   // no path, or one the conversion to UTF-16 cannot hold
  kNotAFile,  // a folder, device, FIFO or socket stands there (or where a link leads): left alone
  kUnreachable,  // no place to write: a link loop, a link or path into a missing folder, a file
                 // where a folder must be (nothing was created)
  kCreate,       // the temporary file could not be created (its folder is there)
  kWrite,        // writing it failed or stopped short (a full disk)
  kFlush,        // it could not be flushed to the disk
  kRename,       // it could not replace the old file
};

// Writes `count` bytes of `data` as the file `path` (Shift-JIS) through "<path>" +
// kFileReplaceSuffix. When `path` is a symbolic link, the file it leads to is replaced the same
// way, through a temporary file beside it, and the link stays; a link that leads nowhere is
// written where it points only when that folder exists (else kUnreachable). Only a plain file or
// nothing is replaced: a folder, device, FIFO or socket at `path`, or where its link leads, fails
// with kNotAFile and stays as it is, and so does the link, also when it is put there while the
// file is written (where the host's file system allows: see MoveFileExW). The new file takes the
// old one's permission bits, and its owner and group where the process may set them, before it
// takes the old one's place. Returns 1 when the file holds exactly
// those bytes, 0 when anything failed; then the old file (if any) is as it was, no temporary file
// is left behind, `failure` (when given) says which step failed and the thread's last error is
// that step's.
std::uint32_t FileReplace(const char* path, const void* data, std::uint32_t count,
                          FileReplaceFailure* failure = nullptr);

// The temporary name FileReplace writes to: `path` + this suffix. A name of the program's own,
// so that removing what a killed write left behind never removes a file a user keeps (such as
// "kestrel.ini.new" beside the file a link leads to). The temporary file is always made anew
// (CreateTemporaryFile): a file or a symbolic link standing at that name is deleted first (the
// link itself), so nothing is ever written through it; a folder, device or FIFO there fails the
// write (kCreate, naming it) and stays.
inline constexpr char kFileReplaceSuffix[] = ".kestrel-writing";

// Removes the temporary file that a FileReplace of `path` killed before its rename left behind:
// "<path>" + kFileReplaceSuffix, and, when `path` is a symbolic link, the one beside the file it
// leads to. The files themselves, and files of any other name, are never touched.
void FileReplaceRemoveTemporary(const char* path);

// Why a FileReplace failed, in words for the person at the host: the step, and what stands there
// or the platform's reason (`error`, its last error) when there is one, each said once.
std::string FileReplaceCause(FileReplaceFailure failure, std::uint32_t error);
