// The INI line list on texts held in memory: splitting at every kind of line end, lookups with
// the file's matching rules, the insertion rules of writes, and joining back.
#include "player/system/ini_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {

// A parsed list that frees itself.
class Lines {
 public:
  // The text goes in as pointer and size, so a NUL byte inside it reaches the parser instead of
  // ending the input; the NulInsideALine case depends on this.
  explicit Lines(const std::string& text)
      : head_(IniParseLines(text.data(), static_cast<std::uint32_t>(text.size()))) {}
  ~Lines() { IniFreeLines(&head_); }
  // The destructor frees the list, so a copy holding the same head would free it a second time.
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  IniLine* head() const { return head_; }
  // Writes take the address of the head because a line added to an empty list becomes the new
  // head. Passing the member itself means the destructor then frees the updated list.
  IniLine** headSlot() { return &head_; }

  // The string is built from the reported size, not up to a terminator, so NUL bytes inside lines
  // survive. A null block with the size left at 0 reads as empty text. The block belongs to the
  // caller and is released once copied.
  std::string Joined() const {
    std::uint32_t size = 0;
    char* block = IniJoinLines(head_, &size);
    std::string text(block != nullptr ? block : "", size);
    if (block != nullptr) LocalFree(block);
    return text;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const IniLine* line = head_; line != nullptr; line = line->next) {
      // A line with null text still adds an empty entry, so the result has one element per list
      // node.
      texts.emplace_back(line->text != nullptr ? std::string(line->text, line->length) : "");
    }
    return texts;
  }
  std::string Get(const char* section, const char* key, std::uint32_t maxLength = 1023) const {
    // One byte beyond maxLength leaves room for the terminator. The '#' fill means that terminator
    // has to come from IniGetString, not from a zeroed buffer.
    std::vector<char> out(maxLength + 1, '#');
    const std::uint32_t length =
        IniGetString(head_, section, key, "(default)", out.data(), maxLength);
    EXPECT_EQ(length, std::string(out.data()).size());
    return out.data();
  }
  // No text in these tests holds -99, so getting it back means that the lookup fell to the
  // default.
  std::int32_t GetInt(const char* section, const char* key) const {
    return IniGetInt(head_, section, key, -99);
  }

 private:
  IniLine* head_;
};

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

// googletest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class IniSplit : public testing::TestWithParam<SplitCase> {};

// Every line end gives one line (an LF-only or CR-only file is not one giant line), and the
// list goes back with CR LF after every line.
TEST_P(IniSplit, SplitsAtEveryLineEndAndJoinsWithCrLf) {
  const SplitCase& c = GetParam();
  Lines lines(c.text);
  EXPECT_EQ(lines.Texts(), c.lines);
  // The expected text is built from the split lines, not from the input, since joining normalises
  // line ends: "[A]\r\nk=1" comes back as "[A]\r\nk=1\r\n".
  std::string expected;
  for (const std::string& line : c.lines) expected += line + "\r\n";
  EXPECT_EQ(lines.Joined(), expected);
  // The back links mirror the forward ones.
  const IniLine* previous = nullptr;
  for (const IniLine* line = lines.head(); line != nullptr; line = line->next) {
    EXPECT_EQ(line->previous, previous);
    previous = line;
  }
}

