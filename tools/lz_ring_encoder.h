// Encoder of the LZ code shared by the PC game's version-1 CRX pictures and its effect sounds:
// flag bytes used from the least significant bit up (1 literal, 0 match) and four match forms
//   f >= 0xC0            length 4..19,    distance 10 bits (low two bits of f, next byte)
//   0x80 <= f < 0xC0     length 2..3,     distance f & 0x1F, or the next byte when that is 0
//   f == 0x7F            length 16 bits + 2, distance 16 bits
//   f < 0x7F             length f + 4 (4..130), distance 16 bits
// Written from the format description, independently of the converter's decoders, so that each
// checks the other.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrel_tools {

struct LzEncodeOptions {
  // Largest distance a match may reach back (the CRX ring holds 65536 bytes; the 16-bit forms
  // cannot say more than 65535 either way).
  std::uint32_t maxDistance = 65535;
  // Longest match tried; 65537 is the most the 0x7F form can carry.
  std::uint32_t maxLength = 65537;
  // Candidates visited per position in the hash chain: speed against size.
  int chainLimit = 64;
};

std::vector<std::uint8_t> EncodeRingLz(const std::vector<std::uint8_t>& input,
                                       const LzEncodeOptions& options = {});

// One match coded in the cheapest form that can hold it (appended to `out`); for tests that
// build streams item by item.
void AppendLzMatch(std::vector<std::uint8_t>& out, std::uint32_t length, std::uint32_t distance);

}  // namespace kestrel_tools
