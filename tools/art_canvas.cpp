/*
 * Draws pictures into one array of red, green, blue and alpha bytes, row by row from the top. The
 * shapes work out how much of each pixel they cover and hand that to Blend, which mixes the colour
 * over what is already there, so a later shape lies over an earlier one. VerticalGradient goes
 * through Set instead and replaces what was there. Both drop pixels outside the canvas, so a shape
 * may hang over the edge. ToCrx reads the array at the end and leaves the canvas unchanged.
 */
#include "tools/art_canvas.h"

#include <algorithm>
#include <cmath>

namespace kestrel_tools {

namespace {

// A shift of 16, 8 or 0 picks red, green or blue: 0x123456 at shift 8 gives 0x34.
int Channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

// Coverage of a pixel by a shape whose signed distance (negative inside) is d.
int Coverage(double d) {
  // The edge is softened over one pixel's width, half on each side: d = -0.25 gives 0.75 x 255 =
  // 191, and d = 0 gives 127.
  if (d <= -0.5) return 255;
  if (d >= 0.5) return 0;
  return static_cast<int>((0.5 - d) * 255.0);
}

}  // namespace

std::uint32_t MixColour(std::uint32_t a, std::uint32_t b, double t) {
  // Keeps every mixed channel within 0-255, so none spills into its neighbour's bits below. Hills
  // relies on this: its first row can lie slightly above the ridge, which makes t negative.
  t = std::clamp(t, 0.0, 1.0);
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    // Each channel is mixed alone and rounded to nearest: from 0 to 255 at t = 0.35 is 89.25,
    // stored as 89. Bits above the low 24 are dropped.
    const double v = Channel(a, shift) * (1.0 - t) + Channel(b, shift) * t;
    out |= static_cast<std::uint32_t>(std::lround(v)) << shift;
  }
  return out;
}

// Four bytes a pixel are kept whatever `alpha` says; the flag only matters in ToCrx. All zero
// means every pixel starts black and fully transparent. The width is widened first so that the
// product is not computed in int.
ArtCanvas::ArtCanvas(int width, int height, bool alpha)
    : width_(width), height_(height), alpha_(alpha),
      rgba_(static_cast<std::size_t>(width) * height * 4, 0) {}

// Overwrites colour and alpha without mixing, unlike Blend.
void ArtCanvas::Set(int x, int y, std::uint32_t rgb, int a) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint8_t* p = &rgba_[(static_cast<std::size_t>(y) * width_ + x) * 4];
  p[0] = static_cast<std::uint8_t>(Channel(rgb, 16));
  p[1] = static_cast<std::uint8_t>(Channel(rgb, 8));
  p[2] = static_cast<std::uint8_t>(Channel(rgb, 0));
  p[3] = static_cast<std::uint8_t>(a);
}

// Gives 0 outside the canvas, which a caller cannot tell from black; the alpha is not returned.
std::uint32_t ArtCanvas::Get(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const std::uint8_t* p = &rgba_[(static_cast<std::size_t>(y) * width_ + x) * 4];
  return static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
}

void ArtCanvas::Blend(int x, int y, std::uint32_t rgb, int a) {
  // Zero coverage returns here, so callers need not filter out the pixels their shape misses.
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || a <= 0) return;
  a = std::min(a, 255);
  std::uint8_t* p = &rgba_[(static_cast<std::size_t>(y) * width_ + x) * 4];
  const int oldA = p[3];
  // What shows of the old pixel is its alpha times the share the new colour leaves free. At a =
  // 128, an opaque pixel stays at 255 and an empty one becomes 128.
  const int outA = a + oldA * (255 - a) / 255;
  if (outA == 0) return;
  const int src[3] = {Channel(rgb, 16), Channel(rgb, 8), Channel(rgb, 0)};
  for (int c = 0; c < 3; ++c) {
    // Colours are stored unmultiplied, hence the division by the new alpha. 200 at a = 128 over an
    // opaque 100 gives (25600 + 12700) / 255 = 150; over an empty pixel it stays 200, so soft
    // edges do not darken.
    p[c] = static_cast<std::uint8_t>((src[c] * a + p[c] * oldA * (255 - a) / 255) / outA);
  }
  p[3] = static_cast<std::uint8_t>(outA);
}

void ArtCanvas::VerticalGradient(int x, int y, int w, int h, std::uint32_t top,
                                 std::uint32_t bottom) {
  for (int j = 0; j < h; ++j) {
    // Dividing by h - 1 makes the last row exactly `bottom`: five rows get t = 0, 0.25, 0.5, 0.75
    // and 1. A single row takes `top` and avoids dividing by zero.
    const std::uint32_t c = MixColour(top, bottom, h > 1 ? static_cast<double>(j) / (h - 1) : 0);
    for (int i = 0; i < w; ++i) Set(x + i, y + j, c);
  }
}

void ArtCanvas::FillRect(int x, int y, int w, int h, std::uint32_t rgb, int a) {
  for (int j = y; j < y + h; ++j) {
    for (int i = x; i < x + w; ++i) Blend(i, j, rgb, a);
  }
}

