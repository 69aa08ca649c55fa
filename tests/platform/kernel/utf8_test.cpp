#include "platform/kernel/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/kernel/code_pages.h"
#include "platform/kernel/path_mapping.h"

namespace {

// The UTF-16 form of code points, as the kernel's CP_UTF8 conversion gives it.
std::u16string Utf16Of(const std::u32string& text) {
  std::u16string out;
  for (char32_t code : text) {
    if (code >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

}  // namespace

// One reading of UTF-8 for the code points, the verdict and the kernel's UTF-16 conversion: a
// bad sequence gives one U+FFFD for its first byte and the continuation bytes it had.
TEST(Utf8Test, EveryReadingAgreesOnGoodAndBadSequences) {
  const struct {
    const char* what;
    std::string bytes;
    std::u32string code_points;
    bool valid;
  } cases[] = {
      {"empty", "", U"", true},
      {"one to four bytes", "Ke\xC3\xA9\xE8\xA1\xA8\xF0\x9F\x98\x80", U"Ke\u00E9\u8868\U0001F600",
       true},
      {"the highest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", true},
      {"cut by the end", "a\xC3", U"a\uFFFD", false},
      {"cut by a byte that does not continue it",
       "\xE3\x81"
       "A",
       U"\uFFFDA", false},
      {"a stray continuation byte", "\x80z", U"\uFFFDz", false},
      {"an over-long two-byte form",
       "\xC0\xAF"
       "b",
       U"\uFFFD\uFFFDb", false},
      {"an over-long three-byte form", "\xE0\x80\xAF", U"\uFFFD", false},
      {"an encoded surrogate", "\xED\xA0\x80", U"\uFFFD", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD", false},
      {"a byte that starts nothing", "\xF5\x80", U"\uFFFD\uFFFD", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HostUtf8ToUtf32(c.bytes), c.code_points);
    EXPECT_EQ(HostIsUtf8(c.bytes), c.valid);
    EXPECT_EQ(HostUtf8ToUtf16(c.bytes), Utf16Of(c.code_points));
    if (!c.bytes.empty()) {
      const int strict = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                             static_cast<int>(c.bytes.size()), nullptr, 0);
      EXPECT_EQ(strict != 0, c.valid);
    }
    if (c.valid) {
      EXPECT_EQ(HostUtf32ToUtf8(c.code_points), c.bytes);
    }
  }
}

TEST(Utf8Test, EncodesEachLengthAtItsBoundaries) {
  const struct {
    char32_t code;
    std::string bytes;
  } cases[] = {
      {U'\u007F', "\x7F"},         {U'\u0080', "\xC2\x80"},     {U'\u07FF', "\xDF\xBF"},
      {U'\u0800', "\xE0\xA0\x80"}, {U'\uFFFF', "\xEF\xBF\xBF"}, {U'\U00010000', "\xF0\x90\x80\x80"},
      {0xD800, "\xED\xA0\x80"},  // written as it is: the kernel's callers replace it first
  };
  for (const auto& c : cases) {
    char bytes[4];
    const int count = HostEncodeUtf8(c.code, bytes);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(count)), c.bytes)
        << std::hex << static_cast<uint32_t>(c.code);
  }
}
