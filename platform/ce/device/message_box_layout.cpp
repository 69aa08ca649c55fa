#include "platform/ce/device/message_box_layout.h"

#include <algorithm>
#include <mutex>

#include "platform/ce/device/font_face.h"
#include "platform/ce/device/font_lock.h"
#include "platform/kernel/utf8.h"

namespace {

// Room left around the box on the screen, for the frame a window manager puts round it.
constexpr int kScreenMargin = 32;
// Lines much longer than this are hard to read even where the screen is wide.
constexpr int kWidestBox = 800;
constexpr int kNarrowestBox = 200;
constexpr int kPadding = 16;
constexpr int kLineSpacing = 4;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 28;
constexpr int kGapAboveButton = 16;

// How many characters of `text`, from its start, fit in `width` pixels.
std::size_t FittingPrefix(const std::u32string& text, int width, HostFont& font) {
  std::size_t fits = 0;
  int used = 0;
  while (fits < text.size()) {
    const int advance = font.Glyph(text[fits]).advance;
    if (used + advance > width) break;
    used += advance;
    ++fits;
  }
  return fits;
}

void WrapParagraph(const std::u32string& paragraph, int width, HostFont& font,
                   std::vector<std::u32string>* lines) {
  std::u32string line;
  std::size_t at = 0;
  bool any = false;
  while (at < paragraph.size()) {
    if (paragraph[at] == U' ') {
      ++at;
      continue;
    }
    std::size_t end = paragraph.find(U' ', at);
    if (end == std::u32string::npos) end = paragraph.size();
    std::u32string word = paragraph.substr(at, end - at);
    at = end;
    any = true;
    const std::u32string joined = line.empty() ? word : line + U' ' + word;
    if (HostTextWidth(joined, font) <= width) {
      line = joined;
      continue;
    }
    // A word wider than a line is cut, after a '/' where one fits so that a path breaks
    // between its folders; its first folders may still end the line begun.
    if (!line.empty() && HostTextWidth(word, font) > width) {
      const std::size_t fits = FittingPrefix(word, width - HostTextWidth(line + U' ', font), font);
      const std::size_t slash = fits > 0 ? word.rfind(U'/', fits - 1) : std::u32string::npos;
      if (slash != std::u32string::npos) {
        line += U' ' + word.substr(0, slash + 1);
        word.erase(0, slash + 1);
      }
    }
    if (!line.empty()) lines->push_back(line);
    line.clear();
    while (HostTextWidth(word, font) > width) {
      // At least one character a line, however narrow the line.
      const std::size_t fits = std::max<std::size_t>(FittingPrefix(word, width, font), 1);
      const std::size_t slash = word.rfind(U'/', fits - 1);
      const std::size_t cut = slash != std::u32string::npos && slash > 0 ? slash + 1 : fits;
      lines->push_back(word.substr(0, cut));
      word.erase(0, cut);
    }
    line = word;
  }
  if (!line.empty() || !any) lines->push_back(line);
}

}  // namespace

int HostTextWidth(const std::u32string& text, HostFont& font) {
  std::lock_guard<std::recursive_mutex> guard(HostFontMutex());
  int width = 0;
  for (char32_t c : text) width += font.Glyph(c).advance;
  return width;
}

std::vector<std::u32string> HostWrapText(const std::u32string& text, int width, HostFont& font) {
  std::lock_guard<std::recursive_mutex> guard(HostFontMutex());
  std::vector<std::u32string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(U'\n', start);
    if (end == std::u32string::npos) end = text.size();
    std::u32string paragraph = text.substr(start, end - start);
    if (!paragraph.empty() && paragraph.back() == U'\r') paragraph.pop_back();
    WrapParagraph(paragraph, width, font, &lines);
    start = end + 1;
  }
  // The reports each end with a line break: no empty line at the foot of the box.
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

HostMessageBoxLayout HostLayOutMessageBox(const std::string& text, const HostBoxRect& screen,
                                          HostFont& font) {
  HostMessageBoxLayout layout;
  const int roomWidth = std::max(1, screen.width - 2 * kScreenMargin);
  const int roomHeight = std::max(1, screen.height - 2 * kScreenMargin);
  const int widest = std::max(1, std::min(roomWidth, kWidestBox));
  const int textWidth = std::max(1, widest - 2 * kPadding);
  layout.lineHeight = font.CellHeight() + kLineSpacing;
  layout.lines = HostWrapText(HostUtf8ToUtf32(text), textWidth, font);

  // Text too long for the screen keeps its first lines and says that more was cut.
  const int frame = 2 * kPadding + kGapAboveButton + kButtonHeight;
  const int fitting = std::max(1, (roomHeight - frame) / layout.lineHeight);
  if (static_cast<int>(layout.lines.size()) > fitting) {
    layout.lines.resize(static_cast<std::size_t>(fitting));
    layout.lines.back() = U"…";
  }

  int longest = 0;
  for (const std::u32string& line : layout.lines) {
    longest = std::max(longest, HostTextWidth(line, font));
  }
  const int width = std::min(std::max(longest + 2 * kPadding, kNarrowestBox), roomWidth);
  const int height =
      std::min(frame + static_cast<int>(layout.lines.size()) * layout.lineHeight, roomHeight);
  layout.box = HostBoxRect{screen.x + (screen.width - width) / 2,
                           screen.y + (screen.height - height) / 2, width, height};
  layout.textX = kPadding;
  layout.textY = kPadding;
  layout.button = HostBoxRect{(width - kButtonWidth) / 2, height - kPadding - kButtonHeight,
                              kButtonWidth, kButtonHeight};
  return layout;
}
