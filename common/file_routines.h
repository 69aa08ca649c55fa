// One-call file routines: each opens the file, does one thing and closes it again. Paths are
// Shift-JIS byte strings, converted to UTF-16 with code page 932 before calling the platform.
#pragma once

#include <cstdint>

// Where FileReadPart and FileWritePart seek from. Any other value does not seek.
inline constexpr int kFileOriginBegin = 0;
inline constexpr int kFileOriginCurrent = 1;
inline constexpr int kFileOriginEnd = 2;

// 1 when the path names a file or a folder, else 0.
int FileExists(const char* path);

// The size in bytes, or -1 when nothing matches (also for a file of 2 GiB or more, whose size
// would not survive the 32-bit result).
int32_t FileGetSize(const char* path);

// Reads up to `count` bytes at `offset` from `origin`; returns the bytes read (0 when the file
// cannot be opened or the seek fails).
uint32_t FileReadPart(const char* path, void* buffer, int origin, int32_t offset, uint32_t count);

// Writes `count` bytes at `offset` from `origin`; `create_always` 1 empties or creates the file,
// any other value opens it (creating it when missing) and keeps what is not overwritten.
// Returns the bytes written (0 when the file cannot be opened, the seek fails or the path is too
// long for the conversion buffer of SjisToWideTemp).
uint32_t FileWritePart(const char* path, const void* data, int origin, int32_t offset,
                       uint32_t count, int create_always);

// The whole file in a new local-heap block of size + `extra` bytes (the extra bytes are not
// written), or NULL when the file is missing, cannot be read completely, or size + extra does
// not fit 32 bits. The size without the extra bytes goes to `size` when given. The caller frees
// the block with LocalFree.
void* FileLoad(const char* path, uint32_t* size, uint32_t extra);
