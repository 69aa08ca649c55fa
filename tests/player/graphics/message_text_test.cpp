// Layout and typing of the message text: line breaks, ruby, emphasis dots, the name line, the
// typing speed on the virtual clock and the tap that finishes a page.
#include "player/graphics/message_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "player/graphics/back_buffer.h"
#include "tests/player/graphics/message_text_support.h"

namespace {

// One laid-out cell reduced to what the table cases state: its top left corner and its size in
// pixels. The equality operator lets whole pages be compared as vectors, so a missing, extra or
// reordered cell fails as well as a misplaced one.
struct Placed {
  int left;
  int top;
  int size;
  bool operator==(const Placed& o) const {
    return left == o.left && top == o.top && size == o.size;
  }
};

// GoogleTest prints the elements of a mismatched vector through this operator, so a failed layout
// shows coordinates instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Placed& p) {
  return out << "(" << p.left << "," << p.top << " size " << p.size << ")";
}

// Copies the first cellCount cells in table order and checks on the way what the cases leave out:
// the used flag, and that right and bottom lie size + 1 past left and top. A 22 pixel cell at 34
// therefore has right 57. The checks are EXPECTs, so a bad cell is reported and the rest are still
// collected.
std::vector<Placed> CellsOf(const CMessageText& text) {
  std::vector<Placed> out;
  for (std::uint32_t i = 0; i < text.cellCount; ++i) {
    const GlyphCell& c = text.cells[i];
    EXPECT_EQ(c.used, 1u);
    EXPECT_EQ(c.right, c.left + static_cast<int>(c.sizePx) + 1);
    EXPECT_EQ(c.bottom, c.top + static_cast<int>(c.sizePx) + 1);
    out.push_back(Placed{c.left, c.top, static_cast<int>(c.sizePx)});
  }
  return out;
}

// These agree with the window values that the last test sets, scaled by 640/800 with each part
// rounded down by itself: left 6 gives 4 and origin 38 gives 30, so X is 34; top 380 gives 304 and
// origin 76 gives 60, so Y is 364. Font size 28 gives 22, the spacing of 14 adds 11 to make a line
// step of 33, and ruby is half a cell.
constexpr int X = 34;   // first line's left
constexpr int Y = 364;  // first line's top
constexpr int S = 22;   // cell size
constexpr int L = 33;   // line step
constexpr int R = 11;   // ruby size

// One page of text with the cells it must produce, in table order. For ruby the base characters
// come first and the reading's cells after them.
struct LayoutCase {
  const char* what;
  std::u16string text;
  std::vector<Placed> cells;
};

// Cases print as their description, which also names them in CTest: the default, the bytes of
// the case, holds addresses and differs from run to run.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.what; }

class LayoutTable : public MessageTextTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTable, PlacesCells) {
  const LayoutCase& c = GetParam();
  // The case text is UTF-16 for legibility, but the layout reads Shift-JIS bytes, so it is
  // converted first.
  LayOutInstantly(Sjis(c.text));
  EXPECT_EQ(CellsOf(*text), c.cells) << c.what;
}

// Builds the expected cells of one unbroken line, each cell S pixels after the last. Row(25) ends
// at 34 + 24 * 22 = 562, the place of a character that hangs past the limit of 24.
std::vector<Placed> Row(int count, int top = Y, int left = X) {
  std::vector<Placed> out;
  for (int i = 0; i < count; ++i) out.push_back(Placed{left + i * S, top, S});
  return out;
}

