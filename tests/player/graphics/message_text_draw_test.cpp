// Drawing the message text: a typed Japanese page with ruby and shadow in the back buffer (saved
// as a PNG for a person to look at), ink only inside the cells, the backlog's grey, clipping, and
// text drawn into images.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/ce/device/font_face.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/blitters.h"
#include "player/graphics/image.h"
#include "player/graphics/message_text.h"
#include "tests/player/graphics/message_text_support.h"

namespace {

constexpr std::uint16_t kBackground = 0x2945;  // a dark blue-grey, neither black nor white

std::uint16_t From565(std::uint32_t colourRef) {
  return static_cast<std::uint16_t>(((colourRef & 0xF8) << 8) | (((colourRef >> 8) & 0xFC) << 3) |
                                    ((colourRef >> 16) & 0xFF) >> 3);
}

bool WritePng(const std::string& path, const std::uint16_t* pixels, int width, int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint16_t p = pixels[y * width + x];
      row[x * 3] = static_cast<png_byte>(((p >> 11) & 31) * 255 / 31);
      row[x * 3 + 1] = static_cast<png_byte>(((p >> 5) & 63) * 255 / 63);
      row[x * 3 + 2] = static_cast<png_byte>((p & 31) * 255 / 31);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

class MessageDrawTest : public MessageTextTest {
 protected:
  void SetUp() override {
    MessageTextTest::SetUp();
    backBuffer = std::make_unique<CBackBuffer>();
    ASSERT_NE(backBuffer->GetBits(), nullptr);
    Fill(kBackground);
  }
  void TearDown() override {
    backBuffer.reset();
    MessageTextTest::TearDown();
  }
  void Fill(std::uint16_t colour) {
    std::fill(backBuffer->GetBits(), backBuffer->GetBits() + 640 * 480, colour);
  }
  std::uint16_t At(int x, int y) const { return backBuffer->GetBits()[y * 640 + x]; }

  // The name line and a message page, laid out as the game does.
  void LayOutPage(const std::u16string& name, const std::u16string& message) {
    nameText_ = Sjis(name);
    std::string nameBytes = nameText_;
    text->SetOrigin(128 - static_cast<int>(nameBytes.size()) / 2 * 14, 12);
    text->textColour = 0x00F0FFD0;
    LayOutInstantly(nameText_);
    text->SetOrigin(38, 76);
    text->textColour = 0x00FFFFFF;
    messageText_ = Sjis(message);
    page_ = messageText_;
    text->instant = 1;
    text->SetText(page_.c_str());
    ASSERT_EQ(text->Layout(&settings, &input, &dirty, 100, 0), 1);
    text->instant = 0;
  }

  // Every pixel that differs from the background lies in some cell's square or its shadow, and
  // every cell got ink.
  void ExpectInkOnlyInCells(bool shadow) {
    std::vector<bool> inside(640 * 480, false);
    for (std::uint32_t i = 0; i < text->cellCount; ++i) {
      const GlyphCell& c = text->cells[i];
      int reach = static_cast<int>(c.sizePx) + (shadow ? 1 : 0);
      for (int y = std::max<int>(c.top, 0); y < std::min(c.top + reach, 480); ++y)
        for (int x = std::max<int>(c.left, 0); x < std::min(c.left + reach, 640); ++x)
          inside[y * 640 + x] = true;
    }
    int stray = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (At(x, y) != kBackground && !inside[y * 640 + x]) ++stray;
    EXPECT_EQ(stray, 0);
    for (std::uint32_t i = 0; i < text->cellCount; ++i) {
      const GlyphCell& c = text->cells[i];
      int ink = 0;
      for (int y = c.top; y < c.top + static_cast<int>(c.sizePx); ++y)
        for (int x = c.left; x < c.left + static_cast<int>(c.sizePx); ++x)
          ink += At(x, y) != kBackground;
      EXPECT_GT(ink, 0) << "cell " << i << " has no ink";
    }
  }

  std::unique_ptr<CBackBuffer> backBuffer;
  std::string nameText_;
  std::string messageText_;
};

// The page is typed as the message window does it: one layout step and one render a frame,
// every 16 ms on the virtual clock, at speed 2 (20 ms a character).
TEST_F(MessageDrawTest, TypedPageWithRubyAndShadowHasInkOnlyInItsCells) {
  text->Show(1);
  nameText_ = Sjis(u"アリス");
  text->SetOrigin(128 - static_cast<int>(nameText_.size()) / 2 * 14, 12);
  text->textColour = 0x00F0FFD0;
  text->instant = 1;
  text->SetText(nameText_.c_str());
  ASSERT_EQ(text->Layout(&settings, &input, &dirty, 100, 0), 1);
  text->instant = 0;
  text->SetOrigin(38, 76);
  text->textColour = 0x00FFFFFF;
  messageText_ = Sjis(u"「｛ほし／星｝の｛・／光｝が、/静かに降る夜だった。」");
  settings.MESSAGE_SPEED = 2;
  text->SetText(messageText_.c_str());
  int frames = 0;
  std::vector<std::uint32_t> typed;
  for (int done = 0; !done && frames < 100; ++frames) {
    HostClockAdvance(16);
    done = text->Layout(&settings, &input, &dirty, 100, 0);
    text->MarkDirtyCells(&dirty);
    text->Draw(backBuffer.get(), 2, 1);
    dirty.Clear();
    typed.push_back(text->cellCount);
  }
  // 3 name cells, 17 message characters and 3 ruby cells; 17 characters at 20 ms take 340 ms,
  // which the 22nd frame reaches.
  EXPECT_EQ(text->cellCount, 3u + 17u + 3u);
  EXPECT_EQ(frames, 22);
  EXPECT_TRUE(std::is_sorted(typed.begin(), typed.end()));
  ExpectInkOnlyInCells(true);
  // Shadow: pure black appears, offset one pixel down and right of the glyphs.
  int black = 0;
  int colour = 0;
  for (int i = 0; i < 640 * 480; ++i) {
    black += backBuffer->GetBits()[i] == 0x0000;
    colour += backBuffer->GetBits()[i] == 0xFFFF;
  }
  EXPECT_GT(black, 100);
  EXPECT_GT(colour, 100);
  // Drawn cells are done until something marks them again.
  for (std::uint32_t i = 0; i < text->cellCount; ++i) EXPECT_EQ(text->cells[i].drawState, 0);

  std::filesystem::path folder = std::filesystem::path(KESTREL_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(folder);
  std::string path = (folder / "message_page.png").string();
  ASSERT_TRUE(WritePng(path, backBuffer->GetBits(), 640, 480));
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
}

// Redrawing a typed page, as every frame that dirties the window does, renders glyphs that are
// already cached: no rasterising after the first drawing, whatever mix of sizes the page has.
TEST_F(MessageDrawTest, RedrawingAPageRasterisesNothing) {
  LayOutPage(u"アリス", u"｛ほし／星｝の光が、/静かに降る夜だった。");
  text->Show(1);
  text->Draw(backBuffer.get(), 2, 1);
  std::uint64_t first = HostFontRasterisedTotal();
  for (int frame = 0; frame < 5; ++frame) {
    text->SetAllDirty(1);
    text->Draw(backBuffer.get(), 2, 1);
  }
  EXPECT_EQ(HostFontRasterisedTotal(), first);
}

TEST_F(MessageDrawTest, NoShadowAndEverySmoothingLevelStayInsideTheCells) {
  for (int level : {-3, 0, 1, 2, 3, 9}) {
    Fill(kBackground);
    text->Clear();
    dirty.Clear();
    LayOutPage(u"", u"｛かんじ／漢字｝とかな、ABC。");
    text->Show(1);
    text->Draw(backBuffer.get(), level, 0);
    SCOPED_TRACE(level);
    ExpectInkOnlyInCells(false);
    int black = 0;
    for (int i = 0; i < 640 * 480; ++i) black += backBuffer->GetBits()[i] == 0x0000;
    EXPECT_EQ(black, 0);
  }
}

TEST_F(MessageDrawTest, SmoothingBlendsTheGlyphEdges) {
  LayOutPage(u"", u"永");
  text->Show(1);
  text->Draw(backBuffer.get(), 0, 0);
  std::vector<std::uint16_t> sharp(backBuffer->GetBits(), backBuffer->GetBits() + 640 * 480);
  Fill(kBackground);
  text->SetAllDirty(1);
  text->Draw(backBuffer.get(), 3, 0);
  auto mixed = [](const std::uint16_t* p) {
    int n = 0;
    for (int i = 0; i < 640 * 480; ++i) n += p[i] != kBackground && p[i] != 0xFFFF;
    return n;
  };
  EXPECT_EQ(mixed(sharp.data()), 0);  // level 0: coverage is all or nothing
  EXPECT_GT(mixed(backBuffer->GetBits()), 20);
}

TEST_F(MessageDrawTest, BacklogPageIsGreyExceptTheNameLine) {
  LayOutPage(u"アリス", u"昔々あるところに。");
  text->backlog.Append("voice", text->cells, CMessageText::kPageBytes, text->cellCount);
  text->Clear();
  text->backlogView = 1;
  text->backlogIndex = 0;
  text->Show(1);
  // Backlog pages come back with their cells done; the renderer draws what is marked.
  RECT everything{0, 0, 640, 480};
  dirty.Clear();
  dirty.AddRect(&everything, 1);
  text->MarkDirtyCells(&dirty);
  text->Draw(backBuffer.get(), 0, 0);
  const std::uint16_t nameColour = From565(0x00F0FFD0);
  const std::uint16_t grey = From565(CMessageText::kBacklogGrey);
  int nameInk = 0;
  int greyInk = 0;
  int white = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      std::uint16_t p = At(x, y);
      if (y < 340) nameInk += p == nameColour;
      if (y >= 340) greyInk += p == grey;
      white += p == 0xFFFF;
    }
  }
  EXPECT_GT(nameInk, 20);
  EXPECT_GT(greyInk, 50);
  EXPECT_EQ(white, 0);
  // The stored page is marked done, and a page that is not there draws nothing.
  std::uint32_t extra = 0;
  std::uint8_t* stored = text->backlog.GetData(0, &extra);
  ASSERT_NE(stored, nullptr);
  GlyphCell first;
  std::memcpy(&first, stored, sizeof first);
  EXPECT_EQ(first.drawState, 0);
  Fill(kBackground);
  text->backlogIndex = 5;
  text->Draw(backBuffer.get(), 0, 0);
  EXPECT_EQ(At(100, 320), kBackground);
}

TEST_F(MessageDrawTest, CellsAreClippedToTheBackBuffer) {
  struct Spot {
    int left;
    int top;
  };
  const Spot spots[] = {{630, 100}, {-10, 200}, {300, 470}, {300, -12}, {-30000, 5}, {32000, 5}};
  std::uint32_t n = 0;
  for (const Spot& s : spots) {
    GlyphCell& c = text->cells[n++];
    c = GlyphCell{1,
                  1,
                  static_cast<std::uint16_t>(0x9F88 /* 鬱-like full block test */),
                  22,
                  0x00FFFFFF,
                  static_cast<std::int16_t>(s.left),
                  static_cast<std::int16_t>(s.top),
                  static_cast<std::int16_t>(s.left + 23),
                  static_cast<std::int16_t>(s.top + 23)};
    // "■" keeps the whole square inked.
    c.code = static_cast<std::uint16_t>(0x81 | (0xA1 << 8));
  }
  text->cellCount = n;
  text->shown = 1;
  text->Draw(backBuffer.get(), 1, 1);
  // The cell at x 630 must not spill into the start of its rows.
  for (int y = 100; y < 124; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(At(x, y), kBackground) << x << "," << y;
  // The partly visible cells show their visible part.
  EXPECT_NE(At(635, 110), kBackground);
  EXPECT_NE(At(5, 210), kBackground);
  EXPECT_NE(At(310, 475), kBackground);
  EXPECT_NE(At(310, 5), kBackground);
}

TEST_F(MessageDrawTest, SizesBeyondTheGlyphBitmapAreBounded) {
  text->SetFontSize(400);  // 320 pixels: more than the 256-pixel glyph bitmap
  text->SetOrigin(0, 0);
  LayOutInstantly(Sjis(u"■"));
  text->Show(1);
  text->Draw(backBuffer.get(), 3, 1);
  const GlyphCell& c = text->cells[0];
  int ink = 0;
  for (int y = std::max<int>(c.top, 0); y < 480; ++y)
    for (int x = std::max<int>(c.left, 0); x < 640; ++x) ink += At(x, y) != kBackground;
  EXPECT_GT(ink, 1000);
}

// Script text is outside data: pages of random bytes, rich in ruby braces, splits, emphasis dots,
// breaks and lone lead bytes, are laid out to their terminator and drawn without leaving the
// cell table or the back buffer.
TEST_F(MessageDrawTest, RandomPagesLayOutAndDrawWithinBounds) {
  const std::string pieces[] = {Sjis(u"｛"), Sjis(u"／"), Sjis(u"｝"), Sjis(u"・"),
                                Sjis(u"あ"), Sjis(u"、"), "/",         " ",
                                "\x82",      "\xE0",      "a"};
  std::mt19937 random(20261217);
  text->Show(1);
  for (int round = 0; round < 60; ++round) {
    std::string page;
    const int length = static_cast<int>(random() % 300);
    for (int i = 0; i < length; ++i) {
      if (random() % 4 == 0) {
        page += static_cast<char>(1 + random() % 255);
      } else {
        page += pieces[random() % std::size(pieces)];
      }
    }
    SCOPED_TRACE(round);
    text->Clear();
    dirty.Clear();
    text->SetOrigin(38, 76);
    LayOutInstantly(page);
    EXPECT_EQ(text->readPos, page.size());
    ASSERT_LE(text->cellCount, static_cast<std::uint32_t>(CMessageText::kMaxCells));
    for (std::uint32_t i = 0; i < text->cellCount; ++i) EXPECT_EQ(text->cells[i].used, 1u);
    text->SetAllDirty(1);
    text->Draw(backBuffer.get(), static_cast<int>(random() % 4), static_cast<int>(random() % 2));
  }
}

class ImageTextTest : public MessageDrawTest {
 protected:
  // Alpha of the image at (x, y).
  int AlphaAt(const CImage& image, int x, int y) { return image.alpha[y * image.width + x]; }
};

TEST_F(ImageTextTest, TextGoesIntoTheImageWithAlphaInsideItsCells) {
  CImage image;
  ASSERT_EQ(image.CreateBlank(200, 40, 0, 3), 1u);
  std::string caption = Sjis(u"はい");
  text->DrawTextToImage(backBuffer.get(), &image, caption.c_str(), 28, 0, 0, 0xFFFFFF, 0, 0, 1, 1);
  int ink = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (!AlphaAt(image, x, y)) continue;
      ++ink;
      EXPECT_LT(x, 2 * 22 + 1);
      EXPECT_LT(y, 22 + 1);
    }
  }
  EXPECT_GT(ink, 50);
  bool white = false;
  for (int i = 0; i < 200 * 40; ++i) white = white || image.pixels[i] == 0xFFFF;
  EXPECT_TRUE(white);
}

