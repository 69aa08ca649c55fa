// Small helpers the two stream classes share.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/kernel/wintypes.h"

// A little-endian 32-bit word at `at` (handles and records of the decoder libraries are read
// field by field, never overlaid).
inline std::uint32_t ReadLe32(const void* at) {
  const auto* b = static_cast<const std::uint8_t*>(at);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
inline std::uint16_t ReadLe16(const void* at) {
  const auto* b = static_cast<const std::uint8_t*>(at);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

// The UTF-16 form of a Shift-JIS path, NUL-terminated; empty when it cannot be converted.
std::vector<WCHAR> SjisPathToWide(const char* path);

// Size of an ID3v2 tag at the start of `data` (10 + its stored size, four 7-bit groups), or 0
// when `data` does not begin with "ID3". `size` is how many bytes may be read.
std::uint32_t Id3v2TagBytes(const std::uint8_t* data, std::uint32_t size);

inline constexpr std::uint32_t kId3v1TagBytes = 128;

// True when the `size` bytes at `data` end in a 128-byte ID3v1 "TAG" block.
bool HasId3v1Tag(const std::uint8_t* data, std::uint32_t size);