void ArtCanvas::Panel(int x, int y, int w, int h, int radius, std::uint32_t top,
                      std::uint32_t bottom, std::uint32_t border, int a) {
  // The radius is held to half the shorter side so the corners cannot overlap: a 40 x 10 panel
  // asked for 8 gets 5. A negative radius becomes 0, square corners.
  const double r = std::max(0, std::min(radius, std::min(w, h) / 2));
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      // Distance to the rounded rectangle's edge (negative inside).
      const double px = i + 0.5, py = j + 0.5;
      // How far the pixel's centre lies inside the corner zones; both values are above 0 only in
      // the four corner squares, where the edge is an arc. With r = 6, a centre at (2.5, 1.5)
      // gives 3.5 and 4.5, so d = 5.70 - 6 = -0.30 and a coverage of 203.
      const double qx = std::max({r - px, px - (w - r), 0.0});
      const double qy = std::max({r - py, py - (h - r), 0.0});
      double d;
      if (qx > 0 && qy > 0) {
        d = std::hypot(qx, qy) - r;
      } else {
        // Along the straight sides the outermost centres are 0.5 deep, which Coverage counts as
        // full, so only the corners come out soft.
        d = -std::min({px, py, w - px, h - py});
      }
      const int cover = Coverage(d);
      if (cover == 0) continue;
      std::uint32_t c = MixColour(top, bottom, h > 1 ? static_cast<double>(j) / (h - 1) : 0);
      // Centres 0.5 and 1.5 deep are border, a line two pixels wide. It is tested first, so on the
      // straight sides the rim and the shade keep only the two rows next to it.
      if (d > -2.0) {
        c = border;
      } else if (j < 4 && d > -6.0) {
        c = MixColour(c, 0xFFFFFF, 0.35);  // light rim on top
      } else if (j >= h - 4) {
        c = MixColour(c, 0x000000, 0.25);  // shade at the bottom
      }
      Blend(x + i, y + j, c, cover * a / 255);
    }
  }
}

void ArtCanvas::Disc(double cx, double cy, double r, std::uint32_t rgb, int a) {
  // The box reaches a pixel past the radius to take in the soft edge; Coverage gives 0 for the
  // rest and Blend skips it.
  for (int y = static_cast<int>(cy - r - 1); y <= static_cast<int>(cy + r + 1); ++y) {
    for (int x = static_cast<int>(cx - r - 1); x <= static_cast<int>(cx + r + 1); ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - r;
      Blend(x, y, rgb, Coverage(d) * a / 255);
    }
  }
}

void ArtCanvas::ShadedDisc(double cx, double cy, double r, std::uint32_t rgb) {
  for (int y = static_cast<int>(cy - r - 1); y <= static_cast<int>(cy + r + 1); ++y) {
    for (int x = static_cast<int>(cx - r - 1); x <= static_cast<int>(cx + r + 1); ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double d = std::hypot(dx, dy) - r;
      const int cover = Coverage(d);
      if (cover == 0) continue;
      // Light from the upper left: brighter there, darker at the lower right.
      const double light = std::clamp(0.5 - (dx + dy) / (2.8 * r), 0.0, 1.0);
      // Light is 0.5 at the centre, which leaves `rgb` as it is. At the upper left rim dx + dy is
      // about -1.41 r, so light reaches 1 and mixes in 35% white; at the lower right it reaches 0
      // and mixes in 30% black.
      const std::uint32_t c =
          light > 0.5 ? MixColour(rgb, 0xFFFFFF, (light - 0.5) * 0.7)
                      : MixColour(rgb, 0x000000, (0.5 - light) * 0.6);
      Blend(x, y, c, cover);
    }
  }
}

void ArtCanvas::Star(double cx, double cy, double outer, double inner, std::uint32_t rgb, int a) {
  const double pi = 3.14159265358979;
  double px[10], py[10];
  for (int k = 0; k < 10; ++k) {
    // Ten corners 36 degrees apart, outer and inner in turn. The first angle is -90 degrees, which
    // points up because y grows downwards.
    const double angle = -pi / 2 + k * pi / 5;
    const double radius = k % 2 == 0 ? outer : inner;
    px[k] = cx + radius * std::cos(angle);
    py[k] = cy + radius * std::sin(angle);
  }
  for (int k = 0; k < 10; ++k) {
    // A fan of triangles round the centre; % 10 joins the last corner to the first.
    Triangle(cx, cy, px[k], py[k], px[(k + 1) % 10], py[(k + 1) % 10], rgb, a);
  }
}

void ArtCanvas::Glow(double cx, double cy, double r, std::uint32_t rgb, int a) {
  for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r); ++y) {
    for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r); ++x) {
      const double t = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / r;
      // The corners of the box lie beyond r, where the square below would grow again, so they must
      // be left out.
      if (t >= 1.0) continue;
      // Fades with the square of the distance left: a = 200 gives 50 at half the radius.
      Blend(x, y, rgb, static_cast<int>(a * (1.0 - t) * (1.0 - t)));
    }
  }
}

