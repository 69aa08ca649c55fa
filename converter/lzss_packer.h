// The LZSS packer: writes exactly the stream the player's LzssDecode reads (a 2048-byte ring
// whose first 2031 bytes start as zeros, groups of one flag byte and up to eight items, literals
// marked by a 1 bit from the least significant bit up, matches of 2 to 17 bytes).
//
// The match search keeps a binary tree per first byte over the live ring positions; its choices
// (which match wins, which position a tie keeps) fix the packed bytes, and the data set is
// expected to be reproducible byte for byte, so the tree rules in lzss_packer.cpp are part of the
// format as far as the converter is concerned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/kernel/wintypes.h"

// Longest stream LzssEncode can produce for `inputLength` bytes: one flag byte for every eight
// literals plus the literals themselves.
constexpr size_t LzssMaxPackedSize(size_t inputLength) {
  return inputLength + (inputLength + 7) / 8;
}

// Packs `inputLength` bytes into `output`, which holds `outputCapacity` bytes. Returns the
// number of bytes written, or -1 when the input is empty, larger than 2^30 bytes or when the
// output could not hold the stream (callers reserving LzssMaxPackedSize never see that). Every
// call has its own ring and trees, so calls on different threads do not disturb each other.
int32_t LzssEncode(BYTE* output, size_t outputCapacity, const BYTE* input, size_t inputLength);

// The same into a new vector; an empty input gives an empty vector.
std::vector<BYTE> LzssEncode(const BYTE* input, size_t inputLength);
