/*
 * Builds the archive in memory in two passes over the entries, index first and data second. Both
 * passes must keep the same order, because the offsets are summed from the data sizes before any
 * data is written.
 */
#include "tools/voice_dat_writer.h"

#include <stdexcept>

#include "tools/file_bytes.h"

namespace kestrel_tools {

namespace {
constexpr std::size_t kEntrySize = 64;
constexpr std::size_t kNameField = 60;
}  // namespace

std::vector<std::uint8_t> WriteVoiceDat(const std::vector<VoiceDatEntry>& entries) {
  std::vector<std::uint8_t> out;
  AppendLe(out, static_cast<std::uint32_t>(entries.size()), 4);
  // Data starts after the index: two entries give 4 + 128 = 132, and ten bytes in the first put
  // the second at 142.
  std::uint32_t offset = static_cast<std::uint32_t>(4 + kEntrySize * entries.size());
  for (const VoiceDatEntry& e : entries) {
    // Stopping at 59 bytes leaves at least one zero of padding to end the name.
    if (e.name.size() >= kNameField) throw std::invalid_argument("voice name too long");
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), kNameField - e.name.size(), 0);
    AppendLe(out, offset, 4);
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  for (const VoiceDatEntry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

}  // namespace kestrel_tools
