// Japanese labels for the sample game's screen pictures, rendered with FreeType from the
// system's IPAGothic face (found through fontconfig; no font file is part of the project).
#pragma once

#include <cstdint>
#include <string>

namespace kestrel_tools {

class ArtCanvas;

class LabelFont {
 public:
  LabelFont();
  ~LabelFont();
  LabelFont(const LabelFont&) = delete;
  LabelFont& operator=(const LabelFont&) = delete;

  // False when no face could be opened; labels are then left out.
  bool Ready() const { return face_ != nullptr; }
  // Width in pixels of a UTF-8 text at a pixel size.
  int Measure(const std::string& utf8, int pixelSize);
  // Draws a UTF-8 text with its top-left at (x, y) (the line's top, not the baseline), blending
  // the glyphs' coverage over the canvas in `rgb`.
  void Draw(ArtCanvas* canvas, const std::string& utf8, int x, int y, int pixelSize,
            std::uint32_t rgb);
  // Centred in the box, with a one-pixel dark shadow when `shadow`.
  void DrawCentred(ArtCanvas* canvas, const std::string& utf8, int x, int y, int w, int h,
                   int pixelSize, std::uint32_t rgb, bool shadow = true);

 private:
  void* library_ = nullptr;
  void* face_ = nullptr;
};

// The one font the sample's pictures share (opened once).
LabelFont& SampleLabelFont();

}  // namespace kestrel_tools
