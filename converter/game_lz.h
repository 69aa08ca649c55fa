// The match tokens of the LZ code the PC game uses for its version-1 pictures and its effect
// sounds. After a flag bit of 0 comes a token whose first byte f selects the form:
//   f >= 0xC0: length ((f >> 2) & 15) + 4, distance ((f & 3) << 8) | next byte
//   f >= 0x80: length ((f >> 5) & 1) + 2, distance f & 31, or the next byte when that is 0
//   f == 0x7F: length u16 + 2, distance u16 (four bytes follow)
//   otherwise: length f + 4, distance u16
// What a distance reaches back into (a ring, or the output so far) is the caller's business.
#pragma once

#include <cstdint>

#include "converter/bmp_image.h"
#include "platform/kernel/wintypes.h"

// The most bytes `inputBytes` of the code can produce: the longest match (a 16-bit length plus
// 2) comes from five bytes, and nothing gives more per byte. Lets a reader refuse input too short
// for what it claims before reserving the output.
inline std::uint64_t GameLzMaxOutput(std::uint64_t inputBytes) {
  constexpr std::uint64_t kLongestMatch = 65537;
  constexpr std::uint64_t kLongestMatchCodeBytes = 5;
  return (inputBytes * kLongestMatch + kLongestMatchCodeBytes - 1) / kLongestMatchCodeBytes;
}

struct GameLzMatch {
  DWORD length = 0;
  DWORD distance = 0;
};

// Reads the token at `in`, moving `in` past it. False when the input ends before the token does.
inline bool ReadGameLzMatch(const BYTE*& in, const BYTE* end, GameLzMatch* match) {
  if (in >= end) return false;
  const DWORD f = *in++;
  if (f >= 0xC0) {
    if (end - in < 1) return false;
    match->length = ((f >> 2) & 0x0F) + 4;
    match->distance = ((f & 3) << 8) | *in++;
  } else if (f >= 0x80) {
    match->length = ((f >> 5) & 1) + 2;
    match->distance = f & 0x1F;
    if (match->distance == 0) {
      if (end - in < 1) return false;
      match->distance = *in++;
    }
  } else if (f == 0x7F) {
    if (end - in < 4) return false;
    match->length = le::Read16(in) + 2U;
    match->distance = le::Read16(in + 2);
    in += 4;
  } else {
    if (end - in < 2) return false;
    match->length = f + 4;
    match->distance = le::Read16(in);
    in += 2;
  }
  return true;
}
