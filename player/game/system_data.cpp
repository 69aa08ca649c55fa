#include "player/game/system_data.h"

#include <cstring>
#include <string>

#include "common/file_error_text.h"
#include "common/file_keep_copy.h"
#include "common/file_replace.h"
#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "platform/ce/coredll_system.h"
#include "platform/kernel/heap.h"
#include "player/game/game_text.h"
#include "player/game/read_lists.h"
#include "player/game/save_snapshot.h"

namespace {

constexpr std::uint32_t kListHeaderSize = 8;  // u32 count, u32 byte total
constexpr std::uint32_t kLongestName = kReadListNameSize - 1;

void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A list section checked against the file: where its entries start and end.
struct Section {
  std::uint32_t count = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// Reads a list's count and byte total at `at` and checks that the entries, each a NUL-terminated
// name followed by `extra` bytes, fill the total exactly.
SystemDataFailure CheckSection(const std::uint8_t* data, std::uint32_t size, std::uint32_t at,
                               std::uint32_t extra, std::uint32_t capacity, Section* section) {
  if (at > size || size - at < kListHeaderSize) return SystemDataFailure::kCountPastEnd;
  const std::uint32_t count = GetU32(data + at), total = GetU32(data + at + 4);
  const std::uint32_t start = at + kListHeaderSize;
  if (total > size - start) return SystemDataFailure::kCountPastEnd;
  if (count > capacity) return SystemDataFailure::kPoolOverflow;
  // Each entry takes at least its NUL and its extra bytes.
  if (static_cast<std::uint64_t>(count) * (1 + extra) > total) {
    return SystemDataFailure::kTotalMismatch;
  }
  const std::uint32_t end = start + total;
  std::uint32_t p = start;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (p == end) return SystemDataFailure::kTotalMismatch;  // more entries than bytes
    const void* nul = std::memchr(data + p, 0, end - p);
    if (nul == nullptr) return SystemDataFailure::kUnterminatedName;
    const auto length =
        static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(nul) - (data + p));
    if (length > kLongestName) return SystemDataFailure::kNameTooLong;
    p += length + 1;
    if (end - p < extra) return SystemDataFailure::kTotalMismatch;
    p += extra;
  }
  if (p != end) return SystemDataFailure::kTotalMismatch;
  section->count = count;
  section->start = start;
  section->end = end;
  return SystemDataFailure::kNone;
}

}  // namespace

std::uint32_t SystemDataMaxSize() {
  return kSystemDataListsOffset + 3 * kListHeaderSize + kNameEntryCount * (kLongestName + 1) +
         kReadFlagsCount * (kLongestName + 1 + kReadFlagsBytes);
}

std::uint8_t* BuildSystemData(const std::int16_t* globals, const CReadLists& lists,
                              std::uint32_t* size) {
  // The file's exact size first: the largest one the pools allow is five times a usual one, and
  // a block that large costs more to get from the system than the whole file to build.
  std::uint32_t total = kSystemDataListsOffset + 3 * kListHeaderSize;
  for (std::uint32_t list = 0; list < kNameListCount; ++list) {
    for (std::uint32_t i = lists.FirstName(list); i != kNoEntry; i = lists.Name(i).next) {
      total += static_cast<std::uint32_t>(strnlen(lists.Name(i).name, kLongestName)) + 1;
    }
  }
  for (std::uint32_t i = lists.FirstFlags(); i != kNoEntry; i = lists.Flags(i).next) {
    total += static_cast<std::uint32_t>(strnlen(lists.Flags(i).scriptName, kLongestName)) + 1 +
             kReadFlagsBytes;
  }
  auto* out = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, total));
  if (out == nullptr) return nullptr;
  std::memcpy(out, kSystemDataMagic, sizeof kSystemDataMagic);
  WriteLe16Array(out + kSystemDataVariablesOffset, globals, kGlobalVariableCount);
  std::uint32_t at = kSystemDataListsOffset;
  for (std::uint32_t list = 0; list < kNameListCount; ++list) {
    const std::uint32_t header = at;
    at += kListHeaderSize;
    std::uint32_t count = 0;
    for (std::uint32_t i = lists.FirstName(list); i != kNoEntry; i = lists.Name(i).next) {
      const char* name = lists.Name(i).name;
      const auto length = static_cast<std::uint32_t>(strnlen(name, kLongestName));
      std::memcpy(out + at, name, length);
      out[at + length] = 0;
      at += length + 1;
      ++count;
    }
    PutU32(out + header, count);
    PutU32(out + header + 4, at - header - kListHeaderSize);
  }
  const std::uint32_t header = at;
  at += kListHeaderSize;
  std::uint32_t count = 0;
  for (std::uint32_t i = lists.FirstFlags(); i != kNoEntry; i = lists.Flags(i).next) {
    const CReadFlags& record = lists.Flags(i);
    const auto length = static_cast<std::uint32_t>(strnlen(record.scriptName, kLongestName));
    std::memcpy(out + at, record.scriptName, length);
    out[at + length] = 0;
    at += length + 1;
    std::memcpy(out + at, record.bits, kReadFlagsBytes);
    at += kReadFlagsBytes;
    ++count;
  }
  PutU32(out + header, count);
  PutU32(out + header + 4, at - header - kListHeaderSize);
  if (size != nullptr) *size = at;
  return out;
}

