// Both CRX readers on arbitrary files: a damaged picture must give the failure result, never a
// read or write outside the buffers.
#include <cstdint>
#include <vector>

#include "converter/crx_reader.h"
#include "platform/kernel/kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const DWORD fileSize = static_cast<DWORD>(size);
  DWORD v2Size = fileSize;
  BYTE* bitmap = ReadCrxV2(data, &v2Size);
  LocalFree(bitmap);
  CrxHeader header;
  if (ReadCrxHeader(data, fileSize, &header)) {
    const DWORD block = CrxV1BitmapBlockSize(header);
    // Keep the fuzzer's memory bounded: large pictures are checked by the unit tests.
    // As the converter does, a file too short for its rows reserves nothing.
    if (block != 0 && block <= (16u << 20) && CrxV1InputCanFill(header, fileSize)) {
      std::vector<BYTE> out(block);
      ReadCrxV1(out.data(), data, block, fileSize);
    }
  }
  return 0;
}
