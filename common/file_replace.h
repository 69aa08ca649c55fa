// Replacing a whole file so that it is never found half written: the new contents go to a
// temporary file in the same folder, are forced to the disk, and the temporary file is renamed
// over the old one in one step. Paths are Shift-JIS byte strings, as in file_routines.h.
#pragma once

#include <cstdint>

// Writes `size` bytes as the whole new contents of `path`. Returns 1 when the file holds them,
// 0 when anything failed (no room, no permission, a read-only target, a path that does not
// convert): the old file is then left as it was and no temporary file is left behind.
int FileReplaceWhole(const char* path, const void* data, uint32_t size);
