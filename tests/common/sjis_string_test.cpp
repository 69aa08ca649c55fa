/*
 * Checks the Shift-JIS string helpers on raw bytes, above all where the second byte of a two-byte
 * character equals an ASCII character such as a backslash, a bracket or a letter. Most tests walk
 * a table of inputs and expected results, including a lead byte that has lost its second byte. The
 * tokenizer is tested three ways: for its parsing rules, for its bound on fixed sizes, and for
 * both together on generated lines, where an ample copy serves as the reference for every smaller
 * one.
 */
#include "common/sjis_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(SjisStringTest, LeadBytesAreTheTwoShiftJisRanges) {
  // Each range is probed at both ends and just outside them: 0x81 to 0x9F and 0xE0 to 0xFC lead a
  // pair. The bytes 0xA1 to 0xDF between them are single-byte half-width katakana, so they must
  // give 0.
  const struct {
    unsigned char byte;
    int lead;
  } cases[] = {{0x00, 0}, {0x5C, 0}, {0x80, 0}, {0x81, 1}, {0x9F, 1}, {0xA0, 0},
               {0xA1, 0}, {0xDF, 0}, {0xE0, 1}, {0xFC, 1}, {0xFD, 0}, {0xFF, 0}};
  for (const auto& c : cases) EXPECT_EQ(IsSjisLeadByte(c.byte), c.lead) << int(c.byte);
}

TEST(SjisStringTest, CopyAppendAndLength) {
  char buffer[32] = "";
  char* end = StrCopy(buffer, "save");
  EXPECT_EQ(end, buffer + 4);
  // The bytes 0x95 0x5C form one character whose second byte is a backslash. Lengths and end
  // pointers count bytes, not characters: 4 for "save", 2 for the pair and 4 for ".dat" make 10.
  end = StrAppend(buffer, "\x95\x5C.dat");
  EXPECT_EQ(end, buffer + 10);
  EXPECT_STREQ(buffer, "save\x95\x5C.dat");
  EXPECT_EQ(StrLength(buffer), 10);
  EXPECT_EQ(StrLength(""), 0);
}

TEST(SjisStringTest, EqualityFoldsOnlyAsciiLetters) {
  const struct {
    const char* a;
    const char* b;
    int equal;
  } cases[] = {
      {"AdvData\\GRP\\title.rbp", "ADVDATA\\grp\\TITLE.RBP", 1},
      {"", "", 1},
      {"abc", "abcd", 0},
      {"abcd", "abc", 0},
      {"\x82\xA0", "\x82\xA1", 0},  // differ only in the second byte
      {"\x83\x41", "\x83\x61", 0},  // second bytes 'A' and 'a' are not letters here
      {"\x82\x60", "\x82\x81", 0},  // full-width A and a: no folding outside ASCII
      {"x\x83\x41y", "X\x83\x41Y", 1},
      {"[]@`{", "[]@`{", 1},
      {"@", "`", 0},  // 0x40 and 0x60 differ by the case bit but are no letters
      {"a\x82", "A\x82", 1},
      {"a\x82", "a\x82X", 0},  // a lone lead byte compares the terminator too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrEqualNoCase(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    // The folded forms key the names the comparison cannot tell apart.
    EXPECT_EQ(StrFoldNoCase(c.a) == StrFoldNoCase(c.b), c.equal == 1) << c.a << " vs " << c.b;
  }
  // The single x is raised to X, while 0x61 after 0x83 stays, though alone it would be the letter
  // a. Folding it would turn the name into a different character.
  EXPECT_EQ(StrFoldNoCase("AdvData\\Grp\\x\x83\x61.rbp"), "ADVDATA\\GRP\\X\x83\x61.RBP");
  EXPECT_EQ(StrFoldNoCase("a\x82"), "A\x82");
}

TEST(SjisStringTest, PrefixTestFoldsOnlyAsciiLetters) {
  const struct {
    // The text may end before the prefix does, as "ab" against "abc", which must give 0. An empty
    // prefix matches even an empty text.
    const char* text;
    const char* prefix;
    int starts;
  } cases[] = {
      {"AdvData\\Grp\\x", "advdata\\", 1},
      {"anything", "", 1},
      {"", "", 1},
      {"ab", "abc", 0},
      {"\x83\x61z", "\x83\x41", 0},
      {"\x83\x41z", "\x83\x41Z", 1},
      {"\x83", "\x83", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrStartsNoCase(c.text, c.prefix), c.starts) << c.text << " / " << c.prefix;
  }
}