// CR directly followed by LF is one end; any other CR or LF is an end by itself. In "d\n\re" the
// LF ends d and the CR ends an empty line, while in "a\r\r\nb" the first CR ends a and the CR LF
// pair ends an empty line. An end at the very end of the text opens no further line, so "\r\n\r\n"
// gives two lines, not three. The NUL case passes its size, 6, because a plain literal would stop
// at the NUL.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, IniSplit,
    testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"CrLf", "[A]\r\nk=1\r\n", {"[A]", "k=1"}},
        SplitCase{"LfOnly", "[A]\nk=1\n\nx\n", {"[A]", "k=1", "", "x"}},
        SplitCase{"CrOnly", "[A]\rk=1\r\rx\r", {"[A]", "k=1", "", "x"}},
        SplitCase{"Mixed", "a\r\nb\nc\rd\n\re", {"a", "b", "c", "d", "", "e"}},
        SplitCase{"CrCrLfIsTwoEnds", "a\r\r\nb", {"a", "", "b"}},
        SplitCase{"LastLineWithoutEnd", "[A]\r\nk=1", {"[A]", "k=1"}},
        SplitCase{"OnlyLineEnds", "\r\n\r\n", {"", ""}},
        SplitCase{
            "LongLineKeptWhole", std::string(600, 'x') + "\r\ny", {std::string(600, 'x'), "y"}},
        SplitCase{"NulInsideALine", std::string("a\0b\r\nc", 6), {std::string("a\0b", 3), "c"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(IniLines, JoinedTextGrowsBeyondTheOldFixedBlock) {
  std::string text;
  // Every generated line already ends in CR LF, so the join must reproduce the input of at least
  // 307200 bytes exactly.
  for (int i = 0; text.size() < 300 * 1024; ++i) text += "KEY" + std::to_string(i) + "=value\r\n";
  Lines lines(text);
  EXPECT_EQ(lines.Joined(), text);
}

TEST(IniLines, MatchesSectionsAndKeysAsTheFileSyntaxSays) {
  Lines lines(
      "top=1\r\n"
      "[ Voice_Config ]\r\n"
      " voice_vol = 70\r\n"
      "name=\"  quoted = text  \"\r\n"
      "blank=\r\n"
      "spaces=  two  \r\n"
      "twice=first\r\n"
      "twice=second\r\n"
      "no equals here\r\n"
      "[\"ODD ]NAME\"]\r\n"
      "k=odd\r\n"
      "[VOICE_CONFIG]\r\n"
      "later=3\r\n");
  // Section and key match without regard to case, and the blanks inside the brackets and around
  // the key and number are ignored.
  EXPECT_EQ(lines.GetInt("VOICE_CONFIG", "VOICE_VOL"), 70);
  // Only the first '=' separates key from value. The quotes are dropped, but the blanks between
  // them stay.
  EXPECT_EQ(lines.Get("voice_config", "NAME"), "  quoted = text  ");
  // Blanks around an unquoted text value are kept, unlike those around a key.
  EXPECT_EQ(lines.Get("VOICE_CONFIG", "spaces"), "  two  ");
  // A key with nothing after its '=' reads like a missing key, for texts and numbers alike.
  EXPECT_EQ(lines.Get("VOICE_CONFIG", "blank"), "(default)");
  EXPECT_EQ(lines.GetInt("VOICE_CONFIG", "blank"), -99);
  EXPECT_EQ(lines.Get("VOICE_CONFIG", "twice"), "first");
  EXPECT_EQ(lines.Get("VOICE_CONFIG", "missing"), "(default)");
  EXPECT_EQ(lines.Get("NO_SUCH", "twice"), "(default)");
  // A second section line of the same name is searched too, in file order.
  EXPECT_EQ(lines.GetInt("VOICE_CONFIG", "later"), 3);
  // Quotes let a section name hold blanks and ']'.
  EXPECT_EQ(lines.Get("ODD ]NAME", "k"), "odd");
  // Lines before the first section belong to the empty name.
  EXPECT_EQ(lines.GetInt("", "top"), 1);
  // A key above the first section line is not visible from a named section.
  EXPECT_EQ(lines.GetInt("VOICE_CONFIG", "top"), -99);
}

TEST(IniLines, TextValuesLongerThanTheMaximumReadAsTheDefault) {
  Lines lines("[S]\r\nfive=12345\r\nquoted=\"1234\"\r\n");
  char out[6];
  EXPECT_EQ(IniGetString(lines.head(), "S", "five", "d", out, 5), 5u);
  EXPECT_STREQ(out, "12345");
  // A value one character too long is not cut to "1234"; the default replaces it, and the returned
  // length is that of the default.
  EXPECT_EQ(IniGetString(lines.head(), "S", "five", "d", out, 4), 1u);
  EXPECT_STREQ(out, "d");
  // The quotes do not count.
  EXPECT_EQ(IniGetString(lines.head(), "S", "quoted", "d", out, 4), 4u);
  EXPECT_STREQ(out, "1234");
  // A default that does not fit the caller's buffer either gives an empty text.
  EXPECT_EQ(IniGetString(lines.head(), "S", "missing", "toolong", out, 3), 0u);
  EXPECT_STREQ(out, "");
  // A null list and a null default are both accepted and give an empty text.
  EXPECT_EQ(IniGetString(nullptr, "S", "k", nullptr, out, 3), 0u);
  EXPECT_STREQ(out, "");
}

TEST(IniLines, KeyTokensAreNeverCutIntoAShorterMatchingKey) {
  const std::string longKey = std::string(300, 'K');
  Lines lines("[S]\r\n" + longKey + "=1\r\n");
  // Were the 300-character key cut to 255 characters on parsing or comparing, this lookup would
  // wrongly find it.
  EXPECT_EQ(lines.GetInt("S", std::string(255, 'K').c_str()), -99);
  EXPECT_EQ(lines.GetInt("S", longKey.c_str()), 1);
}

struct WriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  std::string value;
  std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, ChangesOnlyWhatTheRulesSay) {
  const WriteCase& c = GetParam();
  Lines lines(c.before);
  // The result is 1 whether the write replaced a line, added a key or created the section.
  ASSERT_EQ(IniSetString(lines.headSlot(), c.section, c.key, c.value.c_str()), 1u);
  EXPECT_EQ(lines.Joined(), c.after);
}

// A write looks only at the first section of the name, up to the next section line, whereas reads
// go on to later sections of that name. So k=5 is added under the first [S] although the second
// holds k=1, and a read then meets the new line first. Replacing rewrites the whole line: "  Key =
// old " becomes "KEY=new", while the section line keeps its own spelling "[s]".
INSTANTIATE_TEST_SUITE_P(
    Rules, IniWrite,
    testing::Values(WriteCase{"EmptyListStartsWithTheSection", "", "S", "k", "1", "[S]\r\nk=1\r\n"},
                    WriteCase{"MissingSectionGoesToTheEnd", "; c\r\n[A]\r\nx=1", "S", "k", "1",
                              "; c\r\n[A]\r\nx=1\r\n[S]\r\nk=1\r\n"},
                    WriteCase{"MissingKeyGoesRightUnderTheSectionLine", "[S]\r\na=1\r\n[T]\r\n",
                              "S", "k", "2", "[S]\r\nk=2\r\na=1\r\n[T]\r\n"},
                    WriteCase{"ExistingKeyReplacedInPlaceWithTheCallersSpelling",
                              "[s]\r\n; note\r\n  Key = old \r\nz=9\r\n", "S", "KEY", "new",
                              "[s]\r\n; note\r\nKEY=new\r\nz=9\r\n"},
                    WriteCase{"OnlyTheFirstOfTwoEqualKeys", "[S]\r\nk=1\r\nk=2\r\n", "S", "k", "3",
                              "[S]\r\nk=3\r\nk=2\r\n"},
                    WriteCase{"OnlyTheFirstSectionOfThatName", "[S]\r\na=1\r\n[S]\r\nk=1\r\n", "S",
                              "k", "5", "[S]\r\nk=5\r\na=1\r\n[S]\r\nk=1\r\n"},
                    WriteCase{"KeyOfTheNextSectionIsNotTouched", "[S]\r\n[T]\r\nk=1\r\n", "S", "k",
                              "2", "[S]\r\nk=2\r\n[T]\r\nk=1\r\n"},
                    WriteCase{"KeyAboveTheFirstSectionIsNeverFoundByAWrite", "k=1\r\n[S]\r\n", "S",
                              "k", "2", "k=1\r\n[S]\r\nk=2\r\n"},
                    WriteCase{"EmptyAndCommentLinesStayInPlace",
                              "\r\n[S]\r\n\r\n# c\r\nk=1\r\n\r\n", "S", "k", "2",
                              "\r\n[S]\r\n\r\n# c\r\nk=2\r\n\r\n"},
                    WriteCase{"LongValueKeptWhole", "[S]\r\n", "S", "FONT", std::string(127, 'f'),
                              "[S]\r\nFONT=" + std::string(127, 'f') + "\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// Each new key goes directly under the section line, pushing earlier ones down: A, then B A, then
// C B A. Writing A again changes its value but not its place.
TEST(IniLines, NewKeysOfOneSectionStandInReverseOrderOfTheirWrites) {
  Lines lines("");
  for (const char* key : {"A", "B", "C"}) IniSetString(lines.headSlot(), "S", key, "0");
  IniSetString(lines.headSlot(), "T", "X", "1");
  IniSetString(lines.headSlot(), "S", "A", "9");
  EXPECT_EQ(lines.Joined(), "[S]\r\nC=0\r\nB=0\r\nA=9\r\n[T]\r\nX=1\r\n");
}

TEST(IniLines, ReplaceKeyReportsAMissingKeyAndInsertLinePlacesLines) {
  Lines lines("[S]\r\na=1\r\n[T]\r\nb=2\r\n");
  IniLine* section = IniFindSection(lines.head(), "s");
  ASSERT_NE(section, nullptr);
  // The search ends at the next section line, so b, which stands under [T], is not found from [S].
  EXPECT_EQ(IniReplaceKey(section, "b", "3"), nullptr);
  IniLine* replaced = IniReplaceKey(section, "A", "4");
  ASSERT_NE(replaced, nullptr);
  EXPECT_STREQ(replaced->text, "A=4");
  // A null position appends at the end of the list; a given line places the new one directly after
  // it, as the next call does with the head.
  IniInsertLine(lines.headSlot(), nullptr, "; end");
  IniInsertLine(lines.headSlot(), lines.head(), "; second");
  EXPECT_EQ(lines.Joined(), "[S]\r\n; second\r\nA=4\r\n[T]\r\nb=2\r\n; end\r\n");
}

}  // namespace
