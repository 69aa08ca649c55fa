// The popup menu's look: the panel with its header and rows drawn into the work buffer (a copy
// of screen memory in its own order), the copies from the work buffer to the screen, and the
// save-slot thumbnail shown straight in screen memory. Every pixel written is clipped to the
// screen, so a caption or a level too large for the screen is cut, never written past it.
#include <algorithm>
#include <cstring>

#include "common/format_string.h"
#include "platform/ce/coredll.h"
#include "player/sound/decoder_library.h"
#include "player/system/display.h"
#include "player/system/frame_buffer.h"
#include "player/system/popup_menu.h"
#include "player/system/sys_font.h"

namespace {

// Pixel colours are 16-bit words stored straight into the buffers. The three text colours below
// are 32-bit values that go to font->DrawText, so the two kinds are not interchangeable.
constexpr std::uint16_t kPanel = 0xD699;
constexpr std::uint16_t kHighlight = 0x0010;
constexpr std::uint16_t kWhite = 0xFFFF;
constexpr std::uint16_t kShadow = 0x4208;
constexpr std::uint16_t kBlack = 0x0000;
constexpr std::uint16_t kEtched = 0x8410;
constexpr std::uint16_t kIconShadow = 0x630C;
constexpr std::uint32_t kTextNormal = 0x000000;
constexpr std::uint32_t kTextBright = 0xFFFFFF;
constexpr std::uint32_t kTextGrey = 0x808080;
constexpr int kTextHeight = 12;
// Row i starts at 34 + 13 * i. Draw and DrawItem both work this out from these constants, so a
// highlighted row lands exactly on the one drawn before.
constexpr int kRowTop = 34;
constexpr int kRowStep = 13;

// 6 x 12 glyphs, one byte a row, bit c set for a set pixel in column c.
constexpr std::uint8_t kCheckGlyph[12] = {0, 0, 0, 0, 0x10, 0x1A, 0x0E, 0x04, 0, 0, 0, 0};
constexpr std::uint8_t kArrowGlyph[12] = {0,    0,    0,    0x02, 0x06, 0x0E,
                                          0x1E, 0x0E, 0x06, 0x02, 0,    0};

}  // namespace

// Columns are stored from right to left, each as screenH consecutive words. On a 240 x 320 screen
// pixel (0, 0) is word 239 * 320 = 76480. Without the check on y, a pixel below the screen would
// land in the neighbouring column.
void CPopupMenu::PutPixel(int x, int y, std::uint16_t colour) {
  if (x < 0 || y < 0 || x >= screenW || y >= screenH) return;
  work[static_cast<std::size_t>(screenW - 1 - x) * screenH + y] = colour;
}

// The right and bottom edges are exclusive, and a rectangle left empty after clipping draws
// nothing. Going by x on the outside keeps each inner run contiguous in memory.
void CPopupMenu::FillRect(int left, int top, int right, int bottom, std::uint16_t colour) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, screenW);
  bottom = std::min(bottom, screenH);
  for (int x = left; x < right; ++x) {
    std::uint16_t* row = work + static_cast<std::size_t>(screenW - 1 - x) * screenH;
    for (int y = top; y < bottom; ++y) row[y] = colour;
  }
}

// A greyed glyph gets a white copy one pixel right and down first. The grey one must follow,
// because the two overlap and the grey has to stay on top.
void CPopupMenu::DrawGlyph(const std::uint8_t* rows, int x, int y, bool greyed) {
  if (greyed) {
    for (int r = 0; r < 12; ++r)
      for (int c = 0; c < 6; ++c)
        if ((rows[r] >> c) & 1) PutPixel(x + c + 1, y + r + 1, kWhite);
  }
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 6; ++c)
      if ((rows[r] >> c) & 1) PutPixel(x + c, y + r, greyed ? kEtched : kBlack);
}

// The line grows call by call from what out already holds, so it has to start empty. Titles A and
// B at depth 1 give [A]->[B]. The out buffer must hold kLineSize bytes.
void CPopupMenu::FormatPathLine(char* out) const {
  out[0] = '\0';
  for (std::uint32_t level = 0; level <= depth && level < kMenuMaxDepth; ++level) {
    FormatString(out, kLineSize, level == 0 ? "%r[%s]" : "%r->[%s]", levelTitle[level]);
  }
  if (screenW >= 640 && depth == 0) {
    char version[kOggVersionTextSize];
    GetOggVersionText(version, sizeof version);
    if (version[0] != '\0') {
      // Cuts the version text at its first bracket; a text without one is used whole.
      char* bracket = std::strchr(version, '(');
      if (bracket != nullptr) *bracket = '\0';
      FormatString(out, kLineSize, "%r [Quendrel.ovl %s][%f2.2kHz]", version,
                   static_cast<double>(GetOutputRate()) * 0.001);
    }
  }
}

