// Fuzz target of the saved font list's file: any bytes are read or refused without reading
// outside them, and a list that is read writes back to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ce/device/font_list_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so the sanitizer sees any read past it.
  std::vector<std::uint8_t> bytes(data, data + size);
  HostFontListRecord record;
  if (!HostDecodeFontList(bytes.data(), bytes.size(), &record)) return 0;
  const std::vector<std::uint8_t> again = HostEncodeFontList(record);
  if (again != bytes) std::abort();
  return 0;
}
