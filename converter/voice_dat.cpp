#include "converter/voice_dat.h"

#include <cstring>

#include "converter/bmp_image.h"

namespace {

bool Refuse(std::string* problem, const std::string& why) {
  if (problem != nullptr) *problem = "damaged index: " + why;
  return false;
}

}  // namespace

bool ReadVoiceDatCount(const BYTE* head, DWORD headSize, DWORD fileSize, DWORD* count,
                       std::string* problem) {
  if (head == nullptr || headSize < 4 || fileSize < 4) {
    return Refuse(problem, "the file is " + std::to_string(fileSize) +
                               " bytes, too short for its 4-byte entry count");
  }
  const auto n = static_cast<std::int32_t>(le::Read32(head));
  if (n < 0) return Refuse(problem, "entry count " + std::to_string(n) + " is negative");
  const std::uint64_t indexEnd = 4ULL + static_cast<std::uint64_t>(n) * kVoiceDatEntrySize;
  if (indexEnd > fileSize) {
    return Refuse(problem, "entry count " + std::to_string(n) + " needs " +
                               std::to_string(indexEnd) + " bytes of index, the file has " +
                               std::to_string(fileSize));
  }
  *count = static_cast<DWORD>(n);
  return true;
}

std::vector<VoiceDatItem> ReadVoiceDatIndex(const BYTE* index, DWORD count, DWORD fileSize) {
  std::vector<VoiceDatItem> items(count);
  const std::uint64_t indexEnd = 4ULL + static_cast<std::uint64_t>(count) * kVoiceDatEntrySize;
  DWORD previous = 0;  // the offset of the entry before, for telling a cut from damage
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* entry = index + static_cast<std::size_t>(i) * kVoiceDatEntrySize;
    VoiceDatItem& item = items[i];
    item.offset = le::Read32(entry + kVoiceDatNameField);
    const void* terminator = std::memchr(entry, 0, kVoiceDatNameField);
    const std::uint64_t next =
        i + 1 < count ? le::Read32(entry + kVoiceDatEntrySize + kVoiceDatNameField) : fileSize;
    // The words name the cause, not this entry's numbers: every entry past the end of a file cut
    // short fails for the one cause, and the failures list them together under it.
    if (terminator == nullptr) {
      item.problem = "damaged index entry: its name has no end within its " +
                     std::to_string(kVoiceDatNameField) + " bytes";
    } else if (item.offset < indexEnd) {
      item.problem = "damaged index entry: its data offset lies inside the index, which ends at " +
                     std::to_string(indexEnd);
    } else if ((next > fileSize && next >= item.offset) ||
               (i + 1 == count && item.offset > fileSize && item.offset >= previous)) {
      // The index is whole and in order: the file lost its end, and this entry's data with it.
      item.problem = "cut short: the file ends at " + std::to_string(fileSize) +
                     " bytes, before the end of its data";
    } else if (item.offset > fileSize) {
      item.problem = "damaged index entry: its data offset lies past the end of the file (" +
                     std::to_string(fileSize) + " bytes)";
    } else if (next < item.offset) {
      item.problem = "damaged index entry: the next entry's offset lies before its own";
    }
    if (terminator != nullptr) item.name.assign(reinterpret_cast<const char*>(entry));
    previous = item.offset;
    if (!item.problem.empty()) continue;
    item.size = static_cast<DWORD>(next - item.offset);
    item.valid = true;
  }
  return items;
}
