#include "common/format_string.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

template <typename... Args>
std::string Format(const char* format, Args... arguments) {
  char buffer[512];
  FormatString(buffer, format, arguments...);
  return buffer;
}

template <typename... Args>
std::string Printf(const char* format, Args... arguments) {
  char buffer[512];
  std::snprintf(buffer, sizeof(buffer), format, arguments...);
  return buffer;
}

// The Shift-JIS bytes of one UTF-16 character, from the host's iconv directly.
std::string ShiftJisOf(char16_t unit) {
  iconv_t converter = iconv_open("CP932", "UTF-16LE");
  char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  char out[8];
  char* in_ptr = in;
  char* out_ptr = out;
  size_t in_left = 2;
  size_t out_left = sizeof(out);
  const size_t result = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1)) return "?";
  return std::string(out, sizeof(out) - out_left);
}

const std::string kFullZero = "\x82\x4F";
const std::string kFullFive = "\x82\x54";

}  // namespace

TEST(FormatStringTest, WidthsFollowTheLetter) {
  const struct {
    std::string got;
    std::string expected;
  } cases[] = {
      {Format("save%z3.dat", 7u), "save007.dat"},
      {Format("save%z3.dat", 1234u), "save234.dat"},  // higher digits dropped
      {Format("CHAR_VOICE_USE_%z2", 1u), "CHAR_VOICE_USE_01"},
      {Format("[%z]", 55u), "[]"},            // no width: nothing
      {Format("[%z][%d]", 55u, 6), "[][6]"},  // ... but the argument is used
      {Format("%d", 0), "0"},
      {Format("[%d2]", 5), "[ 5]"},
      {Format("[%d2]", 0), "[ 0]"},
      {Format("%d", -5), "5"},  // no flag: no sign
      {Format("%d+", -5), "-5"},
      {Format("%d+", 5), "+5"},
      {Format("%d-", 5), "5"},
      {Format("%d-", -5), "-5"},
      {Format("[%d+3]", 5), "[ +5]"},
      {Format("[%d-3]", 5), "[  5]"},
      {Format("[%d+2]", -12), "[12]"},  // the sign has no room
      {Format("[%d-3]", -12), "[-12]"},
      {Format("%u", 4294967295u), "4294967295"},
      {Format("[%u+3]", 7u), "[  7]"},  // flag skipped
      {Format("%x4", 0xBEEFu), "BEEF"},
      {Format("%x2", 0xBEEFu), "EF"},
      {Format("[%x]", 0xBEEFu), "[]"},
      {Format("%o3", 8u), "010"},
      {Format("%t", int64_t{5000000000}), "5000000000"},
      {Format("[%t12]", int64_t{5000000000}), "[  5000000000]"},
      {Format("%ld|%lx2|%lu", -3, 0xABu, 9u), "3|AB|9"},
      {Format("[%s3]", "abcde"), "[abc]"},
      {Format("[%s3]", "a"), "[a  ]"},
      {Format("[%s]", "whole text"), "[whole text]"},
      {Format("%c%c", 'K', 0x141), "KA"},  // the low byte only
      {Format("100%%"), "100%"},
      {Format("a%qb"), "ab"},  // no conversion: both skipped
      {Format("a%lqb"), "ab"},
      {Format("%C%R%P%d", 5), "5"},  // no upper-case form: no argument used
      {Format("tail%"), "tail"},
      {Format("%f2.2", 44.1), "44.10"},
      {Format("%f2.2", 22.05), "22.05"},
      {Format("[%f3.1]", 3.14159), "[  3.1]"},
      {Format("%f.2", 0.5), ".50"},
      {Format("%f1.3", 0.999), "0.999"},
      {Format("[%f2.0]", 7.9), "[ 7.]"},
      {Format("[%f+3.1]", -2.5), "[ -2.5]"},
      {Format("[%f+.1]", -2.5), "[-.5]"},
      {Format("%z4\x94\x4E%d2\x8C\x8E%d2\x93\xFA", 2004u, 2, 29),
       "2004\x94\x4E 2\x8C\x8E"
       "29\x93\xFA"},  // Shift-JIS year, month, day
      {Format("\x88%d", 5),
       "\x88"
       "5"},  // a stray lead byte does not swallow the '%'
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(FormatStringTest, UpperCaseLettersGiveFullWidth) {
  EXPECT_EQ(Format("%Z2", 5u), kFullZero + kFullFive);
  EXPECT_EQ(Format("%S", "AB1"), "\x82\x60\x82\x61\x82\x50");
  EXPECT_EQ(Format("%S",
                   "\x95\x5C"
                   "A"),
            "\x95\x5C\x82\x60");                    // double-byte passes unchanged
  EXPECT_EQ(Format("[%S2]", "A"), "[\x82\x60  ]");  // blanks up to 2 * width
  EXPECT_EQ(Format("[%S1]", "AB"), "[\x82\x60]");
  // A field never ends in half a double-byte character: a blank holds its place.
  EXPECT_EQ(Format("[%S1]",
                   "\xB1"
                   "A"),
            "[\xB1 ]");
  EXPECT_EQ(Format("[%s2]", "a\x95\x5C"), "[a ]");
  EXPECT_EQ(Format("[%s3]", "a\x95\x5C"), "[a\x95\x5C]");
  EXPECT_EQ(Format("%D+", -5), "-" + kFullFive);          // the sign before the number stays single
  EXPECT_EQ(Format("%D+2", -5), "\x81\x51" + kFullFive);  // with a width it is converted
  EXPECT_EQ(Format("%D2", 5), "\x81\x40" + kFullFive);
  EXPECT_EQ(Format("%U", 5u), kFullFive);
  EXPECT_EQ(Format("%X2", 0xAu), kFullZero + "\x82\x60");
  EXPECT_EQ(Format("%F1.1", 5.5), kFullFive + "\x81\x44" + kFullFive);
}

TEST(FormatStringTest, AppendContinuesAfterTheExistingText) {
  char buffer[64] = "Quick save ";
  FormatString(buffer, "%r%z3", 7u);
  EXPECT_STREQ(buffer, "Quick save 007");
  FormatString(buffer, "new");
  EXPECT_STREQ(buffer, "new");
}

TEST(FormatStringTest, AgreesWithTheCLibraryWhereTheGrammarsMeet) {
  const uint32_t values[] = {0,   1,    9,     10,    99,          100,
                             255, 4096, 12345, 65535, 2147483647u, 4294967295u};
  int compared = 0;
  for (uint32_t value : values) {
    const int digits = static_cast<int>(std::to_string(value).size());
    EXPECT_EQ(Format("%u", value), Printf("%u", value));
    EXPECT_EQ(Format("%d+", static_cast<int32_t>(value)), Printf("%+d", static_cast<int>(value)));
    EXPECT_EQ(Format("%d+", -static_cast<int32_t>(value & 0x7FFFFFFF)),
              Printf("%+d", -static_cast<int>(value & 0x7FFFFFFF)));
    for (int width = 1; width <= 12; ++width) {
      char our_format[16];
      char c_format[16];
      if (width >= digits) {
        // Zero-padded and blank-padded decimal agree while the digits fit.
        std::snprintf(our_format, sizeof(our_format), "%%z%d", width);
        std::snprintf(c_format, sizeof(c_format), "%%0%du", width);
        EXPECT_EQ(Format(our_format, value), Printf(c_format, value)) << our_format;
        std::snprintf(our_format, sizeof(our_format), "%%u%d", width);
        std::snprintf(c_format, sizeof(c_format), "%%%du", width);
        EXPECT_EQ(Format(our_format, value), Printf(c_format, value)) << our_format;
        std::snprintf(our_format, sizeof(our_format), "%%t%d", width);
        std::snprintf(c_format, sizeof(c_format), "%%%dlld", width);
        EXPECT_EQ(Format(our_format, int64_t{value}), Printf(c_format, (long long)value));
        compared += 3;
      }
      if (width >= static_cast<int>(Printf("%X", value).size())) {
        std::snprintf(our_format, sizeof(our_format), "%%x%d", width);
        std::snprintf(c_format, sizeof(c_format), "%%0%dX", width);
        EXPECT_EQ(Format(our_format, value), Printf(c_format, value)) << our_format;
        ++compared;
      }
      if (width >= static_cast<int>(Printf("%o", value).size())) {
        std::snprintf(our_format, sizeof(our_format), "%%o%d", width);
        std::snprintf(c_format, sizeof(c_format), "%%0%do", width);
        EXPECT_EQ(Format(our_format, value), Printf(c_format, value)) << our_format;
        ++compared;
      }
    }
  }
  // Texts: at most width bytes, padded to width, as "%-W.Ws".
  for (const char* text : {"", "a", "abc", "Starwell"}) {
    for (int width = 1; width <= 10; ++width) {
      char our_format[16];
      char c_format[16];
      std::snprintf(our_format, sizeof(our_format), "%%s%d", width);
      std::snprintf(c_format, sizeof(c_format), "%%-%d.%ds", width, width);
      EXPECT_EQ(Format(our_format, text), Printf(c_format, text)) << text << " " << width;
    }
  }
  // Fractions that binary floating point holds exactly: truncation and rounding agree.
  for (double value : {0.5, 0.25, 12.125, 3.0, 1023.75, 44.0625}) {
    for (int decimals = 4; decimals <= 6; ++decimals) {
      for (int width = 4; width <= 6; ++width) {
        char our_format[16];
        char c_format[16];
        std::snprintf(our_format, sizeof(our_format), "%%f%d.%d", width, decimals);
        std::snprintf(c_format, sizeof(c_format), "%%%d.%df", width + 1 + decimals, decimals);
        EXPECT_EQ(Format(our_format, value), Printf(c_format, value)) << our_format << value;
      }
    }
  }
  EXPECT_GT(compared, 300);
}

TEST(FormatStringTest, FullWidthTableMatchesCodePage932) {
  for (int c = 0x20; c <= 0x7E; ++c) {
    // The full-width form of each ASCII character, with the system's own choices where the
    // table deliberately differs from the plain mapping.
    char16_t unit = c == ' ' ? u'\u3000' : static_cast<char16_t>(0xFF00 + (c - 0x20));
    switch (c) {
      case '"':
        unit = u'\u201D';
        break;  // right double quotation mark
      case '\'':
        unit = u'\u2019';
        break;  // right single quotation mark
      case '-':
        unit = u'\uFF3F';
        break;  // '-' shares the low line with '_'
      case '\\':
        unit = u'\uFFE5';
        break;  // yen sign, the backslash of code page 932
      case '~':
        unit = u'\uFFE3';
        break;  // overline
    }
    const char source[2] = {static_cast<char>(c), '\0'};
    char converted[8];
    EXPECT_EQ(ToFullWidth(converted, sizeof(converted), source), 1) << c;
    EXPECT_EQ(std::string(converted), ShiftJisOf(unit)) << "ASCII " << c;
  }
  // Everything that is not printable ASCII passes unchanged.
  char converted[16];
  EXPECT_EQ(ToFullWidth(converted, sizeof(converted), "\x95\x5C\xB1\x7F\t"), 0);
  EXPECT_STREQ(converted, "\x95\x5C\xB1\x7F\t");
}

TEST(FormatStringTest, OutputIsCutToTheDestinationAtCharacterBoundaries) {
  const struct {
    size_t size;
    const char* format;
    const char* argument;
    std::string expected;
  } cases[] = {
      {5, "%S", "AB", "\x82\x60\x82\x61"},
      {4, "%S", "AB", "\x82\x60"},  // the second character would not fit whole
      {4, "ab\x95\x5C", "", "ab"},  // nor a double-byte character of the format
      {6, "%s and more", "long text", "long "},
      {1, "%s", "x", ""},
  };
  for (const auto& c : cases) {
    char buffer[32];
    std::memset(buffer, '#', sizeof(buffer));
    const size_t length = FormatString(buffer, c.size, c.format, c.argument);
    EXPECT_EQ(std::string(buffer), c.expected) << c.format << " in " << c.size;
    EXPECT_EQ(length, c.expected.size());
    for (size_t i = c.size; i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], '#') << i;
  }
  // %r over a destination with no terminator in reach stays inside it.
  char unterminated[8];
  std::memset(unterminated, 'x', sizeof(unterminated));
  FormatString(unterminated, "%rmore");
  EXPECT_EQ(std::string(unterminated), "xxxxxxx");
  char untouched = '#';
  EXPECT_EQ(FormatString(&untouched, 0, "abc"), 0u);
  EXPECT_EQ(untouched, '#');
}

TEST(FormatStringTest, ConversionRoutines) {
  char text[kFormatWorkBytes];
  EXPECT_EQ(FormatDecimalWidth(text, 0, 3, 0), 3);
  EXPECT_STREQ(text, "  0");
  FormatDecimalWidth(text, 1005, 2, 0);
  EXPECT_STREQ(text, "05");  // kept digits keep their zeros
  EXPECT_EQ(FormatDecimalWidth(text, 5, 0, 1), 0);
  EXPECT_STREQ(text, "");
  FormatInt64Width(text, 18446744073709551615ull, 20, 1);
  EXPECT_STREQ(text, "18446744073709551615");
  FormatFloat(text, 1.5, 0, 0);
  EXPECT_STREQ(text, ".");
  FormatFloat(text, 0.0, 2, 1);
  EXPECT_STREQ(text, " 0.0");
  FormatFloat(text, 1e300, 3, 2);  // held, never undefined
  EXPECT_STREQ(text, "295.00");
  FormatFloat(text, 0.5, 1, 99);
  EXPECT_EQ(std::strlen(text), 2u + 99u);
  EXPECT_EQ(std::string(text, 3), "0.5");

  const char* position = "d123";
  EXPECT_EQ(FormatParseWidth(&position), 12);  // two digits at most
  EXPECT_EQ(*position, '2');
  position = "dx";
  EXPECT_EQ(FormatParseWidth(&position), 0);
  EXPECT_EQ(*position, 'd');
}

TEST(FormatStringTest, EveryDestinationSizeGivesAPrefixOfTheWholeText) {
  // For each size, the text is the longest prefix of the unbounded text that ends on a
  // character boundary and fits with its NUL, and nothing past the size is touched.
  const auto whole_characters_prefix = [](const std::string& text, size_t room) {
    size_t length = 0;
    while (length < text.size()) {
      const auto byte = static_cast<unsigned char>(text[length]);
      const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
      const size_t bytes = lead && length + 1 < text.size() ? 2 : 1;
      if (length + bytes > room) break;
      length += bytes;
    }
    return text.substr(0, length);
  };
  struct Case {
    const char* format;
    size_t (*run)(char*, size_t);
  };
  const Case cases[] = {
      {"%S%d2", [](char* d, size_t n) { return FormatString(d, n, "%S%d2", "Kes\x95\x5C", 7); }},
      {"%Z4|%X2", [](char* d, size_t n) { return FormatString(d, n, "%Z4|%X2", 12u, 0xABu); }},
      {"%s5%f3.2",
       [](char* d, size_t n) { return FormatString(d, n, "%s5%f3.2", "\xB1\x82\xA0", 2.5); }},
      {"%D+%T", [](char* d, size_t n) { return FormatString(d, n, "%D+%T", -42, int64_t{123}); }},
  };
  for (const Case& c : cases) {
    char whole[256];
    c.run(whole, sizeof(whole));
    const std::string full = whole;
    for (size_t size = 0; size <= full.size() + 2; ++size) {
      char buffer[300];
      std::memset(buffer, '#', sizeof(buffer));
      if (size == 0) {
        c.run(buffer, 0);
        EXPECT_EQ(buffer[0], '#') << c.format;
        continue;
      }
      const size_t length = c.run(buffer, size);
      const std::string got = buffer;
      EXPECT_EQ(length, got.size());
      EXPECT_EQ(got, whole_characters_prefix(full, size - 1)) << c.format << " size " << size;
      for (size_t i = size; i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], '#') << c.format;
    }
  }
}
