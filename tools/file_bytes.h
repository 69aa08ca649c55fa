// Whole files and little-endian numbers for the authoring tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel_tools {

// The file's bytes; false when it cannot be opened or read to its end.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes);

// Writes the bytes to "<path>.tmp" and renames that over `path`, so a failed or interrupted write
// never leaves a cut-off file under the real name. False (and no temporary file left) when any
// step fails; `cause` (when given) then says why, in the words of the converter's failed writes.
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    std::string* cause = nullptr);

// The little-endian number of `count` bytes (1 to 4) at `at`; the caller checks the bounds.
std::uint32_t ReadLe(const std::vector<std::uint8_t>& bytes, std::size_t at, int count);

// Appends the low `count` bytes (1 to 4) of `value`, least significant first.
void AppendLe(std::vector<std::uint8_t>& out, std::uint32_t value, int count);

}  // namespace kestrel_tools
