#include "player/system/archive_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/file_error_text.h"
#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "platform/ce/coredll_system.h"
#include "platform/kernel/heap.h"
#include "platform/kernel/kernel.h"
#include "player/system/lzss.h"

namespace {

// An LZSS stream turns at most every input byte into eight output bytes (a flag byte and eight
// two-byte matches of 17 bytes give 136 bytes from 17). A member claiming more is damaged, and
// refusing it early keeps a forged size from allocating gigabytes.
constexpr std::uint64_t kLzssMaxExpansion = 8;

std::uint32_t ReadU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// "698121" as "698,121": sizes of archives are read by people comparing them.
std::string GroupedDigits(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

char* CopyString(const char* text) {
  const std::size_t length = std::strlen(text);
  char* copy = static_cast<char*>(LocalAlloc(LMEM_FIXED, length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

bool RlzParseHeader(const std::uint8_t* bytes, RlzHeader* header) {
  if (bytes[0] != 'R' || bytes[1] != 'L' || bytes[2] != 'Z' || (bytes[3] != '2' && bytes[3] != '3'))
    return false;
  std::memcpy(header->magic, bytes, 4);
  header->entryCount = ReadU32(bytes + 4);
  header->totalSize = ReadU32(bytes + 8);
  header->reserved = ReadU32(bytes + 12);
  return true;
}

void RlzParseEntry(const std::uint8_t* bytes, RlzEntry* entry) {
  std::memcpy(entry->name, bytes, kRlzNameSize);
  entry->storedSize = ReadU32(bytes + 64);
  entry->unpackedSize = ReadU32(bytes + 68);
  entry->method = ReadU32(bytes + 72);
  entry->dataOffset = ReadU32(bytes + 76);
  entry->reserved = ReadU32(bytes + 80);
}

CArchiveReader::CArchiveReader() = default;

CArchiveReader::~CArchiveReader() {
  LocalFree(cachedIndex_);
  LocalFree(cachedPath_);
  LocalFree(reportedPath_);
}

void CArchiveReader::ReportOnce(const char* archivePath, const std::string& line) {
  // The failed index is read again at every load: one line for the archive, not one per load.
  if (reportedPath_ != nullptr && StrEqualNoCase(reportedPath_, archivePath)) return;
  LocalFree(reportedPath_);
  reportedPath_ = CopyString(archivePath);
  OutputDebugStringW(SjisToWideTemp(line.c_str()));
}

void CArchiveReader::ReportDamage(const char* archivePath, const char* whatIsWrong) {
  if (damageConsequence_ == nullptr) return;
  ReportOnce(archivePath,
             std::string(archivePath) + " is damaged: " + whatIsWrong + "; " + damageConsequence_);
}

std::uint64_t CArchiveReader::MemberStart(const RlzEntry& entry) const {
  return kRlzHeaderSize + static_cast<std::uint64_t>(kRlzEntrySize) * entryCount_ +
         entry.dataOffset;
}

bool CArchiveReader::InsideFile(const RlzEntry& entry) const {
  return MemberStart(entry) + entry.storedSize <= fileSize_;
}

void CArchiveReader::ReportCutShort() {
  if (partialLoss_ == nullptr) return;
  std::uint64_t fullSize = fileSize_;
  std::uint32_t lost = 0;
  for (std::uint32_t i = 0; i < entryCount_; ++i) {
    RlzEntry entry;
    RlzParseEntry(cachedIndex_ + kRlzHeaderSize + static_cast<std::size_t>(kRlzEntrySize) * i,
                  &entry);
    if (InsideFile(entry)) continue;
    ++lost;
    fullSize = std::max(fullSize, MemberStart(entry) + entry.storedSize);
  }
  if (lost == 0) return;
  ReportOnce(cachedPath_, std::string(cachedPath_) + " is cut short: " + GroupedDigits(fileSize_) +
                              " of " + GroupedDigits(fullSize) + " bytes; " + GroupedDigits(lost) +
                              " of " + GroupedDigits(entryCount_) + " " + partialLoss_);
}

const char* CArchiveReader::CutShortNote(const char* archivePath, const char* name) {
  if (archivePath == nullptr || name == nullptr || !LoadIndex(archivePath)) return "";
  RlzEntry entry;
  if (!FindEntry(name, &entry) || InsideFile(entry)) return "";
  return ": the archive ends before it";
}

void CArchiveReader::ReportUnreadable(const char* archivePath, std::uint32_t error) {
  if (damageConsequence_ == nullptr) return;
  ReportOnce(archivePath, std::string(archivePath) + " cannot be read: " +
                              DescribeFileError(error) + "; " + damageConsequence_);
}

void CArchiveReader::ForgetIndex() {
  LocalFree(cachedIndex_);
  LocalFree(cachedPath_);
  cachedIndex_ = nullptr;
  cachedPath_ = nullptr;
  entryCount_ = 0;
  fileSize_ = 0;
}

bool CArchiveReader::LoadIndex(const char* archivePath) {
  if (cachedPath_ != nullptr && StrEqualNoCase(cachedPath_, archivePath)) {
    return cachedIndex_ != nullptr;
  }
  // What stands there is looked at without opening it: opening a FIFO for reading would wait for
  // a writer, and its size (or a folder's) says nothing about an archive.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(SjisToWideTemp(archivePath), &found);
  // A missing archive is no damage (a data set converted without voices has no voice.mlz).
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ReportUnreadable(archivePath, ERROR_DIRECTORY_NOT_SUPPORTED);
    return false;
  }
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    ReportUnreadable(archivePath, ERROR_BAD_FILE_TYPE);
    return false;
  }
  const std::int32_t fileSize = FileGetSize(archivePath);
  if (fileSize < 0) return false;
  if (fileSize < static_cast<std::int32_t>(kRlzHeaderSize)) {
    const std::string what = std::to_string(fileSize) + " bytes, shorter than the " +
                             std::to_string(kRlzHeaderSize) + "-byte header";
    ReportDamage(archivePath, what.c_str());
    return false;
  }
  std::uint8_t headerBytes[kRlzHeaderSize];
  if (FileReadPart(archivePath, headerBytes, 0, 0, kRlzHeaderSize) != kRlzHeaderSize) {
    ReportDamage(archivePath, "its header cannot be read");
    return false;
  }
  RlzHeader header;
  if (!RlzParseHeader(headerBytes, &header)) {
    ReportDamage(archivePath, "no RLZ2 header: not an archive");
    return false;
  }
  // Wide arithmetic: a forged count must not wrap the index size into something small.
  const std::uint64_t indexSize =
      kRlzHeaderSize + static_cast<std::uint64_t>(kRlzEntrySize) * header.entryCount;
  if (header.entryCount == 0) return false;  // nothing to find in it, but nothing damaged
  if (indexSize > static_cast<std::uint32_t>(fileSize)) {
    const std::string what = "its index of " + std::to_string(header.entryCount) +
                             " entries needs " + std::to_string(indexSize) +
                             " bytes, the file has " + std::to_string(fileSize);
    ReportDamage(archivePath, what.c_str());
    return false;
  }

  auto* index = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, indexSize));
  if (index == nullptr) return false;
  char* path = CopyString(archivePath);
  if (path == nullptr) {
    LocalFree(index);
    return false;
  }
  if (FileReadPart(archivePath, index, 0, 0, static_cast<std::uint32_t>(indexSize)) !=
      static_cast<std::uint32_t>(indexSize)) {
    LocalFree(index);
    LocalFree(path);
    ReportDamage(archivePath, "its index cannot be read");
    return false;
  }
  // Only a complete, readable index replaces the cached one.
  LocalFree(cachedIndex_);
  LocalFree(cachedPath_);
  cachedIndex_ = index;
  cachedPath_ = path;
  entryCount_ = header.entryCount;
  fileSize_ = static_cast<std::uint32_t>(fileSize);
  ReportCutShort();
  return true;
}

bool CArchiveReader::FindEntry(const char* name, RlzEntry* entry) const {
  for (std::uint32_t i = 0; i < entryCount_; ++i) {
    RlzParseEntry(cachedIndex_ + kRlzHeaderSize + static_cast<std::size_t>(kRlzEntrySize) * i,
                  entry);
    // A name without its NUL cannot be compared safely; such an entry matches nothing.
    if (std::memchr(entry->name, 0, kRlzNameSize) == nullptr) continue;
    if (StrEqualNoCase(entry->name, name)) return true;
  }
  return false;
}

bool CArchiveReader::Contains(const char* archivePath, const char* name) {
  if (archivePath == nullptr || name == nullptr || !LoadIndex(archivePath)) return false;
  RlzEntry entry;
  if (!FindEntry(name, &entry)) return false;
  return entry.storedSize != 0 && InsideFile(entry);
}

std::uint8_t* CArchiveReader::Load(const char* archivePath, const char* name,
                                   std::uint32_t* outSize) {
  int unused = 0;
  return LoadInto(archivePath, name, outSize, nullptr, 0, &unused);
}

std::uint8_t* CArchiveReader::LoadInto(const char* archivePath, const char* name,
                                       std::uint32_t* outSize, std::uint8_t* buffer,
                                       std::uint32_t bufferSize, int* usedCallerBuffer) {
  *usedCallerBuffer = 0;
  if (archivePath == nullptr || name == nullptr || !LoadIndex(archivePath)) return nullptr;
  RlzEntry entry;
  if (!FindEntry(name, &entry)) return nullptr;

  // Every member field is checked against the file the index came from.
  const std::uint64_t memberStart = MemberStart(entry);
  if (entry.storedSize == 0 || !InsideFile(entry)) return nullptr;
  if (entry.method == kRlzStored) {
    if (entry.unpackedSize != entry.storedSize) return nullptr;
  } else if (entry.method == kRlzLzss) {
    if (entry.unpackedSize == 0 ||
        entry.unpackedSize > kLzssMaxExpansion * static_cast<std::uint64_t>(entry.storedSize)) {
      return nullptr;
    }
  } else {
    return nullptr;
  }

  const bool intoCaller =
      entry.method == kRlzStored && buffer != nullptr && entry.storedSize <= bufferSize;
  std::uint8_t* stored =
      intoCaller ? buffer : static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, entry.storedSize));
  if (stored == nullptr) return nullptr;
  const std::uint32_t read = FileReadPart(archivePath, stored, 0,
                                          static_cast<std::int32_t>(memberStart), entry.storedSize);
  if (read != entry.storedSize) {
    if (!intoCaller) LocalFree(stored);
    // The archive changed since its index was read (a data set copied over the running game):
    // the member is lost like a damaged one, and the next load reads the index again, which
    // names the archive when it is cut short now.
    if (FileGetSize(archivePath) != static_cast<std::int32_t>(fileSize_)) ForgetIndex();
    return nullptr;
  }

  std::uint8_t* result = stored;
  if (entry.method == kRlzLzss) {
    result = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, entry.unpackedSize));
    const bool complete = result != nullptr && LzssDecode(result, stored, entry.unpackedSize,
                                                          entry.storedSize) == entry.unpackedSize;
    LocalFree(stored);
    if (!complete) {
      // A truncated stream is a damaged member, not a block with an unwritten tail.
      LocalFree(result);
      return nullptr;
    }
  }
  *usedCallerBuffer = intoCaller ? 1 : 0;
  if (outSize != nullptr) *outSize = entry.unpackedSize;
  return result;
}