void ArtCanvas::Triangle(double x0, double y0, double x1, double y1, double x2, double y2,
                         std::uint32_t rgb, int a) {
  const int minX = static_cast<int>(std::floor(std::min({x0, x1, x2})));
  const int maxX = static_cast<int>(std::ceil(std::max({x0, x1, x2})));
  const int minY = static_cast<int>(std::floor(std::min({y0, y1, y2})));
  const int maxY = static_cast<int>(std::ceil(std::max({y0, y1, y2})));
  const double area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
  // Without this, three equal points would make every edge value below zero, and each sample in
  // the box would count as inside.
  if (area == 0) return;
  for (int y = minY; y <= maxY; ++y) {
    for (int x = minX; x <= maxX; ++x) {
      int inside = 0;
      // 4 x 4 samples a pixel for smooth edges.
      for (int s = 0; s < 16; ++s) {
        const double sx = x + (s % 4 + 0.5) / 4, sy = y + (s / 4 + 0.5) / 4;
        // Each value tells by its sign on which side of one edge the sample lies. All of one sign
        // means inside, whichever way round the corners are given; a sample on an edge counts too.
        const double w0 = (x1 - sx) * (y2 - sy) - (x2 - sx) * (y1 - sy);
        const double w1 = (x2 - sx) * (y0 - sy) - (x0 - sx) * (y2 - sy);
        const double w2 = (x0 - sx) * (y1 - sy) - (x1 - sx) * (y0 - sy);
        if ((w0 >= 0 && w1 >= 0 && w2 >= 0) || (w0 <= 0 && w1 <= 0 && w2 <= 0)) ++inside;
      }
      // 8 samples of 16 give 127, and all 16 give 255, before `a` scales them.
      if (inside != 0) Blend(x, y, rgb, inside * 255 / 16 * a / 255);
    }
  }
}

void ArtCanvas::Hills(int base, int amplitude, double period, double phase, std::uint32_t top,
                      std::uint32_t bottom) {
  for (int x = 0; x < width_; ++x) {
    // The weights add up to 1, so the ridge stays within `amplitude` of `base`. The second wave is
    // more than twice as quick and keeps the line from repeating evenly.
    const double ridge = base - amplitude * (0.6 * std::sin(x / period + phase) +
                                             0.4 * std::sin(x / (period * 0.43) + phase * 2.1));
    for (int y = std::max(0, static_cast<int>(ridge)); y < height_; ++y) {
      // The gradient runs from the ridge to the canvas's bottom in each column; the floor of 1.0
      // prevents a division by zero when the ridge is at or below the bottom.
      const double t = (y - ridge) / std::max(1.0, height_ - ridge);
      // The ridge's own pixel is covered only below the line: a ridge at 100.25 gives row 100 a
      // coverage of 191.
      const int cover = y == static_cast<int>(ridge) ? static_cast<int>((1.0 - (ridge - y)) * 255)
                                                     : 255;
      Blend(x, y, MixColour(top, bottom, t), cover);
    }
  }
}

void ArtCanvas::Paste(const ArtCanvas& other, int x, int y) {
  for (int j = 0; j < other.height_; ++j) {
    for (int i = 0; i < other.width_; ++i) {
      const std::uint8_t* p = &other.rgba_[(static_cast<std::size_t>(j) * other.width_ + i) * 4];
      // The source's alpha serves as coverage, so its transparent pixels leave this canvas as it
      // was.
      Blend(x + i, y + j, static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2], p[3]);
    }
  }
}

CrxPicture ArtCanvas::ToCrx() const {
  CrxPicture p;
  p.width = width_;
  p.height = height_;
  p.kind = alpha_ ? CrxPicture::Kind::kRgba32 : CrxPicture::Kind::kRgb24;
  const int bpp = p.BytesPerPixel();
  p.pixels.resize(static_cast<std::size_t>(width_) * height_ * bpp);
  for (std::size_t i = 0; i < static_cast<std::size_t>(width_) * height_; ++i) {
    const std::uint8_t* s = &rgba_[i * 4];
    std::uint8_t* d = &p.pixels[i * bpp];
    // The canvas holds red first, the picture blue first. Without an alpha channel the alpha is
    // simply dropped, and a pixel never drawn on comes out black.
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    if (bpp == 4) d[3] = s[3];
  }
  // An empty canvas has no corners, and the index width x height - 1 would wrap round.
  if (alpha_ && width_ > 0 && height_ > 0) {
    // The corners are barely opaque so the sheet keeps its full size and coordinates.
    for (std::size_t corner : {std::size_t{0}, static_cast<std::size_t>(width_) * height_ - 1}) {
      if (p.pixels[corner * 4 + 3] == 0) p.pixels[corner * 4 + 3] = 1;
    }
  }
  return p;
}

}  // namespace kestrel_tools