TEST_F(ImageTextTest, SingleByteCharactersAdvanceHalfACellAndSpacingAdds) {
  CImage image;
  ASSERT_EQ(image.CreateBlank(300, 30, 0, 3), 1u);
  // "||" at size 28 (22 px): the second bar starts 11 pixels after the first, plus the spacing.
  text->DrawTextToImage(backBuffer.get(), &image, "||", 28, 10, 0, 0xFFFFFF, 0, 0, 1, 0);
  std::vector<int> columns;
  for (int x = 0; x < 300; ++x) {
    bool any = false;
    for (int y = 0; y < 30; ++y) any = any || AlphaAt(image, x, y);
    if (any && (columns.empty() || columns.back() != x - 1)) columns.push_back(x);
    if (any && !columns.empty() && columns.back() == x - 1) columns.back() = x;
  }
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[1] - columns[0], 11 + 8);  // 10 units of spacing are 8 pixels
}

TEST_F(ImageTextTest, TextIsClippedToTheImage) {
  CImage image;
  ASSERT_EQ(image.CreateBlank(30, 30, 0, 3), 1u);
  std::string caption = Sjis(u"■■■");
  // From x 20 units (16 pixels): only the first glyph's left part fits.
  text->DrawTextToImage(backBuffer.get(), &image, caption.c_str(), 28, 0, 0, 0xFFFFFF, 20, 20, 2,
                        1);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 15; ++x) EXPECT_EQ(AlphaAt(image, x, y), 0) << x << "," << y;
  EXPECT_GT(AlphaAt(image, 25, 25), 0);
  // An image without an alpha plane is left alone.
  CImage plain;
  ASSERT_EQ(plain.CreateBlank(30, 30, 0x12, 2), 1u);
  text->DrawTextToImage(backBuffer.get(), &plain, caption.c_str(), 28, 0, 0, 0xFFFFFF, 0, 0, 1, 1);
  for (int i = 0; i < 30 * 30; ++i) ASSERT_EQ(plain.pixels[i], 0x1212);
}

