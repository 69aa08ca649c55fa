#include "tools/voice_dat_writer.h"

#include <stdexcept>

namespace kestrel_tools {

namespace {
constexpr std::size_t kEntrySize = 64;
constexpr std::size_t kNameField = 60;

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

std::vector<std::uint8_t> WriteVoiceDat(const std::vector<VoiceDatEntry>& entries) {
  std::vector<std::uint8_t> out;
  PutLe32(out, static_cast<std::uint32_t>(entries.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(4 + kEntrySize * entries.size());
  for (const VoiceDatEntry& e : entries) {
    if (e.name.size() >= kNameField) throw std::invalid_argument("voice name too long");
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), kNameField - e.name.size(), 0);
    PutLe32(out, offset);
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  for (const VoiceDatEntry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

}  // namespace kestrel_tools
