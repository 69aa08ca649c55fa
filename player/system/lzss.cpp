#include "player/system/lzss.h"

#include <cstring>

// The ring holds exactly the last 2048 bytes written, on top of its zeroed start. So a match at
// ring position p, taken when the write position is w, reads the output from distance
// d = (w - p) mod 2048 back (2048 for d = 0), and reads zero where that reaches before the first
// output byte. Decoding straight from the output gives the same bytes as the ring, with no ring
// to keep and whole copies where a match does not overlap its own output. Nothing is shared
// between calls, so any thread may decode.
std::uint32_t LzssDecode(std::uint8_t* output, const std::uint8_t* input, std::uint32_t outputSize,
                         std::uint32_t inputSize) {
  constexpr std::uint32_t kRingMask = kLzssRingSize - 1;
  const std::uint8_t* in = input;
  const std::uint8_t* const inEnd = input + inputSize;
  std::uint32_t produced = 0;
  std::uint32_t flags = 0;

  while (produced < outputSize) {
    flags >>= 1;
    // The marker bit loaded above each flag byte tells when its eight bits are used up.
    if ((flags & 0x100) == 0) {
      if (in == inEnd) break;
      flags = *in++ | 0xFF00u;
    }
    if (flags & 1) {
      if (in == inEnd) break;
      output[produced++] = *in++;
      continue;
    }
    if (inEnd - in < 2) break;  // a match lacking its second byte is dropped
    const std::uint32_t b0 = in[0];
    const std::uint32_t b1 = in[1];
    in += 2;
    const std::uint32_t position = b0 | ((b1 & 0xF0) << 4);
    std::uint32_t length = (b1 & 0x0F) + 2;
    if (length > outputSize - produced) length = outputSize - produced;
    const std::uint32_t writePosition = (kLzssStartPosition + produced) & kRingMask;
    std::uint32_t distance = (writePosition - position) & kRingMask;
    if (distance == 0) distance = kLzssRingSize;

    std::uint8_t* out = output + produced;
    std::uint32_t i = 0;
    // Bytes before the first output byte are the ring's zeroed start.
    if (distance > produced) {
      i = distance - produced < length ? distance - produced : length;
      std::memset(out, 0, i);
    }
    if (distance >= length) {
      std::memcpy(out + i, out + i - distance, length - i);  // no overlap
    } else if (distance == 1) {
      std::memset(out + i, out[static_cast<std::ptrdiff_t>(i) - 1], length - i);  // a run
    } else {
      // The match overlaps what it produces: byte by byte, as the ring does.
      for (; i < length; ++i) out[i] = out[static_cast<std::ptrdiff_t>(i) - distance];
    }
    produced += length;
  }
  return produced;
}
