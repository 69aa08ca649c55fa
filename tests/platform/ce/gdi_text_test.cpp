// Text output through the GDI stand-in, checked against FreeType's own rendering of the face the
// device's Japanese font stands for.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ce/coredll_gdi.h"
#include "platform/ce/device/device_context.h"
#include "platform/ce/device/font_face.h"
#include "platform/kernel/path_mapping.h"
#include "tests/platform/ce/gdi_test_support.h"

namespace {

// The face the package fonts-ipafont-gothic installs.
constexpr const char* kGothicFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const std::u16string kMsGothic = u"ＭＳ ゴシック";

// FreeType's one-bit rendering of a character placed as GDI places it: the cell's top at y 0,
// the baseline at the face's Windows ascent scaled to the cell.
class Reference {
 public:
  explicit Reference(const char* file = kGothicFile) {
    EXPECT_EQ(FT_Init_FreeType(&library_), 0);
    EXPECT_EQ(FT_New_Face(library_, file, 0, &face_), 0);
  }
  ~Reference() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }

  // height > 0: cell height; height < 0: em size.
  std::string Render(char32_t c, int height, int width, int rows) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    long a = os2->usWinAscent;
    long d = os2->usWinDescent;
    long upem = face_->units_per_EM;
    int ppem;
    int ascent;
    if (height > 0) {
      ppem = static_cast<int>((2 * height * upem + (a + d)) / (2 * (a + d)));
      ascent = static_cast<int>((2 * height * a + (a + d)) / (2 * (a + d)));
    } else {
      ppem = -height;
      ascent = static_cast<int>((2 * ppem * a + upem) / (2 * upem));
    }
    return RenderPlaced(c, ppem, ascent, width, rows);
  }

  // The face's Windows ascent and descent, and its em, in font units.
  void Extent(long* ascent, long* descent, long* upem) const {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    *ascent = os2->usWinAscent;
    *descent = os2->usWinDescent;
    *upem = face_->units_per_EM;
  }

  // The character at ppem pixels to the em, its baseline `baseline` rows below the top.
  std::string RenderPlaced(char32_t c, int ppem, int baseline, int width, int rows) {
    const int ascent = baseline;
    FT_Set_Pixel_Sizes(face_, 0, ppem);
    EXPECT_EQ(FT_Load_Char(face_, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
    const FT_Bitmap& bm = face_->glyph->bitmap;
    std::string picture(static_cast<std::size_t>(width + 1) * rows, '.');
    for (int y = 0; y < rows; ++y)
      picture[static_cast<std::size_t>(y) * (width + 1) + width] = '\n';
    for (unsigned y = 0; y < bm.rows; ++y) {
      for (unsigned x = 0; x < bm.width; ++x) {
        if (!((bm.buffer[y * bm.pitch + x / 8] >> (7 - x % 8)) & 1)) continue;
        int px = face_->glyph->bitmap_left + static_cast<int>(x);
        int py = ascent - face_->glyph->bitmap_top + static_cast<int>(y);
        if (px >= 0 && px < width && py >= 0 && py < rows) {
          picture[static_cast<std::size_t>(py) * (width + 1) + px] = '#';
        }
      }
    }
    return picture;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

struct GlyphCase {
  char16_t character;
  int height;
};

// Printed (and named in CTest) by code point and height: the case's raw bytes include padding
// that differs from build to build.
void PrintTo(const GlyphCase& c, std::ostream* out) {
  *out << "U+" << std::hex << static_cast<int>(c.character) << std::dec << " height " << c.height;
}

class GlyphAgreement : public testing::TestWithParam<GlyphCase> {};

TEST_P(GlyphAgreement, MatchesFreeTypeRendering) {
  const GlyphCase& c = GetParam();
  Reference reference;
  MonoCanvas canvas(96, 96);
  HFONT font = MakeFont(kMsGothic, c.height);
  ASSERT_NE(font, nullptr);
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  canvas.Draw(std::u16string(1, c.character));
  EXPECT_EQ(canvas.Picture(), reference.Render(c.character, c.height, 96, 96))
      << "character U+" << std::hex << static_cast<int>(c.character) << " height " << std::dec
      << c.height;
  EXPECT_GT(canvas.InkCount(), 0);
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
}

INSTANTIATE_TEST_SUITE_P(Gothic, GlyphAgreement,
                         testing::Values(GlyphCase{u'あ', 12}, GlyphCase{u'漢', 24},
                                         GlyphCase{u'g', 24}, GlyphCase{u'A', 12},
                                         GlyphCase{u'ル', 64}, GlyphCase{u'。', 28},
                                         GlyphCase{u'字', -20}, GlyphCase{u'W', -48}));

// A positive height is the whole cell: an opaque background fills exactly that many rows.
TEST(GdiText, PositiveHeightIsTheCellHeight) {
  for (int height : {12, 16, 22, 28, 45}) {
    MonoCanvas canvas(80, 80);
    HFONT font = MakeFont(kMsGothic, height);
    HGDIOBJ old = SelectObject(canvas.dc(), font);
    // Background white, text black: the box is the opaque cell.
    SetBkColor(canvas.dc(), RGB(255, 255, 255));
    SetTextColor(canvas.dc(), RGB(0, 0, 0));
    SetBkMode(canvas.dc(), OPAQUE);
    std::u16string text = u"あ";
    ExtTextOutW(canvas.dc(), 3, 5, 0, nullptr, reinterpret_cast<LPCWSTR>(text.c_str()), 1, nullptr);
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < canvas.height(); ++y) {
      bool any = false;
      for (int x = 0; x < canvas.width(); ++x) any = any || canvas.Ink(x, y);
      if (any && top < 0) top = y;
      if (any) bottom = y;
    }
    EXPECT_EQ(top, 5) << "height " << height;
    EXPECT_EQ(bottom - top + 1, height) << "height " << height;
    SelectObject(canvas.dc(), old);
    DeleteObject(font);
  }
}

// The widest run of ink in any row.
int WidestRun(const MonoCanvas& canvas) {
  int widest = 0;
  for (int y = 0; y < canvas.height(); ++y) {
    int run = 0;
    for (int x = 0; x < canvas.width(); ++x) {
      run = canvas.Ink(x, y) ? run + 1 : 0;
      widest = std::max(widest, run);
    }
  }
  return widest;
}

// The narrowest vertical stroke: the shortest run of ink among the rows of a glyph made of one
// upright stroke.
int StrokeWidth(const MonoCanvas& canvas) {
  int narrowest = 1 << 30;
  for (int y = 0; y < canvas.height(); ++y) {
    int run = 0;
    for (int x = 0; x <= canvas.width(); ++x) {
      bool ink = x < canvas.width() && canvas.Ink(x, y);
      if (ink) {
        ++run;
      } else if (run > 0) {
        narrowest = std::min(narrowest, run);
        run = 0;
      }
    }
  }
  return narrowest;
}

TEST(GdiText, HeavyWeightWidensStrokes) {
  for (int height : {12, 24, 56}) {
    MonoCanvas regular(96, 96);
    MonoCanvas heavy(96, 96);
    HFONT regularFont = MakeFont(kMsGothic, height, FW_NORMAL);
    HFONT heavyFont = MakeFont(kMsGothic, height, FW_HEAVY);
    HGDIOBJ a = SelectObject(regular.dc(), regularFont);
    HGDIOBJ b = SelectObject(heavy.dc(), heavyFont);
    regular.Draw(u"｜");
    heavy.Draw(u"｜");
    EXPECT_GT(StrokeWidth(heavy), StrokeWidth(regular)) << "height " << height;
    regular.Draw(u"国", 0, 40);
    heavy.Draw(u"国", 0, 40);
    EXPECT_GT(heavy.InkCount(), regular.InkCount()) << "height " << height;
    EXPECT_GE(WidestRun(heavy), WidestRun(regular));
    SelectObject(regular.dc(), a);
    SelectObject(heavy.dc(), b);
    DeleteObject(regularFont);
    DeleteObject(heavyFont);
  }
}

TEST(GdiText, UnknownFaceFallsBackToTheJapaneseFace) {
  MonoCanvas named(64, 64);
  MonoCanvas unknown(64, 64);
  HFONT gothic = MakeFont(kMsGothic, 24);
  HFONT missing = MakeFont(u"No Such Face At All", 24);
  ASSERT_NE(missing, nullptr);
  HGDIOBJ a = SelectObject(named.dc(), gothic);
  HGDIOBJ b = SelectObject(unknown.dc(), missing);
  named.Draw(u"日本");
  unknown.Draw(u"日本");
  EXPECT_GT(unknown.InkCount(), 0);
  EXPECT_EQ(unknown.Picture(), named.Picture());
  SelectObject(named.dc(), a);
  SelectObject(unknown.dc(), b);
  DeleteObject(gothic);
  DeleteObject(missing);
}

// The box a character fills with an opaque background (its advance by the cell height) and the
// ink of the same character drawn without one, each in a canvas with room all round, so that ink
// outside the cell shows.
struct DrawnCell {
  int left = -1, top = -1, right = -1, bottom = -1;  // the opaque box, inclusive
  MonoCanvas* ink;
};

DrawnCell DrawWithCell(MonoCanvas* boxCanvas, MonoCanvas* inkCanvas, HFONT font, char16_t c,
                       int at) {
  const std::u16string text(1, c);
  HGDIOBJ a = SelectObject(boxCanvas->dc(), font);
  SetBkColor(boxCanvas->dc(), RGB(255, 255, 255));
  SetTextColor(boxCanvas->dc(), RGB(0, 0, 0));
  SetBkMode(boxCanvas->dc(), OPAQUE);
  ExtTextOutW(boxCanvas->dc(), at, at, 0, nullptr, reinterpret_cast<LPCWSTR>(text.c_str()), 1,
              nullptr);
  DrawnCell cell;
  cell.ink = inkCanvas;
  for (int y = 0; y < boxCanvas->height(); ++y) {
    for (int x = 0; x < boxCanvas->width(); ++x) {
      if (!boxCanvas->Ink(x, y)) continue;
      if (cell.top < 0) cell.top = y;
      cell.bottom = y;
      cell.left = cell.left < 0 ? x : std::min(cell.left, x);
      cell.right = std::max(cell.right, x);
    }
  }
  SelectObject(boxCanvas->dc(), a);
  HGDIOBJ b = SelectObject(inkCanvas->dc(), font);
  inkCanvas->Draw(text, at, at);
  SelectObject(inkCanvas->dc(), b);
  return cell;
}

// The outline families installed on this machine (the first name of each), from fc-list.
std::vector<std::string> InstalledFamilies() {
  std::vector<std::string> families;
  FILE* pipe = popen("fc-list ':outline=true' family 2>/dev/null | sort -u", "r");
  if (!pipe) return families;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    std::string name(line);
    name = name.substr(0, name.find_first_of(",\n"));
    if (!name.empty() && std::find(families.begin(), families.end(), name) == families.end()) {
      families.push_back(name);
    }
  }
  pclose(pipe);
  return families;
}

// Every installed face at the message text's sizes, drawing characters with voiced marks and tall
// strokes: whether the face has them or borrows them from the Japanese face, each lies whole
// inside its cell (a Latin or mathematical face's cell is shaped for other scripts).
TEST(GdiText, EveryInstalledFaceDrawsJapaneseWholeInsideTheCell) {
  const std::vector<std::string> families = InstalledFamilies();
  ASSERT_FALSE(families.empty());
  constexpr int kMargin = 40;
  for (const std::string& family : families) {
    for (int height : {8, 10, 11, 12, 14, 16, 20, 22, 24, 26, 32}) {
      HFONT font = MakeFont(std::u16string(HostUtf8ToUtf16(family)), height, FW_HEAVY);
      ASSERT_NE(font, nullptr);
      for (char16_t c : {u'ご', u'了', u'荷', u'ぱ'}) {
        SCOPED_TRACE(family + " height " + std::to_string(height) + " U+" +
                     std::to_string(static_cast<int>(c)));
        MonoCanvas box(2 * kMargin + 2 * height, 2 * kMargin + 2 * height);
        MonoCanvas ink(2 * kMargin + 2 * height, 2 * kMargin + 2 * height);
        const DrawnCell cell = DrawWithCell(&box, &ink, font, c, kMargin);
        ASSERT_EQ(cell.top, kMargin);
        ASSERT_EQ(cell.bottom - cell.top + 1, height);
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < ink.height(); ++y) {
          for (int x = 0; x < ink.width(); ++x) {
            if (!ink.Ink(x, y)) continue;
            const bool in = x >= cell.left && x <= cell.right && y >= cell.top && y <= cell.bottom;
            ++(in ? inside : outside);
          }
        }
        EXPECT_EQ(outside, 0);
        EXPECT_GT(inside, height / 2);
      }
      DeleteObject(font);
    }
  }
}

