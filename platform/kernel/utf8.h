// UTF-8 a code point at a time: the one reading of it, for the kernel's code page conversion
// (CP_UTF8, and so HostUtf8ToUtf16) and for whoever needs the code points or the verdict alone.
#pragma once

#include <cstddef>
#include <string>

// What HostDecodeUtf8 gives for a bad sequence.
inline constexpr char32_t kHostBadUtf8 = 0xFFFFFFFF;

// The code point of the sequence at text[*at] (of `length` bytes), moving *at past it. A bad
// sequence (a byte that starts none, an over-long form, a surrogate, a code point past U+10FFFF,
// or one cut short by a byte that does not continue it or by the end) gives kHostBadUtf8 and
// moves past its first byte and the continuation bytes it had.
char32_t HostDecodeUtf8(const unsigned char* text, std::size_t length, std::size_t* at);

// The UTF-8 bytes of `code` into `bytes`; returns their number (1 to 4). Any value is written
// as it is, surrogates too.
int HostEncodeUtf8(char32_t code, char bytes[4]);

// Whole texts: a bad sequence becomes U+FFFD.
std::u32string HostUtf8ToUtf32(const std::string& text);
std::string HostUtf32ToUtf8(const std::u32string& text);

// True when `text` holds no bad sequence.
bool HostIsUtf8(const std::string& text);
