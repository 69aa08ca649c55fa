/*
 * Finds a font file through fontconfig, opens it with FreeType and blends text onto a canvas.
 * Measure and Draw walk the text with the same decoder and the same whole-pixel advances, which is
 * what lets DrawCentred place a line from its measured width. Without a face, Measure returns 0
 * and Draw does nothing. The face's pixel size is shared state, so both methods set it before
 * loading glyphs.
 */
#include "tools/label_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "tools/art_canvas.h"

namespace kestrel_tools {

namespace {

// The next code point of a UTF-8 text (malformed bytes are taken one by one).
char32_t NextCodePoint(const std::string& s, std::size_t* at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(*at);
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  // A sequence cut short by the end of the text yields its lead byte alone, so no read passes the
  // end.
  if (*at + extra >= s.size()) extra = 0;
  // The mask keeps the lead byte's payload bits. For E3 81 82 it leaves 3, and two six-bit steps
  // make 0x3042.
  char32_t c = extra == 0 ? b : b & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) c = (c << 6) | (byte(*at + i) & 0x3F);
  *at += 1 + extra;
  return c;
}

// Returns an empty path on failure. Fontconfig picks the closest match, so the file may belong to
// another face when the named one is not installed.
std::string FontFile() {
  std::string path;
  if (!FcInit()) return path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    // The string belongs to the match pattern, so it is copied before that pattern is destroyed.
    path = reinterpret_cast<const char*>(file);
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return path;
}

}  // namespace

LabelFont::LabelFont() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return;
  // Stored before the face is tried, so the destructor releases the library even when no face
  // opens.
  library_ = library;
  const std::string file = FontFile();
  FT_Face face = nullptr;
  if (!file.empty() && FT_New_Face(library, file.c_str(), 0, &face) == 0) face_ = face;
}

LabelFont::~LabelFont() {
  // The face goes first, because closing the library also destroys the faces opened from it.
  if (face_ != nullptr) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

int LabelFont::Measure(const std::string& utf8, int pixelSize) {
  if (face_ == nullptr) return 0;
  auto face = static_cast<FT_Face>(face_);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
  int width = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    if (FT_Load_Char(face, NextCodePoint(utf8, &at), FT_LOAD_DEFAULT) == 0) {
      // Advances are in 1/64 pixel; 1000 becomes 15 pixels.
      width += static_cast<int>(face->glyph->advance.x >> 6);
    }
  }
  return width;
}

void LabelFont::Draw(ArtCanvas* canvas, const std::string& utf8, int x, int y, int pixelSize,
                     std::uint32_t rgb) {
  if (face_ == nullptr) return;
  auto face = static_cast<FT_Face>(face_);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
  // Converts the caller's line top to a baseline: with y = 10, an ascender of 14 and bitmap_top
  // 12, the glyph's first row is 12.
  const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
  int pen = x;
  for (std::size_t at = 0; at < utf8.size();) {
    // NextCodePoint has already moved the position on, so skipping a glyph that fails to load
    // cannot stall the loop.
    if (FT_Load_Char(face, NextCodePoint(utf8, &at), FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    for (unsigned row = 0; row < g->bitmap.rows; ++row) {
      for (unsigned col = 0; col < g->bitmap.width; ++col) {
        const int cover = g->bitmap.buffer[row * g->bitmap.pitch + col];
        canvas->Blend(pen + g->bitmap_left + static_cast<int>(col),
                      y + ascender - g->bitmap_top + static_cast<int>(row), rgb, cover);
      }
    }
    pen += static_cast<int>(g->advance.x >> 6);
  }
}

void LabelFont::DrawCentred(ArtCanvas* canvas, const std::string& utf8, int x, int y, int w,
                            int h, int pixelSize, std::uint32_t rgb, bool shadow) {
  const int width = Measure(utf8, pixelSize);
  // Text wider than the box gives a negative margin and sticks out on both sides.
  const int left = x + (w - width) / 2;
  const int top = y + (h - pixelSize) / 2;
  // Drawn first so that the text covers it.
  if (shadow) Draw(canvas, utf8, left + 1, top + 1, pixelSize, 0x101018);
  Draw(canvas, utf8, left, top, pixelSize, rgb);
}

LabelFont& SampleLabelFont() {
  // Built on the first call and kept until the program exits.
  static LabelFont font;
  return font;
}

}  // namespace kestrel_tools