void CPopupMenu::FormatStatusLine(char* out) const {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  SYSTEM_POWER_STATUS_EX2 power{};
  // TRUE asks for a fresh reading instead of the cached one.
  GetSystemPowerStatusEx2(&power, sizeof power, TRUE);
  // The percentage byte as reported: a device that knows none says 255.
  const std::int32_t battery = power.BatteryLifePercent;
  // A narrow screen gets only date, time and battery, and returns before memory and storage are
  // queried.
  if (screenW < 640) {
    FormatString(out, kLineSize, "[%z4-%z2-%z2 %z2:%z2][%d%c]", std::uint32_t{now.wYear},
                 std::uint32_t{now.wMonth}, std::uint32_t{now.wDay}, std::uint32_t{now.wHour},
                 std::uint32_t{now.wMinute}, battery, '%');
    return;
  }
  MEMORYSTATUS memory{};
  memory.dwLength = sizeof memory;
  GlobalMemoryStatus(&memory);
  STORE_INFORMATION store{};
  GetStoreInformation(&store);
  // The shift by 20 turns bytes into whole megabytes and drops the rest: 52,000,000 bytes show as
  // 49.
  FormatString(out, kLineSize, "[%z4-%z2-%z2 %z2:%z2][%d%c][%dMB(%d%c)][%dMB]",
               std::uint32_t{now.wYear}, std::uint32_t{now.wMonth}, std::uint32_t{now.wDay},
               std::uint32_t{now.wHour}, std::uint32_t{now.wMinute}, battery, '%',
               static_cast<std::int32_t>(memory.dwAvailPhys >> 20),
               static_cast<std::int32_t>(memory.dwMemoryLoad), '%',
               static_cast<std::int32_t>(store.dwFreeSize >> 20));
}

// Needs current to be set. It paints only the work buffer and sets the width and height that
// DrawItem and Show rely on, so it has to run before them.
void CPopupMenu::Draw() {
  char path[kLineSize];
  char status[kLineSize];
  FormatPathLine(path);
  FormatStatusLine(status);

  std::size_t widest = std::max(std::strlen(path) + 2, std::strlen(status) + 2) * 6;
  for (std::uint32_t i = 0; i < current->count; ++i) {
    widest = std::max(widest, (std::strlen(current->items[i].text) + 4) * 6);
  }
  // A level too wide or too tall for the screen is cut to it.
  width = static_cast<std::uint32_t>(std::min<std::size_t>(widest, screenW));
  // The 40 is the 34 lines above the first row plus 6 below the last: five rows make 105.
  height = std::min<std::uint32_t>(kRowStep * current->count + 40, screenH);
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);

  FillRect(0, 0, w, h, kPanel);
  // Light edges come first and dark ones after, so the shadow wins where they meet at the corners.
  FillRect(1, 1, w - 1, 2, kWhite);
  FillRect(1, 1, 2, h - 1, kWhite);
  FillRect(1, h - 2, w - 1, h - 1, kShadow);
  FillRect(w - 2, 1, w - 1, h - 1, kShadow);
  FillRect(1, h - 1, w - 1, h, kBlack);
  FillRect(w - 1, 1, w, h - 1, kBlack);

  font->DrawText(work, status, 6, 4, kTextNormal, kTextHeight);
  font->DrawText(work, path, 6, 16, kTextNormal, kTextHeight);
  FillRect(6, 29, w - 6, 30, kEtched);
  FillRect(6, 30, w - 6, 31, kWhite);

  for (std::uint32_t i = 0; i < current->count; ++i) {
    const MenuItem& item = current->items[i];
    const int y = kRowTop + kRowStep * static_cast<int>(i);
    // True only when the height was cut to the screen; the remaining rows would all start below
    // it.
    if (y >= h) break;
    const bool greyed = (item.flags & kMenuEnabled) == 0;
    if (item.type == kMenuSeparator) {
      FillRect(12, y + 6, w - 12, y + 7, kEtched);
      FillRect(12, y + 7, w - 12, y + 8, kWhite);
      continue;
    }
    if (greyed) {
      font->DrawText(work, item.text, 13, y + 1, kTextBright, kTextHeight);
      font->DrawText(work, item.text, 12, y, kTextGrey, kTextHeight);
    } else {
      font->DrawText(work, item.text, 12, y, kTextNormal, kTextHeight);
    }
    // The arrow begins at w - 10 and the check mark ends before x = 11, both outside the strip
    // that DrawItem refills, so highlighting leaves them intact.
    if (item.type == kMenuSubmenu) DrawGlyph(kArrowGlyph, w - 10, y, greyed);
    if ((item.flags & kMenuChecked) != 0) DrawGlyph(kCheckGlyph, 4, y, greyed);
  }
}

