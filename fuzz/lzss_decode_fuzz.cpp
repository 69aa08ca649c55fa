// Fuzz target of LzssDecode: any stream, any output size, never outside the output.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/system/lzss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the output size; an exact-size vector lets the sanitizer see any
  // byte written past it.
  const std::uint32_t outputSize = data[0] | (data[1] << 8);
  std::vector<std::uint8_t> output(outputSize);
  const std::uint32_t produced =
      LzssDecode(output.data(), data + 2, outputSize, static_cast<std::uint32_t>(size - 2));
  if (produced > outputSize) __builtin_trap();
  return 0;
}
