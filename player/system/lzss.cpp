#include "player/system/lzss.h"

#include <cstring>

std::uint32_t LzssDecode(std::uint8_t* output, const std::uint8_t* input, std::uint32_t outputSize,
                         std::uint32_t inputSize) {
  // One ring per call: a stream decoded on another thread, or the stream before this one, can
  // never leak bytes into this one.
  std::uint8_t ring[kLzssRingSize];
  std::memset(ring, 0, kLzssStartPosition);
  // Positions 2031..2047 are written before a valid stream reads them; zero them anyway so a
  // damaged stream reads defined bytes.
  std::memset(ring + kLzssStartPosition, 0, kLzssRingSize - kLzssStartPosition);
  std::uint32_t writePos = kLzssStartPosition;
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
      const std::uint8_t c = *in++;
      output[produced++] = c;
      ring[writePos] = c;
      writePos = (writePos + 1) & kRingMask;
    } else {
      if (inEnd - in < 2) break;  // a match lacking its second byte is dropped
      const std::uint32_t b0 = in[0];
      const std::uint32_t b1 = in[1];
      in += 2;
      std::uint32_t readPos = (b0 | ((b1 & 0xF0) << 4)) & kRingMask;
      std::uint32_t length = (b1 & 0x0F) + 2;
      if (length > outputSize - produced) length = outputSize - produced;
      // Byte by byte: a match may overlap the bytes it is producing.
      for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint8_t c = ring[readPos];
        output[produced++] = c;
        ring[writePos] = c;
        readPos = (readPos + 1) & kRingMask;
        writePos = (writePos + 1) & kRingMask;
      }
    }
  }
  return produced;
}
