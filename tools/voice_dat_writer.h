// Writer of the PC game's voice archive voice.dat: a signed 32-bit entry count, 64-byte index
// entries (a NUL-terminated relative name in 60 bytes, the u32 offset of the entry's data), then
// the data of every entry in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel_tools {

struct VoiceDatEntry {
  std::string name;  // at most 59 bytes
  std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> WriteVoiceDat(const std::vector<VoiceDatEntry>& entries);

}  // namespace kestrel_tools
