// RLZ archives of the data set (grpack.mlz, grpack_v.mlz, voice.mlz): a 16-byte header, an index
// of 84-byte entries and the members' bytes. The reader keeps the index of the last archive it
// opened and no open file.
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::uint32_t kRlzHeaderSize = 16;
inline constexpr std::uint32_t kRlzEntrySize = 84;
inline constexpr std::uint32_t kRlzNameSize = 64;

enum RlzMethod : std::uint32_t {
  kRlzStored = 0,
  kRlzLzss = 1,
};

// The header as read from the file (little-endian, field by field).
struct RlzHeader {
  char magic[4];  // "RLZ2"; "RLZ3" is read the same way
  std::uint32_t entryCount;
  std::uint32_t totalSize;  // written by the converter, not trusted by the player
  std::uint32_t reserved;
};

// One index entry as read from the file.
struct RlzEntry {
  char name[kRlzNameSize];  // Shift-JIS, NUL-terminated
  std::uint32_t storedSize;
  std::uint32_t unpackedSize;
  std::uint32_t method;      // RlzMethod
  std::uint32_t dataOffset;  // counted from the end of the index
  std::uint32_t reserved;
};

// Parses the 16 header bytes at `bytes`. False when the magic is not "RLZ2"/"RLZ3".
bool RlzParseHeader(const std::uint8_t* bytes, RlzHeader* header);
// Parses the 84 entry bytes at `bytes`.
void RlzParseEntry(const std::uint8_t* bytes, RlzEntry* entry);

class CArchiveReader {
 public:
  CArchiveReader();
  ~CArchiveReader();
  CArchiveReader(const CArchiveReader&) = delete;
  CArchiveReader& operator=(const CArchiveReader&) = delete;

  // Reads the member `name` (ASCII letters in either case) of the archive at `archivePath`
  // (Shift-JIS). Returns a new LocalAlloc block with the unpacked bytes that the caller frees, or
  // nullptr. *outSize (when given) receives the unpacked size only on success.
  // Every field of the archive is checked against the file: a damaged archive, a damaged or
  // truncated member or an unknown method gives nullptr, never a partial result.
  std::uint8_t* Load(const char* archivePath, const char* name, std::uint32_t* outSize);

  // As Load, but a stored member of at most `bufferSize` bytes is read into `buffer`: then
  // *usedCallerBuffer is 1 and `buffer` is returned (not to be freed). Otherwise
  // *usedCallerBuffer is 0 and a new block is returned. *usedCallerBuffer is set to 0 first.
  std::uint8_t* LoadInto(const char* archivePath, const char* name, std::uint32_t* outSize,
                         std::uint8_t* buffer, std::uint32_t bufferSize, int* usedCallerBuffer);

  // Whether the archive at `archivePath` has a member `name` whose place and size lie inside the
  // file, without reading or unpacking it (a cheap look-up for checks made before a load).
  bool Contains(const char* archivePath, const char* name);

  // The cached archive path, or nullptr (for tests of the cache).
  const char* CachedPath() const { return cachedPath_; }

  // From now on an archive whose index cannot be read (not a missing one) is named on the
  // device's debug output, once for each archive path in a row: "<path> is damaged: <what is
  // wrong>; <consequence>" (for a folder, device, pipe or socket in its place: "<path> cannot be
  // read: <what stands there>; <consequence>"). `consequence` (a static text) says what the
  // player loses by it.
  // An archive whose index is whole but whose members reach past the end of the file (a copy
  // cut short) is named the same way when its index is read: "<path> is cut short: <size> of
  // <full size> bytes; <lost> of <members> <partialLoss>" (`partialLoss` a static text too).
  void ReportDamageAs(const char* consequence, const char* partialLoss) {
    damageConsequence_ = consequence;
    partialLoss_ = partialLoss;
  }

  // What a failed load of `name` from `archivePath` adds to its own line when the member lies
  // past the end of the file (": the archive ends before it"); "" otherwise.
  const char* CutShortNote(const char* archivePath, const char* name);

 private:
  // Makes sure the index of `archivePath` is cached; false when it cannot be read or is damaged
  // (the previous cache then stays).
  bool LoadIndex(const char* archivePath);
  // Finds the first entry named `name`; false when there is none.
  bool FindEntry(const char* name, RlzEntry* entry) const;
  // Prints `line` about `archivePath` unless that archive was the last one named.
  void ReportOnce(const char* archivePath, const std::string& line);
  // Names a damaged archive (see ReportDamageAs) unless it was the last one named.
  void ReportDamage(const char* archivePath, const char* whatIsWrong);
  // Names an archive path where a folder, device, pipe or socket stands, as ReportDamage does:
  // "<path> cannot be read: <the cause of `error`>; <consequence>".
  void ReportUnreadable(const char* archivePath, std::uint32_t error);
  // Drops the cached index (the archive changed under it).
  void ForgetIndex();
  // Names the cached archive as cut short when members of it reach past its end.
  void ReportCutShort();
  // Where `entry`'s data begins in the file of the cached index.
  std::uint64_t MemberStart(const RlzEntry& entry) const;
  // Whether `entry` of the cached index lies wholly inside the file.
  bool InsideFile(const RlzEntry& entry) const;

  char* cachedPath_ = nullptr;           // LocalAlloc copy of the archive path
  std::uint8_t* cachedIndex_ = nullptr;  // header and entries as in the file
  std::uint32_t entryCount_ = 0;
  std::uint32_t fileSize_ = 0;  // size of the archive when its index was read
  const char* damageConsequence_ = nullptr;
  const char* partialLoss_ = nullptr;
  char* reportedPath_ = nullptr;  // LocalAlloc copy of the archive last named as damaged
};
