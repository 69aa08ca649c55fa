/*
 * Converts text between bytes and UTF-16 in both directions and checks the results, the counts and
 * the error codes, for code page 932 and for UTF-8. Decode and Encode ask for the size first and
 * convert in a second call, so the tests built on them also exercise the counting mode. CP_ACP is
 * expected to behave as Shift-JIS here. Fixed cases cover damaged input, default characters and
 * short buffers, and a last sweep compares single codes with the host's iconv. Failures are told
 * apart by the last error, which the tests usually clear before the call they check.
 */
#include "platform/kernel/code_pages.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <string>

#include "platform/kernel/last_error.h"

namespace {

// The call with a null buffer returns the units needed, and the second one fills a string of
// exactly that size. The length is passed explicitly, so no NUL is added and a NUL inside the
// bytes is converted like other data.
std::u16string Decode(const std::string& bytes, UINT code_page = CP_ACP) {
  const int needed =
      MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string result(static_cast<size_t>(needed), u'\0');
  const int written = MultiByteToWideChar(code_page, 0, bytes.data(),
                                          static_cast<int>(bytes.size()), result.data(), needed);
  EXPECT_EQ(written, needed);
  return result;
}

// Works in two calls as Decode does. Both get used_default, so the caller sees the flag as the
// converting call left it.
std::string Encode(const std::u16string& text, BOOL* used_default = nullptr,
                   const char* default_char = nullptr, UINT code_page = CP_ACP) {
  const int needed = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, default_char, used_default);
  std::string result(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), result.data(),
                      needed, default_char, used_default);
  return result;
}

}  // namespace

// Bad input turns into U+30FB, the katakana middle dot. How much is consumed differs: the
// undefined pair 85 40 gives one dot for both bytes, while in 82 20 the second byte cannot be a
// trail, so only 82 is replaced and the space is kept.
TEST(CodePageTest, ShiftJisDecodesAndSubstitutesBadBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string expected;
  };
  // Some literals are split because a hex escape takes every hex digit that follows: "\x40A" would
  // be one escape, not 0x40 and then A. The case with a NUL gives its length, as the string would
  // otherwise end at the NUL.
  const Case cases[] = {
      {"ascii keeps backslash and tilde", "a\\~", u"a\\~"},
      {"kanji with trail byte 0x5C", "\x95\x5C", u"\u8868"},
      {"katakana", "\x83\x65\x83\x58\x83\x67", u"テスト"},
      {"half-width katakana", "\xB1\xDF", u"\uFF71\uFF9F"},
      {"NEC special row", "\x87\x40", u"\u2460"},
      {"undefined pair",
       "\x85\x40"
       "A",
       u"\u30FB"
       "A"},
      {"undefined single bytes", "\x80\xA0\xFD", u"\u30FB\u30FB\u30FB"},
      {"lead byte with a bad trail keeps the next byte",
       "\x82\x20"
       "B",
       u"\u30FB B"},
      {"lead byte with a NUL trail keeps the NUL", std::string("\x82\0C", 3),
       std::u16string(u"\u30FB\0C", 3)},
      {"lone lead byte at the end", "x\x82", u"x\u30FB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.expected) << c.name;
  }
}

TEST(CodePageTest, ShiftJisEncodesAndReportsDefaults) {
  // Starts as TRUE to show that a conversion without defaults clears the flag.
  BOOL used = TRUE;
  EXPECT_EQ(Encode(u"表示テストｱ\\", &used), "\x95\x5C\x8E\xA6\x83\x65\x83\x58\x83\x67\xB1\\");
  EXPECT_FALSE(used);
  // Full-width minus has one preferred code even though two characters map to it.
  EXPECT_EQ(Encode(u"\uFF0D"), "\x81\x7C");

  // Code page 932 has no é, and with no default character given the substitute is a question mark.
  EXPECT_EQ(Encode(u"caf\u00E9", &used), "caf?");
  EXPECT_TRUE(used);
  EXPECT_EQ(Encode(u"x\U0001F600y", &used, "#"), "x#y");  // one default for a surrogate pair
  EXPECT_TRUE(used);
}

