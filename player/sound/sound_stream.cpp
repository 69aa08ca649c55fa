/*
 * Turns a narrow path into UTF-16 and recognises ID3 tags at either end of a block of bytes,
 * keeping no state.
 */
#include "player/sound/sound_stream.h"

#include <cstring>

#include "platform/kernel/code_pages.h"

namespace {
constexpr std::uint32_t kId3v2HeaderBytes = 10;
}  // namespace

std::vector<WCHAR> SjisPathToWide(const char* path) {
  std::vector<WCHAR> wide;
  if (path == nullptr) return wide;
  // The -1 makes the count include the terminator.
  int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (length <= 0) return wide;
  wide.resize(static_cast<std::size_t>(length));
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length) <= 0) wide.clear();
  return wide;
}

std::uint32_t Id3v2TagBytes(const std::uint8_t* data, std::uint32_t size) {
  if (size < kId3v2HeaderBytes || std::memcmp(data, "ID3", 3) != 0) return 0;
  // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, so 267 is returned.
  return kId3v2HeaderBytes + ((data[6] & 0x7Fu) << 21 | (data[7] & 0x7Fu) << 14 |
                              (data[8] & 0x7Fu) << 7 | (data[9] & 0x7Fu));
}

bool HasId3v1Tag(const std::uint8_t* data, std::uint32_t size) {
  return size >= kId3v1TagBytes && std::memcmp(data + size - kId3v1TagBytes, "TAG", 3) == 0;
}