TEST(SjisStringTest, FindLastCharSkipsSecondBytesAndStopsAtTheTerminator) {
  // The separator is at index 3, the pair fills 4 and 5, and the dot is at 6. A plain byte search
  // for the last backslash would return index 5, the middle of the character.
  const char path[] = "dir\\\x95\x5C.bin";
  EXPECT_EQ(StrFindLastChar(path, '\\'), path + 3);
  EXPECT_EQ(StrFindLastChar(path, '.'), path + 6);
  EXPECT_EQ(StrFindLastChar("\x95\x5C", '\\'), nullptr);
  EXPECT_EQ(StrFindLastChar("abc", 'x'), nullptr);
  // A lone lead byte before the NUL must not carry the walk past it.
  const char lone[] = "x\x82\0\\\\";
  EXPECT_EQ(StrFindLastChar(lone, '\\'), nullptr);
  EXPECT_EQ(StrFindLastChar(lone, 'x'), lone);
  const char damaged[] = "name\x82.bin";  // a lead byte without its second byte
  // The dot at index 5 directly follows the lone lead byte at 4. It must still be found, so the
  // lead byte may not swallow it as its second byte.
  EXPECT_EQ(StrFindLastChar(damaged, '.'), damaged + 5);
  char writable[] = "a.b.c";
  *StrFindLastChar(writable, '.') = '\0';
  EXPECT_STREQ(writable, "a.b");
}

TEST(SjisStringTest, CopyTokenSplitsIniLines) {
  const struct {
    const char* name;
    // Where the letters a or b follow a hex escape the literal is split in two, because the
    // compiler would otherwise read them as further hex digits.
    const char* source;
    const char* delimiters;
    // When this is 1, spaces and tabs outside quotes are dropped from the token but still count in
    // the stop offset. In the first case 2 blanks, 9 name bytes, a space and a tab put the equals
    // sign at 13.
    int skip_blanks;
    const char* token;
    size_t stop;  // offset in the source where copying stopped
  } cases[] = {
      {"name before equals", "  MSG_SPEED \t= 3", "=", 1, "MSG_SPEED", 13},
      {"quoted value keeps equals and blanks", "\"a = b\"  x\r\n", "=", 1, "a = bx", 12},
      {"empty quotes", "\"\"x", "=", 1, "x", 3},
      {"unterminated quote", "\"open", "=", 1, "open", 5},
      {"CR LF dropped, lone CR kept", "a\r\nb\rc", ";", 1, "ab\rc", 6},
      {"without skipping blanks stay", " a b=", "=", 0, " a b", 4},
      {"second byte equal to the delimiter",
       "\x83\x5D"
       "ab]x",
       "]", 1,
       "\x83\x5D"
       "ab",
       4},
      {"second byte equal to a blank-looking letter", "\x83\x40 x", "=", 1, "\x83\x40x", 4},
      {"lone lead byte at the end", "ab\x82", "=", 1, "ab\x82", 3},
      {"lead byte before the delimiter stands alone", "ab\x82=c", "=", 1, "ab\x82", 3},
      {"lead byte before a quote stands alone", "\x82\"=\"", "=", 1, "\x82=", 4},
      {"stops at the first of several delimiters", "key]=v", "=]", 0, "key", 3},
  };
  for (const auto& c : cases) {
    char token[64];
    const char* stop = StrCopyToken(c.source, token, sizeof(token), c.delimiters, c.skip_blanks);
    EXPECT_STREQ(token, c.token) << c.name;
    EXPECT_EQ(static_cast<size_t>(stop - c.source), c.stop) << c.name;
  }
}

TEST(SjisStringTest, CopyTokenNeverWritesPastItsDestination) {
  const struct {
    const char* source;
    // The size includes the terminator. With 4, "a" and one pair just fit (1 + 2 + 1); with 3 the
    // pair is left out whole; with 1 only the terminator is written.
    size_t size;
    const char* token;
  } cases[] = {
      {"abcdef=rest", 4, "abc"},       {"a\x82\xA0\x82\xA0=", 4, "a\x82\xA0"},
      {"a\x82\xA0\x82\xA0=", 3, "a"},  // the pair does not fit: cut before it, never half
      {"\"quoted long\"=", 5, "quot"}, {"x=", 1, ""},
  };
  for (const auto& c : cases) {
    char buffer[16];
    // The filler makes a stray write visible: every byte from the given size onward must still be
    // '#' after the call.
    std::memset(buffer, '#', sizeof(buffer));
    const char* stop = StrCopyToken(c.source, buffer, c.size, "=", 1);
    EXPECT_STREQ(buffer, c.token) << c.source << " size " << c.size;
    for (size_t i = c.size; i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], '#') << i;
    // The whole token is consumed even when cut.
    EXPECT_EQ(*stop, '=') << c.source;
  }
}