// Takes the first list by value so that it can be extended and returned without changing the
// caller's.
std::vector<Placed> Join(std::vector<Placed> a, const std::vector<Placed>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The ruby positions follow from the widths. Two 11 pixel characters over a 44 pixel base get 22
// pixels each and stand in the middle of their share: 34 + (22 - 11) / 2 = 39, then 61. Four of
// them are 44 wide over a 22 pixel base at 56, whose centre is 67, so they start at 67 - 22 = 45.
// Dots keep the full cell size, sit at the left edge of their base character and stand 4 pixels
// higher than ruby.
INSTANTIATE_TEST_SUITE_P(
    Pages, LayoutTable,
    testing::Values(
        LayoutCase{"half-width space takes no cell and no room", u"ab cd", Row(4)},
        LayoutCase{"slash, backslash and newline break the line",
                   u"あ/い\\う\nえ",
                   {{X, Y, S}, {X, Y + L, S}, {X, Y + 2 * L, S}, {X, Y + 3 * L, S}}},
        LayoutCase{"a 25th full stop hangs on the line", std::u16string(24, u'あ') + u"。",
                   Row(25)},
        LayoutCase{"a 25th comma hangs on the line", std::u16string(24, u'あ') + u"、", Row(25)},
        LayoutCase{"a 25th closing quote hangs on the line", std::u16string(24, u'あ') + u"」",
                   Row(25)},
        LayoutCase{"a 25th ordinary character starts the next line",
                   std::u16string(24, u'あ') + u"い", Join(Row(24), Row(1, Y + L))},
        LayoutCase{"ruby narrower than its base is spread over it",
                   u"｛かな／仮名｝",
                   {{X, Y, S}, {X + S, Y, S}, {39, Y - R, R}, {61, Y - R, R}}},
        LayoutCase{"ruby wider than its base is centred over it",
                   u"前｛ふりがな／字｝",
                   {{X, Y, S},
                    {X + S, Y, S},
                    {45, Y - R, R},
                    {56, Y - R, R},
                    {67, Y - R, R},
                    {78, Y - R, R}}},
        LayoutCase{"emphasis dots are bigger and stand higher",
                   u"｛・・／強調｝",
                   {{X, Y, S}, {X + S, Y, S}, {X, Y - R - 4, S}, {X + S, Y - R - 4, S}}},
        LayoutCase{"an empty reading lays out only the base", u"｛／字｝あ", Row(2)},
        LayoutCase{"a reading without its end stops at the terminator", u"あ｛かな", Row(1)},
        LayoutCase{"a base without its closing brace gets no ruby", u"｛か／字", Row(1)}));

// 0x82 starts a two-byte Shift-JIS character, so a reader that trusts it would take the terminator
// as the second byte and run past the end. The byte must become a cell of its own, and readPos
// must stop exactly at the terminator.
TEST_F(MessageTextTest, LoneLeadByteBeforeTheTerminatorStandsAlone) {
  std::string page = Sjis(u"あ") + "\x82";
  LayOutInstantly(page);
  ASSERT_EQ(text->cellCount, 2u);
  EXPECT_EQ(text->cells[1].code, 0x82);
  EXPECT_EQ(text->readPos, page.size());
  // The same inside a reading: the scan stops at the terminator too.
  text->Clear();
  // With neither a separator nor a closing brace the reading has no base, so nothing is laid out,
  // yet the text still counts as read to its end.
  std::string ruby = Sjis(u"｛か") + "\x82";
  LayOutInstantly(ruby);
  EXPECT_EQ(text->cellCount, 0u);
  EXPECT_EQ(text->readPos, ruby.size());
}

// Characters past the 160th are read but not stored: readPos reaches the end of all 200, so a page
// that is too long still finishes.
TEST_F(MessageTextTest, APageHoldsAtMost160Cells) {
  std::string page = Repeat(u"あ", 200);
  LayOutInstantly(page);
  EXPECT_EQ(text->cellCount, 160u);
  EXPECT_EQ(text->readPos, page.size());
  // A reading that would overflow the table is cut as well.
  text->Clear();
  // The base character takes the last free cell, number 160, which leaves no room for the four
  // ruby cells that follow it.
  LayOutInstantly(Repeat(u"あ", 159) + Sjis(u"｛ふりがな／字｝"));
  EXPECT_EQ(text->cellCount, 160u);
}

// Scripts set the window's position, origin, spacing and size; values at the ends of the int
// range lay a long page out without overflowing the pen, and the page keeps its 160 cells.
TEST_F(MessageTextTest, ExtremeWindowSettingsLayOutWithinTheTable) {
  struct Extreme {
    const char* what;
    int layout;
    int origin;
    int spacing;
    int size;
  };
  const Extreme cases[] = {
      {"far right and down", INT_MAX, INT_MAX, INT_MAX, 28},
      {"far left and up", INT_MIN, INT_MIN, INT_MIN, 28},
      {"huge cells", 6, 38, 0, INT_MAX},
      {"negative cells", 6, 38, 0, INT_MIN},
      {"spacing pulling back", 6, 38, -INT_MAX, 28},
  };
  // Each repeat gives six cells: one plain character, two base, two ruby and a comma. Sixty
  // repeats ask for 360, well over the table's 160, and pass through ruby, hanging punctuation and
  // line breaks on the way.
  const std::string page = Repeat(u"あ｛かな／仮名｝、/", 60);
  for (const Extreme& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case keeps the pen, the cells and the settings of the previous extreme
    // out of this one.
    text = std::make_unique<CMessageText>();
    text->SetLayout(c.layout, c.layout, 736, 208);
    text->SetFontSize(c.size);
    text->SetOrigin(c.origin, c.origin);
    text->SetSpacing(c.spacing, c.spacing);
    text->SetLimits(24, 3);
    dirty.Clear();
    LayOutInstantly(page);
    EXPECT_EQ(text->cellCount, 160u);
  }
}

TEST_F(MessageTextTest, NameLineSitsAtTheNameTop) {
  // The game centres a name of n bytes at 128 - n/2 * 14 and 12 units down.
  std::string name = Sjis(u"アリス");
  // Three Shift-JIS characters are 6 bytes, so the origin is 128 - 3 * 14 = 86 units. Scaled by
  // 640/800 that is 68 pixels, and with the window's 4 the name starts at 72.
  text->SetOrigin(128 - static_cast<int>(name.size()) / 2 * 14, 12);
  text->textColour = 0x00F0FFD0;
  LayOutInstantly(name);
  ASSERT_EQ(text->cellCount, 3u);
  // The window top of 304 plus 12 units scaled down to 9 pixels.
  EXPECT_EQ(text->cells[0].top, 313);
  EXPECT_EQ(text->cells[0].left, 4 + (128 - 3 * 14) * 640 / 800);
  EXPECT_EQ(text->cells[0].colour, 0x00F0FFD0u);
}

// The two rectangles overlap, since the first ends at X + 24 and the second starts at X + 22, but
// the list must still hold two. Each reaches one pixel past the cell's own right and bottom, which
// are at size + 1.
TEST_F(MessageTextTest, TypedCellsGoIntoTheDirtyListUnmerged) {
  LayOutInstantly(Sjis(u"あい"));
  ASSERT_EQ(dirty.GetCount(), 2u);
  RECT r{};
  EXPECT_EQ(dirty.GetRect(0, &r), 0u);
  EXPECT_EQ(r.left, X);
  EXPECT_EQ(r.top, Y);
  EXPECT_EQ(r.right, X + S + 2);
  EXPECT_EQ(r.bottom, Y + S + 2);
}

// Typing on the virtual clock: MESSAGE_SPEED n waits n * 10 ms before each character.
struct TypingCase {
  const char* what;
  std::uint32_t speed;
  std::uint32_t elapsed;  // ms after SetText
  std::uint32_t cells;
  int done;
};

void PrintTo(const TypingCase& c, std::ostream* out) { *out << c.what; }

class TypingTable : public MessageTextTest, public testing::WithParamInterface<TypingCase> {};

TEST_P(TypingTable, RevealsCharactersAtTheirTime) {
  const TypingCase& c = GetParam();
  settings.MESSAGE_SPEED = c.speed;
  std::string page = Repeat(u"あ", 10);
  text->SetText(page.c_str());
  HostClockAdvance(c.elapsed);
  // Layout runs only once after the clock has moved, so a single call has to place every character
  // that has come due, not just the next one.
  EXPECT_EQ(text->Layout(&settings, &input, &dirty, 100, 0), c.done) << c.what;
  EXPECT_EQ(text->cellCount, c.cells) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Speeds, TypingTable,
                         testing::Values(TypingCase{"nothing before the first delay", 2, 19, 0, 0},
                                         TypingCase{"first character after one delay", 2, 20, 1, 0},
                                         TypingCase{"three by 65 ms", 2, 65, 3, 0},
                                         TypingCase{"all ten at 200 ms", 2, 200, 10, 1},
                                         TypingCase{"slowest speed", 9, 180, 2, 0},
                                         TypingCase{"speed 0 lays out everything at once", 0, 0, 10,
                                                    1}));

// Characters fall due at 30, 60, 90, 120 and 150 ms, while frames come at multiples of 16. The
// first one therefore shows at 32 ms, the second at 64 and the fifth at 160, which is the tenth
// and last frame the loop allows.
TEST_F(MessageTextTest, TypingContinuesFrameByFrame) {
  settings.MESSAGE_SPEED = 3;
  std::string page = Repeat(u"あ", 5);
  text->SetText(page.c_str());
  std::vector<std::uint32_t> counts;
  int done = 0;
  for (int frame = 0; frame < 10 && !done; ++frame) {
    HostClockAdvance(16);
    done = text->Layout(&settings, &input, &dirty, 100, 0);
    counts.push_back(text->cellCount);
  }
  // 30 ms per character, frames every 16 ms.
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{0, 1, 1, 2, 2, 3, 3, 4, 4, 5}));
  EXPECT_EQ(done, 1);
}

