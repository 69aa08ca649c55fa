#include "converter/voice_dat.h"

#include <cstring>

#include "converter/bmp_image.h"

bool ReadVoiceDatCount(const BYTE* head, DWORD headSize, DWORD fileSize, DWORD* count) {
  if (head == nullptr || headSize < 4 || fileSize < 4) return false;
  const auto n = static_cast<std::int32_t>(le::Read32(head));
  if (n < 0) return false;
  if (4ULL + static_cast<std::uint64_t>(n) * kVoiceDatEntrySize > fileSize) return false;
  *count = static_cast<DWORD>(n);
  return true;
}

std::vector<VoiceDatItem> ReadVoiceDatIndex(const BYTE* index, DWORD count, DWORD fileSize) {
  std::vector<VoiceDatItem> items(count);
  const std::uint64_t indexEnd = 4ULL + static_cast<std::uint64_t>(count) * kVoiceDatEntrySize;
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* entry = index + static_cast<std::size_t>(i) * kVoiceDatEntrySize;
    VoiceDatItem& item = items[i];
    item.offset = le::Read32(entry + kVoiceDatNameField);
    const void* terminator = std::memchr(entry, 0, kVoiceDatNameField);
    const std::uint64_t next =
        i + 1 < count ? le::Read32(entry + kVoiceDatEntrySize + kVoiceDatNameField) : fileSize;
    if (terminator == nullptr || item.offset < indexEnd || item.offset > fileSize ||
        next < item.offset || next > fileSize) {
      continue;
    }
    item.name.assign(reinterpret_cast<const char*>(entry));
    item.size = static_cast<DWORD>(next - item.offset);
    item.valid = true;
  }
  return items;
}