// Returns 1 when the row was repainted and 0 for a bad index, a separator or a disabled item. The
// row changes only in the work buffer and needs a blit to be seen, whereas the thumbnail changes
// on the screen at once.
std::uint32_t CPopupMenu::DrawItem(int index, bool highlighted) {
  if (current == nullptr || index < 0 || static_cast<std::uint32_t>(index) >= current->count) {
    return 0;
  }
  MenuItem& item = current->items[index];
  if (item.type == kMenuSeparator || (item.flags & kMenuEnabled) == 0) return 0;
  const int y = kRowTop + kRowStep * index;
  FillRect(11, y, static_cast<int>(width) - 11, y + 13, highlighted ? kHighlight : kPanel);
  if ((item.flags & kMenuHasIcon) != 0 && item.icon != nullptr) {
    SwapUnderIcon(item.icon, highlighted);
  }
  font->DrawText(work, item.text, 12, y, highlighted ? kTextBright : kTextNormal, kTextHeight);
  return 1;
}

void CPopupMenu::Show() { BlitRect(0, 0, static_cast<int>(width), static_cast<int>(height)); }

void CPopupMenu::BlitRect(int left, int top, int right, int bottom) {
  BlitToScreen(left, top, right, bottom);
}

// The work buffer and the screen share the same row order, so rows copy across without turning.
// With screenW 240, x from 0 to 100 is rows 140 to 239.
void CPopupMenu::BlitToScreen(int left, int top, int right, int bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, screenW);
  bottom = std::min(bottom, screenH);
  if (left >= right || top >= bottom) return;
  auto* screen = static_cast<std::uint8_t*>(FrameBufferBeginDraw());
  if (screen != nullptr) {
    // Portrait rows W - right .. W - 1 - left, columns top .. bottom - 1.
    for (int row = screenW - right; row < screenW - left; ++row) {
      std::uint8_t* line = screen + static_cast<std::ptrdiff_t>(row) * display.cbyPitch;
      const std::uint16_t* in = work + static_cast<std::size_t>(row) * screenH;
      // Pixels two bytes apart are adjacent, so the whole run is copied at once; any other pitch
      // is stepped pixel by pixel.
      if (display.cbxPitch == 2) {
        std::memcpy(line + top * 2, in + top, static_cast<std::size_t>(bottom - top) * 2);
        continue;
      }
      for (int column = top; column < bottom; ++column) {
        std::memcpy(line + static_cast<std::ptrdiff_t>(column) * display.cbxPitch, &in[column], 2);
      }
    }
    FrameBufferEndDraw();
  }
}

// The icon block holds width, height, w * h pixels, then room for the (w + 1) * (h + 2) screen
// pixels it covers: 80 x 60 needs 5022 words of room. iconShown names the one thumbnail on the
// screen.
void CPopupMenu::SwapUnderIcon(std::uint16_t* icon, bool show) {
  // The old thumbnail goes first, or its pixels would be saved as the background of the new one.
  if (show && iconShown != nullptr && iconShown != icon) SwapUnderIcon(iconShown, false);
  if (!show && iconShown != icon) return;  // nothing of this thumbnail is on the screen
  if (show && iconShown == icon) return;
  const int w = icon[0];
  const int h = icon[1];
  // MakeIcon took only thumbnails that fit beside their frame.
  if (w + 1 > screenW || h + 2 > screenH) return;
  const std::uint16_t* pixels = icon + 2;
  std::uint16_t* room = icon + 2 + static_cast<std::size_t>(w) * h;
  auto* screen = static_cast<std::uint8_t*>(FrameBufferBeginDraw());
  if (screen == nullptr) return;  // no bracket was opened, so none is ended
  auto at = [&](int x, int y) -> std::uint8_t* {
    return screen + static_cast<std::ptrdiff_t>(screenW - 1 - x) * display.cbyPitch +
           static_cast<std::ptrdiff_t>(y) * display.cbxPitch;
  };
  const int left = screenW - 1 - w;
  std::size_t n = 0;
  // Saving has to finish before the first pixel is painted, and the restore below must walk x and
  // y in this same order.
  if (show) {
    for (int x = left; x < screenW; ++x)
      for (int y = 0; y < h + 2; ++y) std::memcpy(&room[n++], at(x, y), 2);
    // The thumbnail's rows are stored bottom up: row 0 goes to y = h - 1.
    for (int row = 0; row < h; ++row) {
      const int y = h - 1 - row;
      for (int c = 0; c < w; ++c) std::memcpy(at(screenW - w + c, y), &pixels[row * w + c], 2);
    }
    for (int y = 0; y <= h; ++y) std::memcpy(at(left, y), &kWhite, 2);
    for (int x = screenW - w; x < screenW; ++x) {
      std::memcpy(at(x, h), &kIconShadow, 2);
      std::memcpy(at(x, h + 1), &kBlack, 2);
    }
    iconShown = icon;
  } else {
    for (int x = left; x < screenW; ++x)
      for (int y = 0; y < h + 2; ++y) std::memcpy(at(x, y), &room[n++], 2);
    iconShown = nullptr;
  }
  FrameBufferEndDraw();
}
