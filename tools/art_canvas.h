// A small RGBA canvas the sample game's pictures are drawn on by code: gradients, rounded and
// shaded panels, discs, stars and soft shapes, turned into a CRX picture at the end.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/crx_writer.h"

namespace kestrel_tools {

class ArtCanvas {
 public:
  ArtCanvas(int width, int height, bool alpha);

  int width() const { return width_; }
  int height() const { return height_; }

  // Blends `rgb` at coverage a (0-255) over the pixel; the alpha channel takes the union.
  void Blend(int x, int y, std::uint32_t rgb, int a);
  void Set(int x, int y, std::uint32_t rgb, int a = 255);
  std::uint32_t Get(int x, int y) const;

  // Vertical gradient from `top` to `bottom` over the rectangle (opaque).
  void VerticalGradient(int x, int y, int w, int h, std::uint32_t top, std::uint32_t bottom);
  void FillRect(int x, int y, int w, int h, std::uint32_t rgb, int a = 255);
  // A rounded panel with a vertical gradient, a light rim at the top, a dark rim at the bottom
  // and a border, anti-aliased at the corners.
  void Panel(int x, int y, int w, int h, int radius, std::uint32_t top, std::uint32_t bottom,
             std::uint32_t border, int a = 255);
  void Disc(double cx, double cy, double r, std::uint32_t rgb, int a = 255);
  // A disc lit from the upper left (a ball, a head).
  void ShadedDisc(double cx, double cy, double r, std::uint32_t rgb);
  void Star(double cx, double cy, double outer, double inner, std::uint32_t rgb, int a = 255);
  // A soft glow that fades to nothing at radius r.
  void Glow(double cx, double cy, double r, std::uint32_t rgb, int a);
  // A filled triangle.
  void Triangle(double x0, double y0, double x1, double y1, double x2, double y2,
                std::uint32_t rgb, int a = 255);
  // A hill line: the area below y = base - height x bump(x) filled with a gradient.
  void Hills(int base, int amplitude, double period, double phase, std::uint32_t top,
             std::uint32_t bottom);

  // Copies another canvas in at (x, y).
  void Paste(const ArtCanvas& other, int x, int y);

  CrxPicture ToCrx() const;

 private:
  int width_;
  int height_;
  bool alpha_;
  std::vector<std::uint8_t> rgba_;
};

// Linear mix of two 0xRRGGBB colours, t in 0..1.
std::uint32_t MixColour(std::uint32_t a, std::uint32_t b, double t);

}  // namespace kestrel_tools
