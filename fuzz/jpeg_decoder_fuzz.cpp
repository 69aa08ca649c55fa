// Fuzz target of the converter's baseline JPEG reader: any input must give a result (decoded or
// refused) without reading or writing outside its buffers and without unbounded allocation.
#include <cstddef>
#include <cstdint>

#include "converter/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CJpegSource source;
  source.OpenMemory(data, size);
  CJpegDecoder decoder;
  if (decoder.Decode(source)) {
    // Touch every stored coefficient so that a store smaller than its count is caught.
    volatile int32_t sum = 0;
    for (size_t i = 0; i < decoder.BlockCount(); ++i) {
      const int32_t* block = decoder.Block(i);
      for (int k = 0; k < CJpegDecoder::kBlockSize; ++k) sum = sum + block[k];
    }
  }
  return 0;
}