// A character a Latin face lacks is the Japanese face's glyph, sized so that the Japanese face's
// ascent and descent fit the Latin cell's, on the Latin baseline: the same picture FreeType draws
// of the Japanese face at that size.
TEST(GdiText, CharactersALatinFaceLacksComeWholeFromTheJapaneseFaceOnItsBaseline) {
  LOGFONTW japanese{};
  japanese.lfHeight = 24;
  japanese.lfCharSet = SHIFTJIS_CHARSET;
  HostFontSource fallback;
  ASSERT_TRUE(HostResolveFont(japanese, &fallback));
  Reference reference(fallback.file.c_str());
  long ja = 0;
  long jd = 0;
  long jUpem = 0;
  reference.Extent(&ja, &jd, &jUpem);
  const struct {
    const char* file;
    const char16_t* face;
  } latinFaces[] = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", u"DejaVu Sans"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf", u"DejaVu Math TeX Gyre"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", u"DejaVu Serif"},
  };
  for (const auto& latin : latinFaces) {
    Reference latinReference(latin.file);
    long la = 0;
    long ld = 0;
    long lUpem = 0;
    latinReference.Extent(&la, &ld, &lUpem);
    for (int height : {16, 24, 30}) {
      const int baseline = static_cast<int>((2 * height * la + (la + ld)) / (2 * (la + ld)));
      const int ppem = static_cast<int>(std::min(
          {height * jUpem / (ja + jd), baseline * jUpem / ja, (height - baseline) * jUpem / jd}));
      HFONT font = MakeFont(latin.face, height, FW_NORMAL, ANSI_CHARSET);
      ASSERT_NE(font, nullptr);
      for (char16_t c : {u'ご', u'あ', u'荷'}) {
        SCOPED_TRACE(HostUtf16ToUtf8(latin.face) + " height " + std::to_string(height));
        MonoCanvas canvas(64, 64);
        HGDIOBJ old = SelectObject(canvas.dc(), font);
        canvas.Draw(std::u16string(1, c));
        EXPECT_EQ(canvas.Picture(), reference.RenderPlaced(c, ppem, baseline, 64, 64));
        EXPECT_GT(canvas.InkCount(), 0);
        SelectObject(canvas.dc(), old);
      }
      DeleteObject(font);
    }
  }
}