// One way to finish a page early. The function sets the input or the setting between two Layout
// calls, and pressUsedUp tells whether the page must consume it.
struct HurryCase {
  const char* what;
  void (*apply)(InputState&, SystemSettings&);
  bool pressUsedUp;
};

void PrintTo(const HurryCase& c, std::ostream* out) { *out << c.what; }

class HurryTable : public MessageTextTest, public testing::WithParamInterface<HurryCase> {};

TEST_P(HurryTable, FinishesThePageInOneStep) {
  const HurryCase& c = GetParam();
  settings.MESSAGE_SPEED = 5;
  std::string page = Sjis(u"吾輩は猫である。") + "/" + Sjis(u"名前は｛な／無｝い。");
  text->SetText(page.c_str());
  // At speed 5 this is the delay of exactly one character. The clock does not move again before
  // the second Layout call, so whatever that call adds comes from the hurry and not from time.
  HostClockAdvance(50);
  ASSERT_EQ(text->Layout(&settings, &input, &dirty, 100, 0), 0);
  ASSERT_EQ(text->cellCount, 1u);
  c.apply(input, settings);
  EXPECT_EQ(text->Layout(&settings, &input, &dirty, 100, 0), 1) << c.what;
  // Eight characters stand before the slash, six base characters after it, and one ruby cell over
  // the braces. The slash itself takes no cell.
  EXPECT_EQ(text->cellCount, 8u + 6u + 1u) << c.what;
  // A tap or new press that finished the page is used up, so it does not also turn the page;
  // holding LEFT or skipping uses nothing up.
  EXPECT_EQ(input.tapLatched, 0u) << c.what;
  // A counter of 1 marks a new press, so moving it to 2 makes the same press look held to later
  // code. Both buttons move to 2 whichever of the inputs finished the page, even when it was the
  // tap.
  EXPECT_EQ(input.counters[kButtonC], c.pressUsedUp ? 2u : 0u) << c.what;
  EXPECT_EQ(input.counters[kButtonRight], c.pressUsedUp ? 2u : 0u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, HurryTable,
    testing::Values(
        HurryCase{"a tap", [](InputState& i, SystemSettings&) { i.tapLatched = 1; }, true},
        HurryCase{"a first press of C",
                  [](InputState& i, SystemSettings&) { i.counters[kButtonC] = 1; }, true},
        HurryCase{"a first press of RIGHT",
                  [](InputState& i, SystemSettings&) { i.counters[kButtonRight] = 1; }, true},
        HurryCase{"LEFT held", [](InputState& i, SystemSettings&) { i.counters[kButtonLeft] = 7; },
                  false},
        HurryCase{"skipping", [](InputState&, SystemSettings& s) { s.skipLockActive = 1; },
                  false}));

// Only a counter of exactly 1 hurries the page for C. At 4 the button is still down from earlier,
// so typing goes on at its normal pace and shows the one character due at 50 ms.
TEST_F(MessageTextTest, HeldCDoesNotHurry) {
  settings.MESSAGE_SPEED = 5;
  input.counters[kButtonC] = 4;  // held, not newly pressed
  std::string page = Repeat(u"あ", 6);
  text->SetText(page.c_str());
  HostClockAdvance(50);
  EXPECT_EQ(text->Layout(&settings, &input, &dirty, 100, 0), 0);
  EXPECT_EQ(text->cellCount, 1u);
}

TEST_F(MessageTextTest, TypingSurvivesTheClockWrapping) {
  settings.MESSAGE_SPEED = 2;
  // Puts the clock 30 ms before its largest 32-bit value, so the 60 ms step below ends at 29. The
  // elapsed time must come from an unsigned difference, which is still 60 and gives three
  // characters at 20 ms each; comparing the two times directly would give none.
  HostClockSetStartOffset(0xFFFFFFFFu - 30 - HostClockNow());
  std::string page = Repeat(u"あ", 4);
  text->SetText(page.c_str());
  HostClockAdvance(60);  // across the wrap
  EXPECT_EQ(text->Layout(&settings, &input, &dirty, 100, 0), 0);
  EXPECT_EQ(text->cellCount, 3u);
  // The offset outlives this test, so it is put back for the next one. The checks above are
  // EXPECTs, which do not return early and skip this line.
  HostClockSetStartOffset(0);
}

TEST_F(MessageTextTest, ClearShowAndDirtyMarks) {
  LayOutInstantly(Sjis(u"あいう"));
  EXPECT_EQ(text->SetAllDirty(1), 0);  // hidden: nothing to mark
  text->Show(1);
  // Clears whatever marks the earlier steps left, so that a state of 1 further down can only come
  // from MarkDirtyCells.
  for (std::uint32_t i = 0; i < 3; ++i) text->cells[i].drawState = 0;
  dirty.Clear();
  // Spans x from X + 27 to X + 28. The first cell ends at X + 23 and the third starts at X + 44,
  // so only the second one is hit.
  RECT over{X + S + 5, Y, X + S + 6, Y + 2};  // touches only the second cell
  dirty.AddRect(&over, 1);
  text->MarkDirtyCells(&dirty);
  EXPECT_EQ(text->cells[0].drawState, 0);
  EXPECT_EQ(text->cells[1].drawState, 1);
  EXPECT_EQ(text->cells[2].drawState, 0);
  text->Clear();
  EXPECT_EQ(text->cellCount, 0u);
  // Clear resets the cells themselves as well as the count, so no stale cell keeps its used flag
  // or its draw mark.
  EXPECT_EQ(text->cells[1].used, 0u);
  EXPECT_EQ(text->cells[1].drawState, 0);
}

}  // namespace

