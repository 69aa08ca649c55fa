/*
 * Fits Shift-JIS text into fixed buffers without cutting a double-byte character. FittingLength
 * measures whole characters for CopyBounded, and AppendBounded hands CopyBounded the room left
 * behind the existing text. DecodeScriptText applies the same limit in its own loop, because a
 * lead byte can be recognised only after decoding.
 */
#include "player/game/game_text.h"

#include <cstring>

#include "common/sjis_string.h"

namespace {

// Bytes of `text` (already decoded) that fit `room` bytes without cutting a character.
std::size_t FittingLength(const unsigned char* text, std::size_t length, std::size_t room) {
  std::size_t n = 0;
  while (n < length) {
    // A lead byte in last position counts as one byte, so n cannot pass length.
    const std::size_t width = IsSjisLeadByte(text[n]) != 0 && n + 1 < length ? 2 : 1;
    if (n + width > room) break;
    n += width;
  }
  return n;
}

}  // namespace

void CopyBounded(char* destination, std::size_t size, const char* source) {
  if (destination == nullptr || size == 0) return;
  if (source == nullptr) {
    destination[0] = '\0';
    return;
  }
  const std::size_t n =
      FittingLength(reinterpret_cast<const unsigned char*>(source), std::strlen(source), size - 1);
  std::memmove(destination, source, n);
  destination[n] = '\0';
}

void AppendBounded(char* destination, std::size_t size, const char* source) {
  if (destination == nullptr || size == 0) return;
  // Searching at most size - 1 bytes keeps used below size even without a terminator, so
  // CopyBounded gets room for its NUL.
  const std::size_t used = strnlen(destination, size - 1);
  destination[used] = '\0';
  CopyBounded(destination + used, size - used, source);
}

void DecodeScriptText(char* destination, std::size_t size, const char* stored, bool lineBreaks) {
  if (destination == nullptr || size == 0) return;
  std::size_t n = 0;
  if (stored != nullptr) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(stored);
    auto decode = [lineBreaks](unsigned char byte) {
      // The sum wraps at 256: a stored 0xEA gives 0x10A, kept as 0x0A, the line break.
      const unsigned char c = static_cast<unsigned char>(byte + 0x20);
      return lineBreaks && c == 10 ? static_cast<unsigned char>('/') : c;
    };
    while (*p != 0) {
      const unsigned char first = decode(p[0]);
      const std::size_t width = IsSjisLeadByte(first) != 0 && p[1] != 0 ? 2 : 1;
      if (n + width > size - 1) break;
      destination[n++] = static_cast<char>(first);
      if (width == 2) destination[n++] = static_cast<char>(decode(p[1]));
      p += width;
    }
  }
  destination[n] = '\0';
}
