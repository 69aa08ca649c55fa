// The system text drawer: cell widths, the grey level, the height rule, half characters, and
// clipping, into a screen-ordered buffer and into screen memory on portrait and landscape panels.
#include "player/system/sys_font.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/ce/coredll.h"
#include "platform/ce/device/testing.h"
#include "player/system/display.h"

namespace {

constexpr int W = 640;
constexpr int H = 480;
constexpr std::uint16_t kPaper = 0x1234;
constexpr std::size_t kGuard = 4096;  // pixels before and after the surface

std::string Sjis(const std::u16string& text) {
  int bytes = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.c_str()),
                                  static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.c_str()),
                      static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
  return out;
}

// A screen-sized buffer in screen-memory order (W rows of H pixels), with guard zones.
class Surface {
 public:
  Surface() : memory_(W * H + 2 * kGuard, kPaper) {}
  std::uint16_t* pixels() { return memory_.data() + kGuard; }
  std::uint16_t At(int x, int y) const { return memory_[kGuard + (W - 1 - x) * H + y]; }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (memory_[i] != kPaper || memory_[memory_.size() - 1 - i] != kPaper) return false;
    }
    return true;
  }
  // The landscape bounding box of everything drawn: {left, top, right, bottom} exclusive.
  RECT Ink() const {
    RECT box{W, H, 0, 0};
    for (int x = 0; x < W; ++x)
      for (int y = 0; y < H; ++y)
        if (At(x, y) != kPaper) {
          box.left = std::min<LONG>(box.left, x);
          box.top = std::min<LONG>(box.top, y);
          box.right = std::max<LONG>(box.right, x + 1);
          box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    return box;
  }

 private:
  std::vector<std::uint16_t> memory_;
};

class SysFontTest : public testing::Test {
 protected:
  void SetUp() override {
    HostTestResetDevice(HostPanelKind::kPortrait480x640);
    SetScreenWidth(W);
    SetScreenHeight(H);
    font = std::make_unique<CSysFont>();
  }
  std::unique_ptr<CSysFont> font;
};

struct WidthCase {
  const char* what;
  std::string text;
  int inkRightAtMost;  // exclusive, from x 100
  int inkRightAtLeast;
};

TEST_F(SysFontTest, CellWidthsFollowTheCharacterKind) {
  const WidthCase cases[] = {
      {"menu path: six single-byte characters take 36 pixels", "[\xC4\xAF\xCC\xDF]", 36, 31},
      {"a double-byte character takes 12", Sjis(u"あ"), 12, 2},
      {"a single byte after a double-byte one starts at 12", Sjis(u"■") + "|", 18, 13},
      {"a space draws nothing", " ", 0, 0},
      {"a lone lead byte at the end is not drawn", Sjis(u"■") + "\x82", 12, 10},
  };
  for (const WidthCase& c : cases) {
    Surface surface;
    font->DrawText(surface.pixels(), c.text.c_str(), 100, 50, 0xFFFFFF, -1);
    RECT ink = surface.Ink();
    if (c.inkRightAtMost == 0) {
      EXPECT_EQ(ink.right, 0) << c.what;
      continue;
    }
    EXPECT_GE(ink.left, 100) << c.what;
    EXPECT_LE(ink.right, 100 + c.inkRightAtMost) << c.what;
    EXPECT_GE(ink.right, 100 + c.inkRightAtLeast) << c.what;
    EXPECT_GE(ink.top, 50) << c.what;
    EXPECT_LE(ink.bottom, 50 + 12) << c.what;
  }
}

TEST_F(SysFontTest, OnlyTheLowByteGivesTheGreyLevel) {
  const struct {
    std::uint32_t colour;
    std::uint16_t pixel;
  } cases[] = {{0x000000, 0x0000},
               {0x808080, 0x8410},
               {0xFFFFFF, 0xFFFF},
               {0x0000FF, 0xFFFF},
               {0xFFFF00, 0x0000}};
  for (const auto& c : cases) {
    Surface surface;
    font->DrawText(surface.pixels(), "\x81\xA1" /* ■ */, 10, 10, c.colour, -1);
    EXPECT_EQ(surface.At(15, 16), c.pixel) << std::hex << c.colour;
    EXPECT_EQ(surface.At(10 + 13, 16), kPaper);  // no background
  }
}

