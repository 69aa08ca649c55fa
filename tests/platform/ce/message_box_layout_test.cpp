// The message box's layout with the device's real font: wrapped at whole words, every line inside
// the box and the box wholly and centrally on the screen it shows on, whatever the text.
#include "platform/ce/device/message_box_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ce/device/font_face.h"
#include "platform/kernel/utf8.h"

namespace {

// Message texts are laid out or wrapped with a real 16-pixel font, and the resulting geometry is
// checked by measuring each line with that same font. BoxFont supplies the font, and each test
// stops at once if it is null. Expectations are relations between box, lines and button rather
// than fixed pixel positions, so they don't depend on the exact widths of the glyphs. Words
// reduces wrapped and original text to comparable word lists.
std::shared_ptr<HostFont> BoxFont() {
  LOGFONTW logFont{};
  logFont.lfHeight = 16;
  logFont.lfWeight = 400;
  logFont.lfCharSet = SHIFTJIS_CHARSET;
  const char16_t face[] = u"MS Gothic";
  // The array's end includes its terminating zero, so the name is copied complete.
  std::copy(std::begin(face), std::end(face), logFont.lfFaceName);
  return HostRealiseFont(logFont);
}

// Splits at any run of whitespace, line ends included, so two texts compare equal wherever their
// lines were broken.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Defined before kReport, whose initialiser reads it: within one file these strings are built in
// order.
const std::string kFolder =
    "/home/someone/games/an-install-folder-of-some-length/another-level-of-folders/data/";
// Each use of the folder is followed directly by ';' or a file name, so no word here ends with
// '/'. The wrapping test relies on that to recognise a broken path.
const std::string kReport =
    "no data set: looked for grpack.mlz in " + kFolder +
    "; this player needs the 320*240 data set (kestrelce30; convKestrel --screen 320)\n"
    "cannot load picture AdvData/grp/system/logo.rbp from " +
    kFolder + "grpack.mlz; the game ends\n";

TEST(MessageBoxLayout, TheBoxAndEveryLineLieOnTheScreen) {
  const std::shared_ptr<HostFont> font = BoxFont();
  ASSERT_NE(font, nullptr) << "no font installed";
  // The last two screens don't start at the origin, so a box placed relative to its screen instead
  // of in absolute coordinates would fail.
  const HostBoxRect screens[] = {
      {0, 0, 640, 480}, {0, 0, 1280, 1024}, {1280, 0, 1024, 768}, {0, 24, 320, 216}};
  const std::string texts[] = {
      kReport,
      "ウィンドウの作成に失敗しました。",
      // Japanese text without a space, longer than any line.
      std::string(40, 'x') + " " +
          [] {
            std::string s;
            for (int i = 0; i < 60; ++i) s += "画像";
            return s;
          }(),
      // One path longer than a line of the widest box.
      "/" +
          [] {
            // Ten names of 8 characters and twenty of 9, slashes counted, plus the leading slash:
            // 261 characters without a space.
            std::string s;
            for (int i = 0; i < 30; ++i) s += "folder" + std::to_string(i) + "/";
            return s;
          }(),
  };
  for (const HostBoxRect& screen : screens) {
    for (const std::string& text : texts) {
      const std::string what = std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                               ": " + text.substr(0, 40);
      const HostMessageBoxLayout layout = HostLayOutMessageBox(text, screen, *font);
      const HostBoxRect& box = layout.box;
      EXPECT_GE(box.x, screen.x) << what;
      EXPECT_GE(box.y, screen.y) << what;
      EXPECT_LE(box.x + box.width, screen.x + screen.width) << what;
      EXPECT_LE(box.y + box.height, screen.y + screen.height) << what;
      // The margins may differ by one pixel because the spare width can be odd: a box 301 wide on
      // a 640 screen leaves 339, split 169 and 170.
      EXPECT_NEAR(box.x - screen.x, screen.x + screen.width - box.x - box.width, 1) << what;
      EXPECT_NEAR(box.y - screen.y, screen.y + screen.height - box.y - box.height, 1) << what;
      ASSERT_FALSE(layout.lines.empty()) << what;
      for (const std::u32string& line : layout.lines) {
        // Text positions are relative to the box, and the right margin must be at least as wide as
        // the left one, textX.
        EXPECT_LE(layout.textX + HostTextWidth(line, *font), box.width - layout.textX)
            << what << ": " << HostUtf32ToUtf8(line);
      }
      // The lines, stacked from textY, must end at or above the button's top edge.
      EXPECT_LE(layout.textY + static_cast<int>(layout.lines.size()) * layout.lineHeight,
                layout.button.y)
          << what;
      EXPECT_GE(layout.button.x, 0) << what;
      EXPECT_LE(layout.button.x + layout.button.width, box.width) << what;
      EXPECT_LE(layout.button.y + layout.button.height, box.height) << what;
    }
  }
}

TEST(MessageBoxLayout, WrapsAtWholeWordsAndBreaksPathsBetweenFolders) {
  const std::shared_ptr<HostFont> font = BoxFont();
  ASSERT_NE(font, nullptr) << "no font installed";
  const int width = 300;
  const std::vector<std::u32string> lines = HostWrapText(HostUtf8ToUtf32(kReport), width, *font);
  std::string joined;
  // No whole word of the text ends with '/': a line that does is a path that goes on in the next.
  std::string rebuilt;
  for (const std::u32string& line : lines) {
    EXPECT_LE(HostTextWidth(line, *font), width) << HostUtf32ToUtf8(line);
    joined += HostUtf32ToUtf8(line) + "\n";
    // A break after '/' lies inside a path, so the next line is joined directly; any other break
    // replaced a space or a line end.
    rebuilt += HostUtf32ToUtf8(line) + (line.back() == U'/' ? "" : " ");
  }
  // Comparing word lists ignores the spacing at breaks but catches a word that was lost, repeated
  // or split.
  EXPECT_EQ(Words(rebuilt), Words(kReport)) << joined;
  // A word that fits a line is never cut.
  for (const std::string& word : Words(kReport)) {
    // Words wider than a line, such as the long paths, have to be broken and are exempt.
    if (HostTextWidth(HostUtf8ToUtf32(word), *font) > width) continue;
    const std::vector<std::string> whole = Words(joined);
    EXPECT_NE(std::find(whole.begin(), whole.end(), word), whole.end()) << word << "\n" << joined;
  }
  // Both reports keep their own lines: the second begins a line.
  EXPECT_NE(joined.find("\ncannot load picture"), std::string::npos) << joined;
  // Each wrapped line adds one line end to joined, so two in a row would mean an empty line
  // between or after the reports.
  EXPECT_EQ(joined.find("\n\n"), std::string::npos) << joined;
}

TEST(MessageBoxLayout, TextTallerThanTheScreenKeepsItsFirstLinesAndSaysMoreWasCut) {
  const std::shared_ptr<HostFont> font = BoxFont();
  ASSERT_NE(font, nullptr) << "no font installed";
  std::string text;
  // Even at the bare 16-pixel cell height, 100 lines need 1600 rows, far more than the screen's
  // 480.
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
  const HostBoxRect screen{0, 0, 640, 480};
  const HostMessageBoxLayout layout = HostLayOutMessageBox(text, screen, *font);
  EXPECT_LE(layout.box.y + layout.box.height, screen.height);
  // Stops the test before front() and back() could read an empty list.
  ASSERT_GT(layout.lines.size(), 2u);
  EXPECT_LT(layout.lines.size(), 100u);
  EXPECT_EQ(HostUtf32ToUtf8(layout.lines.front()), "line 0");
  // The ellipsis takes a line of its own at the end, and counts among the lines kept.
  EXPECT_EQ(HostUtf32ToUtf8(layout.lines.back()), "…");
}

}  // namespace
