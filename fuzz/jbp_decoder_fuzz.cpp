// Fuzz target of the JBP1 decoder: any picture decodes or is refused, within its buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/kernel/heap.h"
#include "player/graphics/jbp_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input in a block of exactly its size, so a read past it is caught.
  std::vector<std::uint8_t> input(data, data + size);
  CJbpDecoder state;
  state.InitPictureTables();
  state.input = input.data();
  state.inputSize = static_cast<std::uint32_t>(input.size());
  if (!state.ParseHeader()) return 0;
  state.Reset();
  if (state.DecodePicture()) {
    LocalFree(state.output);
    // The same state again decodes into a caller's buffer with the tables it now holds.
    std::vector<std::uint16_t> out(state.outputSize / 2);
    state.output = out.data();
    state.outputCapacity = state.outputSize;
    state.DecodePicture();
  }
  return 0;
}
