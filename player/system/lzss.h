// LZSS streams of the data set: a 2048-byte sliding ring, flag bytes read from the least
// significant bit up (1 = literal, 0 = two-byte match of 2..17 bytes).
#pragma once

#include <cstdint>

// Ring geometry shared with the converter's packer: both sides must start from the same zeroed
// ring and the same write position, or every match into the initial zeros decodes wrongly.
inline constexpr std::uint32_t kLzssRingSize = 2048;
inline constexpr std::uint32_t kLzssLongestMatch = 17;
inline constexpr std::uint32_t kLzssStartPosition = kLzssRingSize - kLzssLongestMatch;  // 2031

// Unpacks one LZSS stream of inputSize bytes into at most outputSize bytes.
// Returns the number of bytes written. A stream that ends before filling the output (a truncated
// member) therefore returns less than outputSize, and callers treat that as a failure; a stream
// that would produce more is cut at outputSize. The ring lives on the caller's stack, is zeroed
// for every stream and is never shared, so any thread may call this. Never reads past
// input + inputSize nor writes past output + outputSize.
std::uint32_t LzssDecode(std::uint8_t* output, const std::uint8_t* input, std::uint32_t outputSize,
                         std::uint32_t inputSize);