// Typing a page draws each character many times; only the first drawing may rasterise, even
// when the font object is made again at the same size.
TEST(GdiText, GlyphsAreRasterisedOncePerSize) {
  MonoCanvas canvas(256, 64);
  const std::u16string page = u"吾輩は猫である。名前はまだ無い。";
  HFONT font = MakeFont(kMsGothic, 26);
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  canvas.Draw(page);
  std::uint64_t after = HostFontRasterisedTotal();
  for (int frame = 0; frame < 5; ++frame) {
    SelectObject(canvas.dc(), old);
    DeleteObject(font);
    font = MakeFont(kMsGothic, 26);
    SelectObject(canvas.dc(), font);
    canvas.Draw(page);
  }
  EXPECT_EQ(HostFontRasterisedTotal(), after);
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
}

TEST(GdiText, OpaqueAndTransparentBackgrounds) {
  MonoCanvas canvas(64, 32);
  HFONT font = MakeFont(kMsGothic, 16);
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  std::memset(canvas.bits(), 0xFF, static_cast<std::size_t>(canvas.stride()) * canvas.height());
  // Black text without background over white: white outside the glyph remains.
  SetTextColor(canvas.dc(), RGB(0, 0, 0));
  SetBkMode(canvas.dc(), TRANSPARENT);
  std::u16string text = u"|";
  ExtTextOutW(canvas.dc(), 0, 0, 0, nullptr, reinterpret_cast<LPCWSTR>(text.c_str()), 1, nullptr);
  int white = canvas.InkCount();
  EXPECT_LT(white, 64 * 32);
  EXPECT_GT(white, 64 * 32 - 40);
  // Opaque black background: the whole cell (advance x height) turns black.
  SetBkColor(canvas.dc(), RGB(0, 0, 0));
  SetBkMode(canvas.dc(), OPAQUE);
  ExtTextOutW(canvas.dc(), 0, 0, 0, nullptr, reinterpret_cast<LPCWSTR>(text.c_str()), 1, nullptr);
  EXPECT_EQ(canvas.InkCount(), 64 * 32 - 8 * 16);  // half-width cell of a 16-pixel font
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
}

