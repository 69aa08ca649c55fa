// Fuzz target of the JBP1 decoder: any picture decodes or is refused, within its buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/kernel/heap.h"
#include "player/graphics/jbp_decoder.h"

namespace {

// The picture under the plain transform forms, or empty when it is refused.
std::vector<std::uint16_t> DecodePlain(const std::vector<std::uint8_t>& input) {
  const JbpTransformPath widest = JbpActiveTransformPath();
  JbpUseTransformPath(JbpTransformPath::kPlain);
  CJbpDecoder state;
  state.InitPictureTables();
  state.input = input.data();
  state.inputSize = static_cast<std::uint32_t>(input.size());
  std::vector<std::uint16_t> pixels;
  if (state.ParseHeader() && state.DecodePicture()) {
    pixels.assign(state.output, state.output + state.outputSize / 2);
    LocalFree(state.output);
  }
  JbpUseTransformPath(widest);
  return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input in a block of exactly its size, so a read past it is caught.
  std::vector<std::uint8_t> input(data, data + size);
  const std::vector<std::uint16_t> plain = DecodePlain(input);
  CJbpDecoder state;
  state.InitPictureTables();
  state.input = input.data();
  state.inputSize = static_cast<std::uint32_t>(input.size());
  if (!state.ParseHeader()) return 0;
  state.Reset();
  if (state.DecodePicture()) {
    // The fast forms give the plain forms' pixels.
    if (plain.size() != state.outputSize / 2 ||
        !std::equal(plain.begin(), plain.end(), state.output)) {
      std::abort();
    }
    LocalFree(state.output);
    // The same state again decodes into a caller's buffer with the tables it now holds.
    std::vector<std::uint16_t> out(state.outputSize / 2);
    state.output = out.data();
    state.outputCapacity = state.outputSize;
    state.DecodePicture();
  } else if (!plain.empty()) {
    std::abort();  // refused by one form only
  }
  return 0;
}
