// Where the lines of a message box go: its text wrapped at whole words to fit the screen the box
// is shown on, and the box centred wholly on that screen, whatever the length of the text.
#pragma once

#include <string>
#include <vector>

class HostFont;

struct HostBoxRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct HostMessageBoxLayout {
  HostBoxRect box;                    // on the desktop
  std::vector<std::u32string> lines;  // the text as wrapped, one entry a line on the box
  int textX = 0;                      // the first line's cell, relative to the box
  int textY = 0;
  int lineHeight = 0;
  HostBoxRect button;  // the OK button, relative to the box
};

// The text's lines ('\n' ends one) wrapped to `width` pixels of `font`: at spaces, and a word
// wider than a whole line (a long path, Japanese text without spaces) after its last '/' that
// fits, else after the last character that fits.
std::vector<std::u32string> HostWrapText(const std::u32string& text, int width, HostFont& font);

// The box for `text` (UTF-8) on `screen` (the usable area of the display it shows on).
HostMessageBoxLayout HostLayOutMessageBox(const std::string& text, const HostBoxRect& screen,
                                          HostFont& font);

// The width `font` gives `text`, in pixels.
int HostTextWidth(const std::u32string& text, HostFont& font);