// Positions and spacing from a script at the ends of the int range: glyphs that cannot reach the
// image are stepped over, and the pen does not overflow.
TEST_F(ImageTextTest, FarPositionsAndHugeSpacingDrawOnlyWhatReachesTheImage) {
  struct Far {
    int x;
    int y;
    int spacing;
    int inkRightFrom;  // the ink's right edge lies in [from, to]; 0, 0: no ink
    int inkRightTo;
  };
  const Far cases[] = {
      {0, 0, INT_MAX, 1, 23},  // only the first glyph lands
      {0, 0, INT_MIN, 1, 23},
      {INT_MAX, 0, 0, 0, 0},
      {0, INT_MAX, 0, 0, 0},
      {0, INT_MIN, 0, 0, 0},
      // As far left as the spacing is wide: the second glyph lands one cell in.
      {INT_MIN, 0, INT_MAX, 24, 46},
  };
  const std::string caption = Sjis(u"■■■■");
  for (const Far& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " spacing " << c.spacing);
    CImage image;
    ASSERT_EQ(image.CreateBlank(200, 40, 0, 3), 1u);
    text->DrawTextToImage(backBuffer.get(), &image, caption.c_str(), 28, c.spacing, 0, 0xFFFFFF,
                          c.x, c.y, 1, 1);
    int right = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 200; ++x)
        if (AlphaAt(image, x, y)) right = std::max(right, x + 1);
    EXPECT_GE(right, c.inkRightFrom);
    EXPECT_LE(right, c.inkRightTo);
  }
}

TEST_F(ImageTextTest, FixedFaceTextLeavesTheMessageFontAlone) {
  CImage image;
  ASSERT_EQ(image.CreateBlank(200, 40, 0, 3), 1u);
  int height = MsgFontHeight();
  std::string caption = Sjis(u"[プロローグ]");
  text->DrawTextToImageFixed(backBuffer.get(), &image, caption.c_str(), 18, 0, 0, 0xFFFFFF, 0, 0, 0,
                             1, 2);
  int ink = 0;
  for (int i = 0; i < 200 * 40; ++i) ink += image.alpha[i] != 0;
  EXPECT_GT(ink, 50);
  EXPECT_EQ(MsgFontHeight(), height);
}

}  // namespace