// The message after a name line starts its own count of characters, and in the backlog only the
// name line keeps its colour, on either screen the player builds for.
TEST_F(MessageTextTest, MessageAfterANameLineFillsItsFirstLineOnEveryScreen) {
  struct Screen {
    std::uint32_t width;
    std::uint32_t height;
  };
  const std::string name = Sjis(u"ミナミ");
  // Two more than the 24 characters a line holds, so the message must fill its first line and
  // wrap.
  const std::string message = Repeat(u"あ", 26);
  for (const Screen screen : {Screen{640, 480}, Screen{320, 240}}) {
    for (const bool withName : {false, true}) {
      SCOPED_TRACE(std::to_string(screen.width) + (withName ? " with name" : " without name"));
      // The expected pixel positions depend on the screen size, so it is in place before the
      // window is set up and laid out.
      SetScreenWidth(screen.width);
      SetScreenHeight(screen.height);
      dirty.SetSize(static_cast<std::int32_t>(screen.width),
                    static_cast<std::int32_t>(screen.height));
      text = std::make_unique<CMessageText>();
      text->SetLayout(6, 380, 736, 208);
      text->SetFontSize(28);
      text->SetSpacing(0, 14);
      text->SetLimits(24, 3);
      if (withName) {
        text->SetOrigin(128 - static_cast<int>(name.size()) / 2 * 14,
                        CMessageText::kNameLineOffsetY);
        text->textColour = 0x00F0FFD0;
        LayOutInstantly(name);
      }
      const std::uint32_t nameCells = text->cellCount;
      // The name is not cleared: the message is added behind it in the same table with a new
      // origin and colour. Its cells therefore start at index nameCells.
      text->SetOrigin(38, 76);
      text->textColour = 0x00FFFFFF;
      LayOutInstantly(message);
      ASSERT_EQ(text->cellCount, nameCells + 26);
      const int firstTop = text->cells[nameCells].top;
      std::uint32_t firstLine = 0;
      for (std::uint32_t i = nameCells; i < text->cellCount; ++i) {
        // The message has no ruby, so the cells that share the first one's top are exactly its
        // first line. If the three name characters counted towards the limit, only 21 would be
        // found here.
        firstLine += text->cells[i].top == firstTop;
      }
      EXPECT_EQ(firstLine, 24u);
      if (withName) {
        // At 240 lines the units scale by 240/600: 380 gives 152 and an offset of 12 gives 4,
        // together 156.
        EXPECT_EQ(text->cells[0].top, screen.width == 640 ? 313 : 156);
      }

      // The page seen again in the backlog: the name stays in its colour, the message is grey.
      text->backlog.Append("", text->cells, CMessageText::kPageBytes, text->cellCount);
      // The live cells are emptied after the page has been stored, so the backlog view has only
      // its own copy to show.
      text->Clear();
      text->backlogView = 1;
      text->backlogIndex = 0;
      text->Show(1);
      CBackBuffer backBuffer;
      text->Draw(&backBuffer, 0, 0);
      std::uint32_t extra = 0;
      const std::uint8_t* stored = text->backlog.GetData(0, &extra);
      ASSERT_NE(stored, nullptr);
      for (std::uint32_t i = 0; i < nameCells + 26; ++i) {
        GlyphCell cell;
        // The record is handed out as plain bytes, so each cell is copied into a real GlyphCell
        // instead of being read through a cast pointer.
        std::memcpy(&cell, stored + i * sizeof cell, sizeof cell);
        // Message cells were laid out white, so one that was not recoloured for the backlog fails
        // here. Without a name line nameCells is 0 and all 26 cells must be grey.
        EXPECT_EQ(cell.colour, i < nameCells ? 0x00F0FFD0u : CMessageText::kBacklogGrey) << i;
      }
    }
  }
}
