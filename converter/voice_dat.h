// The index of the PC game's voice archive voice.dat: a signed 32-bit entry count N, then N
// entries of 64 bytes (a NUL-terminated relative name in 60 bytes, the u32 file offset of the
// entry's data), then the data. An entry runs to the next entry's offset, the last one to the end
// of the file.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/wintypes.h"

inline constexpr DWORD kVoiceDatEntrySize = 64;
inline constexpr DWORD kVoiceDatNameField = 60;

struct VoiceDatItem {
  std::string name;  // empty when the name has no end in its field
  DWORD offset = 0;
  DWORD size = 0;
  bool valid = false;   // name terminated inside its field, data inside the file
  std::string problem;  // what is wrong with the entry, when it is not valid
};

// Reads the entry count from the first 4 bytes. False when the file is shorter than the count,
// the count is negative or the index would not fit into a file of `fileSize` bytes; `problem`
// (when given) then says which, naming the field.
bool ReadVoiceDatCount(const BYTE* head, DWORD headSize, DWORD fileSize, DWORD* count,
                       std::string* problem = nullptr);

// Parses the `count` index entries (`index` holds count * 64 bytes, starting after the count).
// Every entry gets an item; an entry whose name is not terminated, whose offset lies inside the
// index or past the end of the file, or whose next offset lies before it, is marked invalid with
// its problem (its slot keeps its place). An entry whose data an index in order places past the
// end of the file is "cut short" (the file lost its end), not a damaged entry.
std::vector<VoiceDatItem> ReadVoiceDatIndex(const BYTE* index, DWORD count, DWORD fileSize);
