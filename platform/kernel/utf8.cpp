/*
 * Converts between UTF-8 bytes and code points. HostDecodeUtf8 holds the rules for what is valid;
 * the text conversion and the validity test both loop over it, so they agree on what is bad. It
 * moves the caller's position forward on each call, even on bad input, which is what ends those
 * loops.
 */
#include "platform/kernel/utf8.h"

namespace {

constexpr char32_t kReplacementChar = U'\uFFFD';

}  // namespace

char32_t HostDecodeUtf8(const unsigned char* text, std::size_t length, std::size_t* at) {
  const std::size_t i = *at;
  // Read without a length check: the caller must make sure that *at is below `length`.
  const unsigned char byte = text[i];
  char32_t code = 0;
  std::size_t extra = 0;
  if (byte < 0x80) {
    // Lead bytes C0 and C1 could only begin over-long forms, and F5 and up only values past
    // U+10FFFF, so the ranges below leave them out.
    code = byte;
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    code = byte & 0x1F;
    extra = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    code = byte & 0x0F;
    extra = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    code = byte & 0x07;
    extra = 3;
  } else {
    *at = i + 1;
    return kHostBadUtf8;
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    // Stops at the byte that does not fit, leaving it to be read as a new start: E2 41 gives one
    // bad sequence and then 'A'.
    if (i + k >= length || (text[i + k] & 0xC0) != 0x80) {
      *at = i + k;
      return kHostBadUtf8;
    }
    // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code = (code << 6) | (text[i + k] & 0x3F);
  }
  *at = i + extra + 1;
  // Checked after *at has moved, so ED A0 80 (the surrogate D800) is skipped whole and counts as
  // one bad sequence.
  if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
      (extra == 3 && (code < 0x10000 || code > 0x10FFFF))) {
    return kHostBadUtf8;
  }
  return code;
}

int HostEncodeUtf8(char32_t code, char bytes[4]) {
  if (code < 0x80) {
    bytes[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code >> 6));
    bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (code >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  // For example, 0x1F600 becomes F0 9F 98 80.
  bytes[0] = static_cast<char>(0xF0 | (code >> 18));
  bytes[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  bytes[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  bytes[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

std::u32string HostUtf8ToUtf32(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::u32string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const char32_t code = HostDecodeUtf8(bytes, text.size(), &at);
    out.push_back(code == kHostBadUtf8 ? kReplacementChar : code);
  }
  return out;
}

std::string HostUtf32ToUtf8(const std::u32string& text) {
  std::string out;
  for (const char32_t code : text) {
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(HostEncodeUtf8(code, bytes)));
  }
  return out;
}

bool HostIsUtf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    if (HostDecodeUtf8(bytes, text.size(), &at) == kHostBadUtf8) return false;
  }
  return true;
}
