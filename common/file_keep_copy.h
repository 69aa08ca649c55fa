// Keeping a copy of a file that the program is about to write over, such as a damaged progress
// file, without ever writing over an earlier copy: each one is the only record of what was lost
// that time.
#pragma once

#include <cstdint>
#include <string>

// The most copies of one name kept: `path`, then `path`.1 to `path`.999.
inline constexpr std::uint32_t kMostKeptCopies = 1000;

// Writes `count` bytes of `data` as a new file: `path` (Shift-JIS), or, when something of that
// name is there (a file, a link, anything), the first free one of `path`.1, `path`.2, ... Written
// whole or not at all through "<path>" + kFileReplaceSuffix, and put in place only while the name
// is free (where the host's file system allows: see MoveFileW), so that no copy, nor a file put
// there meanwhile, is ever written over. The copy takes the permission bits of the file `like`
// (when given), and its owner and group where the process may set them: a copy of a private file
// is private too. Returns the name written, or "" when nothing was kept; then no temporary file
// is left and the thread's last error says why.
std::string FileKeepCopy(const char* path, const void* data, std::uint32_t count, const char* like);
