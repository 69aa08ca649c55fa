// Fuzz target of the INI line list: any bytes parse, every lookup stays inside its buffers, the
// joined text parses back to the same lines, and a write is read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "player/system/ini_lines.h"

namespace {

// Larger inputs only take longer, they reach nothing new.
constexpr std::size_t kMaxInput = 1 << 16;
constexpr std::size_t kMaxProbedLines = 32;

std::string Join(const IniLine* head) {
  std::uint32_t size = 0;
  char* block = IniJoinLines(head, &size);
  std::string text(block != nullptr ? block : "", size);
  if (block != nullptr) LocalFree(block);
  return text;
}

// The buffer is exactly maxLength + 1 bytes, so the sanitizer sees any byte written past it.
std::string Get(const IniLine* head, const char* section, const char* key,
                std::uint32_t maxLength) {
  std::vector<char> out(maxLength + 1);
  const std::uint32_t length = IniGetString(head, section, key, "d", out.data(), maxLength);
  if (length > maxLength || std::strlen(out.data()) != length) __builtin_trap();
  return std::string(out.data(), length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const auto* text = reinterpret_cast<const char*>(data);
  IniLine* head = IniParseLines(text, static_cast<std::uint32_t>(size));
  std::size_t bytes = 0;
  for (const IniLine* line = head; line != nullptr; line = line->next) {
    if (line->next != nullptr && line->next->previous != line) __builtin_trap();
    if (line->text != nullptr && (std::memchr(line->text, '\r', line->length) != nullptr ||
                                  std::memchr(line->text, '\n', line->length) != nullptr)) {
      __builtin_trap();
    }
    bytes += line->length + 2;
  }
  const std::string joined = Join(head);
  if (joined.size() != bytes) __builtin_trap();
  IniLine* again = IniParseLines(joined.data(), static_cast<std::uint32_t>(joined.size()));
  if (Join(again) != joined) __builtin_trap();
  IniFreeLines(&again);

  // Every line's own text as a section name and as a key, with a tight buffer.
  std::size_t probed = 0;
  for (const IniLine* line = head; line != nullptr && probed < kMaxProbedLines;
       line = line->next, ++probed) {
    const char* name = line->text != nullptr ? line->text : "";
    Get(head, name, name, 3);
    Get(head, "", name, 0);
    IniGetInt(head, name, "KEY", 0);
  }
  if (IniSetString(&head, "S", "K", "value") != 1 || Get(head, "s", "k", 5) != "value") {
    __builtin_trap();
  }
  IniFreeLines(&head);
  return 0;
}
