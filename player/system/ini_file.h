// The INI engine behind kestrel.cfg: one file at a time is held in memory as its list of lines
// (ini_lines.h). Reads are answered from the list, writes change it, and IniFlush puts the whole
// list back into the file once, at the end of the run. Lines the player does not use travel
// through unchanged. Window thread only: the cache has no lock.
#pragma once

#include <cstdint>
#include <string>

// Forgets the cache, dropping changes that were not flushed.
void IniReset();

// The key's value as a number, or `defaultValue` when the section, the key or a non-empty value
// is missing. The first read or write of a path loads it into the cache (a missing or unreadable
// file reads as an empty one); reading another path drops the cache of the first. A file that is
// there but cannot be read is named on standard error and never written over by this cache; one
// that was read but is no settings text (it holds a NUL byte) is named too and kept whole as
// "<path>.bad", and then replaced at the flush like a missing one.
std::int32_t IniReadInt(const char* section, const char* key, std::int32_t defaultValue,
                        const char* path);

// The key's value text into `out` (room for maxLength + 1 bytes), or `defaultValue` when the
// key is missing, empty or longer than maxLength; returns the length placed in `out`.
std::uint32_t IniReadString(const char* section, const char* key, const char* defaultValue,
                            char* out, std::uint32_t maxLength, const char* path);

// The key's whole value text, however long (see IniGetWholeString); empty when the key is
// missing or empty, or the file cannot be read.
std::string IniReadWholeString(const char* section, const char* key, const char* path);

// Sets the key's value in the cache, adding the section and the key when missing (see
// IniSetString). Nothing reaches the file before IniFlush. 1, or 0 when memory ran out.
std::uint32_t IniWriteString(const char* section, const char* key, const char* value,
                             const char* path);

// Writes the cache to its file and empties the cache. The file is replaced whole through a
// temporary file, so a failed write leaves the old file as it was (and is named, with the cause,
// on standard error once a run). An empty cache, or the cache of a file that could not be read,
// writes nothing and leaves an existing file untouched. 1 when the file was written or nothing
// was to be written, 0 when the write failed.
std::uint32_t IniFlush();

// Where a damaged settings file is kept: "<path>.bad".
inline constexpr char kIniDamagedSuffix[] = ".bad";