SystemDataFailure ParseSystemData(const std::uint8_t* data, std::uint32_t size,
                                  std::int16_t* globals, CReadLists* lists) {
  lists->Clear();
  if (data == nullptr) return SystemDataFailure::kMissing;
  if (size < sizeof kSystemDataMagic) return SystemDataFailure::kShort;
  if (std::memcmp(data, kSystemDataMagic, sizeof kSystemDataMagic) != 0) {
    return SystemDataFailure::kBadMagic;
  }
  if (size < kSystemDataListsOffset) return SystemDataFailure::kShort;
  ReadLe16Array(globals, data + kSystemDataVariablesOffset, kGlobalVariableCount);

  // Both name lists share one pool of entries.
  std::uint32_t at = kSystemDataListsOffset;
  std::uint32_t namesLeft = kNameEntryCount;
  for (std::uint32_t list = 0; list < kNameListCount; ++list) {
    Section section;
    const SystemDataFailure failure = CheckSection(data, size, at, 0, namesLeft, &section);
    if (failure != SystemDataFailure::kNone) return failure;
    const char* name = reinterpret_cast<const char*>(data + section.start);
    for (std::uint32_t i = 0; i < section.count; ++i) {
      const std::size_t length = std::strlen(name);
      lists->AddName(list, name);
      name += length + 1;
    }
    namesLeft -= section.count;
    at = section.end;
  }

  Section section;
  const SystemDataFailure failure =
      CheckSection(data, size, at, kReadFlagsBytes, kReadFlagsCount, &section);
  if (failure != SystemDataFailure::kNone) return failure;
  const std::uint8_t* p = data + section.start;
  for (std::uint32_t i = 0; i < section.count; ++i) {
    const char* name = reinterpret_cast<const char*>(p);
    const std::size_t length = std::strlen(name);
    CReadFlags* record = lists->MarkMessageRead(name, 0);
    // Bit 0 was set to create the record; the stored set replaces it whole.
    if (record != nullptr) std::memcpy(record->bits, p + length + 1, kReadFlagsBytes);
    p += length + 1 + kReadFlagsBytes;
  }
  if (section.end != size) return SystemDataFailure::kTrailingBytes;
  return SystemDataFailure::kNone;
}

namespace {

constexpr char kSystemDataName[] = "system.dat";
constexpr char kDamagedSuffix[] = ".bad";

// What is wrong with a damaged file, for the line that names it.
const char* DamageText(SystemDataFailure failure) {
  switch (failure) {
    case SystemDataFailure::kShort:
      return "it is too short to hold the progress";
    case SystemDataFailure::kBadMagic:
      return "it does not begin as a progress file does";
    case SystemDataFailure::kCountPastEnd:
      return "a list reaches past the end of the file";
    case SystemDataFailure::kTotalMismatch:
      return "the entries of a list do not fill its length";
    case SystemDataFailure::kUnterminatedName:
      return "a name in a list has no end";
    case SystemDataFailure::kNameTooLong:
      return "a name in a list is longer than the game keeps";
    case SystemDataFailure::kPoolOverflow:
      return "a list holds more entries than the game keeps";
    case SystemDataFailure::kTrailingBytes:
      return "bytes follow the last list";
    default:
      return "it cannot be read as progress";
  }
}

}  // namespace