TEST(SjisStringTest, StrToIntReadsTheSystemsOwnWay) {
  const struct {
    const char* text;
    int32_t value;
    // In these cases the result tells the first sign met: 0 for plus, 1 for minus, -1 for none.
    // The value is negative if a minus stands anywhere. Signs and blanks also take a digit's place
    // as zero, so "1 2" gives 102 and "5-" gives -50.
    int result;
  } cases[] = {
      {"12", 12, -1},
      {"-12", -12, 1},
      {" 5", 5, -1},
      {"1 2", 102, -1},
      {"0x1F", 31, -1},
      {"0xff", 255, -1},
      {"0x", 0, -1},
      {"", 0, -1},
      {"+7", 7, 0},
      {"5-", -50, 1},
      {"+-3", -3, 0},
      {"-+3", -3, 1},
      {"0x7FFFFFFF", 2147483647, -1},
      {"4294967296", 0, -1},  // wraps in 32 bits
  };
  for (const auto& c : cases) {
    // A start value that no case expects shows whether the call stored a result, which matters for
    // the empty text that must yield 0.
    int32_t value = 12345;
    EXPECT_EQ(StrToInt(c.text, &value), c.result) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(SjisStringTest, WideTempConvertsAndCutsToItsBuffer) {
  EXPECT_EQ(std::u16string(SjisToWideTemp("\x95\x5C\x8E\xA6.dat")), u"表示.dat");
  EXPECT_EQ(std::u16string(SjisToWideTemp("")), u"");
  // Both a one-byte and a two-byte character are repeated past the buffer's capacity. The last
  // unit must be the full character, so the cut may not split a pair.
  for (const std::string& unit : {std::string("a"), std::string("\x95\x5C")}) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += unit;
    const std::u16string wide = SjisToWideTemp(text.c_str());
    EXPECT_EQ(wide.size(), static_cast<size_t>(kSjisToWideTempUnits - 1));
    EXPECT_EQ(wide.back(), unit == "a" ? u'a' : u'表');
  }
}

TEST(SjisStringTest, CopyTokenIsBoundedForRandomLinesAndSizes) {
  // Random Shift-JIS-like lines (quotes, blanks, CR LF, lead bytes, delimiters): a bounded copy
  // is a whole-character prefix of the unbounded one, stops at the same place and never writes
  // past its size.
  const char alphabet[] = {'a', 'Z',    ' ',    '\t',   '\r',   '\n',   '"',   '=',
                           ']', '\x82', '\xA0', '\x5C', '\xE0', '\x40', '\xB1'};
  // The fixed seed gives the same lines in each run, so a failing round can be repeated.
  uint32_t seed = 20041029;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat after short periods.
    return seed >> 16;
  };
  for (int round = 0; round < 400; ++round) {
    std::string line;
    // Lines have at most 23 bytes, so the 64-byte buffer takes the reference token uncut.
    const int length = static_cast<int>(next() % 24);
    for (int i = 0; i < length; ++i) line += alphabet[next() % sizeof(alphabet)];
    char whole[64];
    const char* whole_stop = StrCopyToken(line.c_str(), whole, sizeof(whole), "=]", round & 1);
    const std::string full = whole;
    // The sizes run from room for the terminator alone up to exactly enough for the full token.
    for (size_t size = 1; size <= full.size() + 1; ++size) {
      char buffer[80];
      std::memset(buffer, '#', sizeof(buffer));
      const char* stop = StrCopyToken(line.c_str(), buffer, size, "=]", round & 1);
      EXPECT_EQ(stop, whole_stop);
      const std::string got = buffer;
      ASSERT_LE(got.size(), size - 1);
      EXPECT_EQ(full.compare(0, got.size(), got), 0) << "round " << round;
      // Cut only where the next character would not fit whole.
      if (got.size() < full.size()) {
        // The next character counts as two bytes only if it starts with a lead byte and another
        // byte follows in the token. With size 3, "a" copied and a pair next, 1 + 2 exceeds the 2
        // usable bytes, so stopping there is right.
        const size_t next_bytes = IsSjisLeadByte(static_cast<unsigned char>(full[got.size()])) &&
                                          got.size() + 1 < full.size()
                                      ? 2
                                      : 1;
        EXPECT_GT(got.size() + next_bytes, size - 1) << "round " << round << " size " << size;
      }
      for (size_t i = size; i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], '#');
    }
  }
}
