// Realised fonts: a FreeType face at one pixel size, rendered one bit per pixel, with a glyph
// cache so that a character is rasterised once per size however often it is drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ce/coredll_gdi.h"

// One rendered glyph. Bits are rows of `pitch` bytes, most significant bit first; the origin is
// the pen position on the baseline: the top-left pixel lies at (pen + left, baseline - top).
struct HostGlyph {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  int pitch = 0;
  int advance = 0;  // whole pixels
  std::vector<std::uint8_t> bits;

  bool Bit(int x, int y) const {
    return (bits[static_cast<std::size_t>(y) * pitch + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
};

// Where a logical font's glyphs come from.
struct HostFontSource {
  std::string file;
  int index = 0;
  bool embolden = false;  // a heavy weight asked of a face that has none
};

class HostFontFile;

class HostFont {
 public:
  HostFont(std::shared_ptr<HostFontFile> file, int cellHeight, int pixelsPerEm, int ascent,
           bool embolden);
  ~HostFont();
  HostFont(const HostFont&) = delete;
  HostFont& operator=(const HostFont&) = delete;

  int CellHeight() const { return cellHeight_; }  // ascent + descent
  int Ascent() const { return ascent_; }
  int Descent() const { return cellHeight_ - ascent_; }
  int PixelsPerEm() const { return pixelsPerEm_; }
  bool Emboldened() const { return embolden_; }
  const std::string& File() const;

  // The glyph of one character, rendered at the first request. A character the face lacks is
  // taken from the Japanese default face, as the device's system font would, sized so that its
  // glyphs lie whole inside this cell on this baseline; failing that (no such face, or a glyph of
  // it that still reaches outside the cell), the face's own missing-glyph shape is used.
  const HostGlyph& Glyph(char32_t character);

  // Glyphs rasterised so far (a cache hit does not count); tests use it to see the cache work.
  std::uint64_t RasterisedCount() const { return rasterised_; }

 private:
  bool Render(unsigned glyphIndex, HostGlyph* out);
  std::shared_ptr<HostFont> RealiseFallback() const;
  bool InsideCell(const HostGlyph& glyph) const;

  std::shared_ptr<HostFontFile> file_;
  void* size_ = nullptr;  // FT_Size
  int cellHeight_;
  int pixelsPerEm_;
  int ascent_;
  bool embolden_;
  std::unordered_map<char32_t, HostGlyph> glyphs_;
  std::shared_ptr<HostFont> fallback_;
  bool fallbackLooked_ = false;
  std::uint64_t rasterised_ = 0;
};

// Finds the face for a logical font through fontconfig and realises it at the asked size.
// Never null while any outline font is installed; null when none can be opened.
std::shared_ptr<HostFont> HostRealiseFont(const LOGFONTW& logFont);

// The face file a logical font resolves to (fontconfig's choice plus the fallbacks).
bool HostResolveFont(const LOGFONTW& logFont, HostFontSource* out);

// Reads fontconfig's configuration again (after FONTCONFIG_FILE changed, in tests) and drops
// every cached font and resolution.
void HostFontReloadConfig();

// Total glyphs rasterised by all fonts since start (tests check the cache with it).
std::uint64_t HostFontRasterisedTotal();