std::uint32_t CGame::WriteSystemData() {
  ++systemDataWrites;
  // The progress the file holds is worth more than this run's, which began without it.
  if (systemDataLocked != 0) return 0;
  char path[kSystemPathSize + sizeof kSystemDataName];
  CopyBounded(path, sizeof path, saveFolder);
  AppendBounded(path, sizeof path, kSystemDataName);
  std::uint32_t size = 0;
  std::uint8_t* file = BuildSystemData(variables + kGameVariableCount, *readLists, &size);
  std::uint32_t written = 0;
  std::string cause = "no memory to build it";
  if (file != nullptr) {
    const std::string folderCause = MakeSaveFolder();
    cause = "the save folder could not be made (" + folderCause + ")";
    if (folderCause.empty()) {
      FileReplaceFailure failure = FileReplaceFailure::kNone;
      written = FileReplace(path, file, size, &failure);
      cause = FileReplaceCause(failure, GetLastError());
    }
    LocalFree(file);
  }
  lastSystemDataFailure = written != 0 ? SystemDataFailure::kNone : SystemDataFailure::kWriteFailed;
  if (written == 0 && systemDataWriteReported == 0) {
    // Every save writes it again: named once, or a full disk would fill the log too.
    systemDataWriteReported = 1;
    const std::string line = std::string(path) + " could not be written: " + cause +
                             "; the progress of this run is not kept";
    OutputDebugStringW(SjisToWideTemp(line.c_str()));
  }
  return written;
}

std::uint32_t CGame::ReadSystemData() {
  char path[kSystemPathSize + sizeof kSystemDataName + sizeof kDamagedSuffix];
  CopyBounded(path, sizeof path, saveFolder);
  AppendBounded(path, sizeof path, kSystemDataName);
  systemDataLocked = 0;
  std::uint32_t size = 0;
  auto* file = static_cast<std::uint8_t*>(FileLoad(path, &size, 0));
  const DWORD readError = GetLastError();
  if (file == nullptr && GetFileAttributesW(SjisToWideTemp(path)) != INVALID_FILE_ATTRIBUTES) {
    // There, but not for this run to read (its rights, a folder in its place): the game starts
    // without the progress it holds and leaves it alone.
    ParseSystemData(nullptr, 0, variables + kGameVariableCount, readLists);
    lastSystemDataFailure = SystemDataFailure::kUnreadable;
    systemDataLocked = 1;
    const std::string line = std::string(path) + " cannot be read (" +
                             DescribeUnreadableFile(path, readError) +
                             "): the game starts without its progress and this run does not "
                             "write over it";
    OutputDebugStringW(SjisToWideTemp(line.c_str()));
    return 0;
  }
  lastSystemDataFailure = ParseSystemData(file, size, variables + kGameVariableCount, readLists);
  if (lastSystemDataFailure == SystemDataFailure::kNone) {
    LocalFree(file);
    return 1;
  }
  if (lastSystemDataFailure != SystemDataFailure::kMissing) {
    // Keep the damaged file for whoever wants to look at it: the next write replaces system.dat
    // with what could be restored, never this copy, nor an earlier damage's (the only record of
    // the progress lost then): each copy takes a name of its own. Written whole or not at all,
    // like every other file: a kill during the copy leaves no half of one. With no copy kept,
    // the damaged file is the only one there is, and this run leaves it alone.
    char damaged[sizeof path];
    CopyBounded(damaged, sizeof damaged, path);
    AppendBounded(damaged, sizeof damaged, kDamagedSuffix);
    const std::string kept = FileKeepCopy(damaged, file, size, path);
    // Too short or of another kind: nothing of it was restored.
    const bool nothing = lastSystemDataFailure == SystemDataFailure::kShort ||
                         lastSystemDataFailure == SystemDataFailure::kBadMagic;
    std::string line = std::string(path) + " is damaged (" + DamageText(lastSystemDataFailure) +
                       "): the game starts " +
                       (nothing ? "without its progress" : "with its progress up to the damage");
    if (!kept.empty()) {
      line += ", the damaged file is kept as " + kept;
    } else {
      systemDataLocked = 1;
      line += "; no copy could be kept as " + std::string(damaged) + " (" +
              DescribeFileError(GetLastError()) + "), so this run does not write over the file";
    }
    OutputDebugStringW(SjisToWideTemp(line.c_str()));
  }
  if (file != nullptr) LocalFree(file);
  return 0;
}