TEST(CodePageTest, CountsAndBufferLimits) {
  // -1 counts the NUL, an explicit length does not include one.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0,
                                "\x95\x5C"
                                "ab",
                                -1, nullptr, 0),
            4);
  // Three bytes are 95 5C and a, so two units; with -1 above, the b and the NUL make it four.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0,
                                "\x95\x5C"
                                "ab",
                                3, nullptr, 0),
            2);
  // The kanji takes two bytes, the letter one and the NUL one.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"表a", -1, nullptr, 0, nullptr, nullptr), 4);

  // Too small: 0 and ERROR_INSUFFICIENT_BUFFER, and nothing written past the given size.
  WCHAR wide[4] = {0x1111, 0x1111, 0x1111, 0x1111};
  SetLastError(0);
  // "abcd" with its NUL needs five units and only three are offered. The fourth element is the
  // sentinel that must stay untouched.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(wide[3], 0x1111);

  char narrow[4] = {'#', '#', '#', '#'};
  SetLastError(0);
  // Two kanji and the NUL need five bytes. One whole kanji would fit in three, but the call still
  // returns 0 and not a partial count.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"表表", -1, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(narrow[3], '#');

  SetLastError(0);
  // Code page 1252 is not supported here, and that is reported as a bad parameter, not as bad
  // text.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", -1, wide, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // With this flag the undefined pair is an error and not a U+30FB. The buffer has room to spare,
  // so the size cannot be the cause.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\x85\x40", 2, wide, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePageTest, Utf8RoundTripAndBadSequences) {
  // The last character is four bytes in UTF-8 and a surrogate pair in UTF-16, so it tests the
  // longest form both ways.
  const std::string text = "Kestrel 表示 \xF0\x9F\x98\x80";
  const std::u16string wide = Decode(text, CP_UTF8);
  EXPECT_EQ(wide, u"Kestrel 表示 \U0001F600");
  EXPECT_EQ(Encode(wide, nullptr, nullptr, CP_UTF8), text);

  EXPECT_EQ(Decode("a\xC3", CP_UTF8), u"a\uFFFD");  // cut sequence
  // Neither C0 nor AF can begin a valid sequence, so each gives its own U+FFFD; the three bytes of
  // the encoded surrogate below give just one.
  EXPECT_EQ(Decode("\xC0\xAF"
                   "b",
                   CP_UTF8),
            u"\uFFFD\uFFFD"
            "b");                                                             // over-long form
  EXPECT_EQ(Decode("\xED\xA0\x80", CP_UTF8), u"\uFFFD");                      // encoded surrogate
  EXPECT_EQ(Encode(u"\xD800x", nullptr, nullptr, CP_UTF8), "\xEF\xBF\xBDx");  // lone surrogate
}

// Every code of code page 932 and every UTF-16 unit against the host's iconv, asked directly:
// the tables are taken from iconv a piece at a time, and no piece may differ from it.
TEST(CodePageTest, EveryCodeAgreesWithIconv) {
  // iconv_open takes the target first. Naming the byte order keeps iconv from putting a byte order
  // mark before the output.
  iconv_t to_wide = iconv_open("UTF-16LE", "CP932");
  iconv_t from_wide = iconv_open("CP932", "UTF-16LE");
  if (to_wide == reinterpret_cast<iconv_t>(-1) || from_wide == reinterpret_cast<iconv_t>(-1)) {
    GTEST_SKIP() << "the host has no CP932 iconv";
  }
  // What iconv makes of `in`, or nothing when it refuses it.
  const auto ask = [](iconv_t converter, std::string in) {
    // A call with null arguments puts the converter back in its initial state, so a code that was
    // refused cannot affect the next one.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char* in_ptr = in.data();
    char* out_ptr = out;
    size_t in_left = in.size(), out_left = sizeof out;
    // Input that was only partly consumed counts as refused too.
    if (iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) ||
        in_left != 0) {
      return std::string();
    }
    return std::string(out, sizeof out - out_left);
  };
  const auto is_lead = [](int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); };
  for (int lead = 1; lead < 256; ++lead) {
    // A lead byte is tried with trails 0x40 to 0xFC. Other bytes stand alone: the loop then runs
    // once, with -1 for no trail.
    for (int trail = is_lead(lead) ? 0x40 : -1; trail <= (is_lead(lead) ? 0xFC : -1); ++trail) {
      if (trail == 0x7F) continue;
      std::string code(1, static_cast<char>(lead));
      if (trail >= 0) code += static_cast<char>(trail);
      const std::string expected = ask(to_wide, code);
      char16_t unit = 0;
      const int written = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, code.data(),
                                              static_cast<int>(code.size()), &unit, 1);
      // Two bytes of UTF-16LE are exactly one unit. Where iconv gives anything else, the strict
      // conversion has to fail.
      if (expected.size() != 2) {
        ASSERT_EQ(written, 0) << std::hex << lead << " " << trail;
        continue;
      }
      ASSERT_EQ(written, 1) << std::hex << lead << " " << trail;
      // Puts the unit together with the low byte first: 68 88 becomes 0x68 | 0x88 << 8 = 0x8868.
      ASSERT_EQ(unit, static_cast<char16_t>(static_cast<unsigned char>(expected[0]) |
                                            static_cast<unsigned char>(expected[1]) << 8))
          << std::hex << lead << " " << trail;
    }
  }
  for (std::uint32_t unit = 1; unit < 0x10000; ++unit) {
    // Half of a surrogate pair is no character by itself, so there is nothing to compare.
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    const std::string in{static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    std::string expected = ask(from_wide, in);
    // A code in this code page is one or two bytes; a longer answer from iconv counts as having no
    // code.
    if (expected.size() > 2) expected.clear();
    const char16_t text = static_cast<char16_t>(unit);
    char out[4] = {};
    BOOL used_default = FALSE;
    // Unit 1 encodes to the same byte as this default character, so the flag, not the output,
    // tells a substitute from a real code.
    const int written = WideCharToMultiByte(932, 0, &text, 1, out, 4, "\x01", &used_default);
    if (expected.empty()) {
      ASSERT_TRUE(used_default) << std::hex << unit;
      ASSERT_EQ(std::string(out, written), "\x01") << std::hex << unit;
    } else {
      ASSERT_FALSE(used_default) << std::hex << unit;
      ASSERT_EQ(std::string(out, written), expected) << std::hex << unit;
    }
  }
  iconv_close(to_wide);
  iconv_close(from_wide);
}