TEST(GdiText, DrawingIsClippedToTheBitmapAndTheRectangle) {
  MonoCanvas canvas(32, 32);
  HFONT font = MakeFont(kMsGothic, 40);
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  // Far outside, partly outside on every side: nothing breaks, nothing lands outside.
  for (int x : {INT_MIN, -1000, -20, 10, 25, 5000, INT_MAX - 5}) {
    for (int y : {INT_MIN, -1000, -20, 10, 25, 5000, INT_MAX - 5}) canvas.Draw(u"■■", x, y, OPAQUE);
  }
  std::memset(canvas.bits(), 0, static_cast<std::size_t>(canvas.stride()) * canvas.height());
  RECT clip{4, 4, 12, 12};
  std::u16string text = u"■";
  SetTextColor(canvas.dc(), RGB(255, 255, 255));
  SetBkMode(canvas.dc(), TRANSPARENT);
  ExtTextOutW(canvas.dc(), 0, 0, ETO_CLIPPED, &clip, reinterpret_cast<LPCWSTR>(text.c_str()), 1,
              nullptr);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (canvas.Ink(x, y)) {
        EXPECT_TRUE(x >= 4 && x < 12 && y >= 4 && y < 12) << x << "," << y;
      }
    }
  }
  EXPECT_GT(canvas.InkCount(), 0);
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
}

TEST(GdiText, ScreenAndWindowContextsAcceptTextAndDrawNothing) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  std::u16string text = u"abc";
  EXPECT_TRUE(
      ExtTextOutW(screen, 0, 0, 0, nullptr, reinterpret_cast<LPCWSTR>(text.c_str()), 3, nullptr));
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(FillRect(screen, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0);  // already released
}

}  // namespace