TEST_F(SysFontTest, HeightChangesOnlyForAPositiveNewValue) {
  EXPECT_EQ(font->GetHeight(), 12u);
  Surface small;
  font->DrawText(small.pixels(), "\x81\xA1", 0, 0, 0xFFFFFF, -1);
  const int smallInk = small.Ink().bottom - small.Ink().top;
  Surface surface;
  font->DrawText(surface.pixels(), "\x81\xA1", 0, 0, 0xFFFFFF, 16);
  EXPECT_EQ(font->GetHeight(), 16u);
  for (int keep : {-1, 0}) {
    Surface again;
    font->DrawText(again.pixels(), "\x81\xA1", 0, 0, 0xFFFFFF, keep);
    EXPECT_EQ(font->GetHeight(), 16u);
    RECT ink = again.Ink();
    EXPECT_GT(ink.bottom - ink.top, smallInk);
    EXPECT_LE(ink.bottom - ink.top, 16);
  }
  // Taller than the glyph bitmap: only its 32 rows can be drawn.
  Surface tall;
  font->DrawText(tall.pixels(), "\x81\xA1", 0, 0, 0xFFFFFF, 48);
  EXPECT_LE(tall.Ink().bottom, 32);
  EXPECT_TRUE(tall.GuardsIntact());
  // As tall as an int holds, near the right edge: the pen steps past the screen without
  // overflowing, and nothing lands outside the surface.
  Surface huge;
  font->DrawText(huge.pixels(), "\x81\xA1\x81\xA1" "a", 630, 0, 0xFFFFFF, INT_MAX);
  EXPECT_EQ(font->GetHeight(), static_cast<std::uint32_t>(INT_MAX));
  EXPECT_TRUE(huge.GuardsIntact());
  EXPECT_GE(huge.Ink().left, 630);
}

TEST_F(SysFontTest, EmptyTextDrawsNothing) {
  Surface surface;
  font->DrawText(surface.pixels(), "", 10, 10, 0xFFFFFF, -1);
  EXPECT_EQ(surface.Ink().right, 0);
}

TEST_F(SysFontTest, TextPastTheScreenEdgesIsClipped) {
  const struct {
    int x;
    int y;
  } spots[] = {{630, 100},   {-8, 100},      {300, 475},         {300, -6},
               {5000, 5000}, {-5000, -5000}, {INT_MAX - 8, 100}, {INT_MIN, INT_MIN}};
  for (const auto& s : spots) {
    Surface surface;
    font->DrawText(surface.pixels(), Sjis(u"■■■").c_str(), s.x, s.y, 0xFFFFFF, -1);
    EXPECT_TRUE(surface.GuardsIntact()) << s.x << "," << s.y;
    RECT ink = surface.Ink();
    if (ink.right > 0) {
      // Nothing wrapped to the other side of the screen.
      EXPECT_GE(ink.left, std::max(s.x, 0)) << s.x << "," << s.y;
      EXPECT_GE(ink.top, std::max(s.y, 0)) << s.x << "," << s.y;
    }
  }
}

TEST_F(SysFontTest, DrawsIntoScreenMemoryOnEveryPanel) {
  for (HostPanelKind panel : {HostPanelKind::kPortrait480x640, HostPanelKind::kLandscape640x480}) {
    HostTestResetDevice(panel);
    SetScreenWidth(W);
    SetScreenHeight(H);
    CSysFont screenFont;
    screenFont.DrawText(nullptr, "\x81\xA1", 200, 100, 0x808080, -1);
    screenFont.DrawText(nullptr, "\x81\xA1", 635, 470, 0xFFFFFF, -1);  // runs off two edges
    std::vector<std::uint16_t> pixels;
    int width = 0;
    int height = 0;
    HostTestReadScreen(&pixels, &width, &height);
    ASSERT_EQ(width, W);
    ASSERT_EQ(height, H);
    EXPECT_EQ(pixels[106 * W + 205], 0x8410);
    EXPECT_EQ(pixels[106 * W + 215], 0x0000);  // right of the 12-pixel cell: untouched
    EXPECT_EQ(pixels[476 * W + 637], 0xFFFF);
    EXPECT_EQ(pixels[476 * W + 2], 0x0000);  // not wrapped round
  }
}

}  // namespace
