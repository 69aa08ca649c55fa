// Fuzz target of LzssDecode: any stream, any output size, never outside the output, and always
// the bytes the format's ring machine gives.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "player/system/lzss.h"

namespace {

// The ring machine as the format describes it, byte by byte.
std::uint32_t RingDecode(std::uint8_t* out, const std::uint8_t* in, std::uint32_t outSize,
                         std::uint32_t inSize) {
  std::uint8_t ring[kLzssRingSize] = {};
  std::uint32_t w = kLzssStartPosition, produced = 0, i = 0, flags = 0;
  while (produced < outSize) {
    flags >>= 1;
    if (!(flags & 0x100)) {
      if (i >= inSize) break;
      flags = in[i++] | 0xFF00u;
    }
    if (flags & 1) {
      if (i >= inSize) break;
      out[produced++] = ring[w] = in[i++];
      w = (w + 1) % kLzssRingSize;
      continue;
    }
    if (i + 2 > inSize) break;
    std::uint32_t p = (in[i] | ((in[i + 1] & 0xF0) << 4)) % kLzssRingSize;
    const std::uint32_t n = (in[i + 1] & 0x0F) + 2;
    i += 2;
    for (std::uint32_t k = 0; k < n && produced < outSize; ++k) {
      out[produced++] = ring[w] = ring[p];
      p = (p + 1) % kLzssRingSize;
      w = (w + 1) % kLzssRingSize;
    }
  }
  return produced;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the output size; an exact-size vector lets the sanitizer see any
  // byte written past it.
  const std::uint32_t outputSize = data[0] | (data[1] << 8);
  const auto inputSize = static_cast<std::uint32_t>(size - 2);
  std::vector<std::uint8_t> output(outputSize), expected(outputSize);
  const std::uint32_t produced = LzssDecode(output.data(), data + 2, outputSize, inputSize);
  const std::uint32_t expectedCount = RingDecode(expected.data(), data + 2, outputSize, inputSize);
  if (produced != expectedCount ||
      (produced != 0 && std::memcmp(output.data(), expected.data(), produced) != 0)) {
    __builtin_trap();
  }
  return 0;
}
