/*
 * Paints the sample game's stage pictures, 800x600 backgrounds and 300x500 standing characters,
 * entirely in code on an ArtCanvas. Small helpers shade trapezoids, stars, clouds, trees and
 * houses, and the scene functions lay them from back to front, so the order of calls is the depth
 * order. Scattered detail comes from a small generator with fixed seeds, which keeps a picture the
 * same on every drawing. AddSampleStageFiles pairs a path with a function that draws and encodes
 * its picture when called, while SampleStageBackground draws from the same table by name.
 */
#include "tools/sample_stage_art.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "tools/art_canvas.h"
#include "tools/crx_writer.h"
#include "tools/sample_screens.h"

namespace kestrel_tools {

namespace {

constexpr double kPi = 3.14159265358979;
constexpr std::uint32_t kSkin = 0xF8DCC4;

// The next value of a small deterministic stream (the classic LCG).
unsigned Next(unsigned* seed) {
  *seed = *seed * 1103515245u + 12345u;
  // The low bits of this kind of generator repeat after very few steps, so they are dropped before
  // callers take small remainders.
  return *seed >> 8;
}

// Here t is the share of black, and in Lighter the share of white: 0 keeps the colour.
std::uint32_t Darker(std::uint32_t rgb, double t) { return MixColour(rgb, 0x000000, t); }
std::uint32_t Lighter(std::uint32_t rgb, double t) { return MixColour(rgb, 0xFFFFFF, t); }

// A trapezoid between rows y0 and y1 whose sides run from (l0, r0) to (l1, r1), shaded from
// `top` to `bottom`.
void Trapezoid(ArtCanvas* c, int y0, int y1, double l0, double r0, double l1, double r1,
               std::uint32_t top, std::uint32_t bottom, int a = 255) {
  for (int y = y0; y < y1; ++y) {
    // t is 0 on row y0 and 1 on row y1 - 1; the max keeps a one-row shape from dividing by zero.
    const double t = static_cast<double>(y - y0) / std::max(1, y1 - y0 - 1);
    const double l = l0 + (l1 - l0) * t, r = r0 + (r1 - r0) * t;
    const std::uint32_t colour = MixColour(top, bottom, t);
    // Whole pixels lie between the rounded edges, and the columns beside them are blended by the
    // part covered. With l = 10.25 the fill starts at column 11 and column 10 gets 0.75 of a, 191
    // out of 255. An edge on a whole number adds nothing.
    const int xl = static_cast<int>(std::ceil(l)), xr = static_cast<int>(std::floor(r));
    c->Blend(xl - 1, y, colour, static_cast<int>((xl - l) * a));
    c->FillRect(xl, y, std::max(0, xr - xl), 1, colour, a);
    c->Blend(xr, y, colour, static_cast<int>((r - xr) * a));
  }
}

// The seed is a copy, so the caller's stream does not move. A star takes three draws in a fixed
// order; changing that order moves the stars. The width and maxY must not be zero, as both are
// divisors.
void Stars(ArtCanvas* c, int count, int maxY, unsigned seed) {
  for (int i = 0; i < count; ++i) {
    const int x = static_cast<int>(Next(&seed) % static_cast<unsigned>(c->width()));
    const int y = static_cast<int>(Next(&seed) % static_cast<unsigned>(maxY));
    // The remainder is taken first, giving sizes of 0.7, 1.2 or 1.7.
    const double size = 0.7 + Next(&seed) % 3 * 0.5;
    c->Glow(x, y, size * 3.2, 0xFFF4D8, 80);
    c->Disc(x, y, size * 0.6, 0xFFFFFF);
  }
}

void Cloud(ArtCanvas* c, double cx, double cy, double scale, std::uint32_t light,
           std::uint32_t shade) {
  const double puffs[][3] = {
      {-60, 10, 30}, {-25, -12, 40}, {20, -8, 36}, {55, 12, 28}, {0, 14, 34}};
  // The shaded puffs are all laid before the light ones, or one puff's shade would cut across its
  // lit neighbour. The light puffs are smaller and shifted up and left, which leaves a rim of
  // shade at the lower right.
  for (const auto& p : puffs)
    c->Disc(cx + p[0] * scale, cy + p[1] * scale + 5, p[2] * scale, shade, 220);
  for (const auto& p : puffs) {
    c->Disc(cx + p[0] * scale - 2, cy + p[1] * scale - 2, p[2] * scale * 0.9, light, 235);
  }
}

// A round tree: trunk and three shaded clumps of leaves.
void Tree(ArtCanvas* c, double x, double base, double size, std::uint32_t leaves) {
  // base is the row of the trunk's foot, and size is a unit rather than the height: the top clump
  // reaches 1.95 times size above base, about 136 pixels for a size of 70.
  c->Panel(static_cast<int>(x - size * 0.12), static_cast<int>(base - size * 1.1),
           static_cast<int>(size * 0.24), static_cast<int>(size * 1.1), 4, 0x7A5230, 0x4A3018,
           0x3A2410);
  c->Disc(x, base - size * 1.25, size * 0.62, Darker(leaves, 0.35));
  c->ShadedDisc(x - size * 0.3, base - size * 1.15, size * 0.42, leaves);
  c->ShadedDisc(x + size * 0.32, base - size * 1.2, size * 0.4, Darker(leaves, 0.1));
  c->ShadedDisc(x, base - size * 1.5, size * 0.45, Lighter(leaves, 0.1));
}

ArtCanvas Park() {
  ArtCanvas c(800, 600, false);
  c.VerticalGradient(0, 0, 800, 380, kSampleParkSkyTop, 0xCDE6F6);
  c.Glow(120, 80, 120, 0xFFFBE0, 170);
  Cloud(&c, 560, 90, 1.1, 0xFFFFFF, 0xC6D2E4);
  Cloud(&c, 260, 150, 0.7, 0xFFFFFF, 0xC6D2E4);
  c.Hills(350, 24, 70, 0.4, 0x8CBC78, 0x5E9A52);
  c.VerticalGradient(0, 360, 800, 240, 0x78B05A, 0x3E7A30);
  // The path from the front up to the hills.
  Trapezoid(&c, 360, 600, 380, 420, 150, 650, 0xE8D6A8, 0xC8A870);
  for (int i = 0; i < 5; ++i) Tree(&c, 60 + i * 40 + (i % 2) * 10, 380 - (i % 2) * 8, 70, 0x4A8A3A);
  Tree(&c, 700, 420, 110, 0x3E8034);
  Tree(&c, 590, 380, 70, 0x4A8A3A);
  // A bench beside the path.
  c.Panel(470, 420, 130, 18, 4, 0xA8743C, 0x7A4A20, 0x4A2A10);
  c.Panel(470, 444, 130, 12, 4, 0xA8743C, 0x7A4A20, 0x4A2A10);
  c.FillRect(480, 456, 8, 30, 0x3A3A40);
  c.FillRect(582, 456, 8, 30, 0x3A3A40);
  unsigned seed = 5;
  for (int i = 0; i < 90; ++i) {
    const int x = static_cast<int>(Next(&seed) % 800);
    const int y = 400 + static_cast<int>(Next(&seed) % 200);
    // The half-width of the path grows from 20 at row 360 to 250 at row 600, and 24 adds a margin
    // of 4 for the petals. At row 480 this skips flowers within 24 + 115 = 139 of the centre. The
    // product must come before the division, since 230 / 240 in integers is 0. Skipped flowers are
    // not replaced, so fewer than 90 may appear.
    if (std::abs(x - 400) < 24 + (y - 360) * 230 / 240) continue;  // not on the path
    const std::uint32_t petals[] = {0xF8F0F8, 0xF8C8D8, 0xF8E070};
    c.Disc(x, y, 2.6, petals[i % 3]);
    c.Disc(x, y, 1.0, 0xE8A030);
  }
  return c;
}

// A house front: wall, roof and lit windows.
void House(ArtCanvas* c, int x, int base, int w, int h, std::uint32_t wall, unsigned seed) {
  c->VerticalGradient(x, base - h, w, h, wall, Darker(wall, 0.3));
  // The roof starts one row inside the wall, so no sky shows between them.
  c->Triangle(x - 10, base - h + 1, x + w + 10, base - h + 1, x + w / 2.0, base - h - w * 0.35,
              Darker(wall, 0.45));
  // The number of windows follows from the size: a house 90 wide and 150 high gets two columns and
  // two rows.
  for (int wy = base - h + 20; wy < base - 40; wy += 46) {
    for (int wx = x + 14; wx + 24 < x + w - 8; wx += 40) {
      const bool lit = Next(&seed) % 3 != 0;
      c->Panel(wx, wy, 24, 28, 3, lit ? 0xFFE8A0 : 0x3A3050, lit ? 0xF0B050 : 0x2A2040,
               Darker(wall, 0.5));
      if (lit) c->Glow(wx + 12, wy + 14, 30, 0xFFD080, 50);
    }
  }
  // The door goes on last because it can overlap the lowest windows: at a height of 170 they span
  // 382 to 410 over a base of 440, and the door starts at 396.
  c->Panel(x + w / 2 - 14, base - 44, 28, 44, 4, 0x6A4A30, 0x4A3020, 0x2A1A10);
}

ArtCanvas TownEvening() {
  ArtCanvas c(800, 600, false);
  c.VerticalGradient(0, 0, 800, 200, kSampleTownSkyTop, 0xC0607A);
  // Starts with the colour the upper gradient ends on, so no seam shows at row 200.
  c.VerticalGradient(0, 200, 800, 200, 0xC0607A, 0xF8B060);
  Stars(&c, 30, 120, 9);
  c.Glow(400, 400, 260, 0xFFD090, 200);
  const std::uint32_t walls[] = {0x8A6A7A, 0x7A5A8A, 0x9A7060, 0x6A5A7A, 0x8A7A6A};
  unsigned seed = 3;
  for (int i = 0; i < 5; ++i) {
    // Houses stand 70 apart but are 90 wide, so a later one covers 20 pixels of the one before.
    // The right row takes the wall colours in reverse.
    House(&c, -20 + i * 70, 440, 90, 150 + (i % 3) * 40, walls[i], seed + i);
    House(&c, 480 + i * 70, 440, 90, 170 - (i % 2) * 40, walls[4 - i], seed + 10 + i);
  }
  // The street into the distance, its kerbs and the lamps along it.
  c.VerticalGradient(0, 440, 800, 160, 0x7A6A7A, 0x4A3A4A);
  Trapezoid(&c, 440, 600, 330, 470, -60, 860, 0x5A4A5A, 0x2A2230);
  Trapezoid(&c, 450, 600, 397, 403, 375, 425, 0xE0D0A0, 0xD0C090);
  for (int side = -1; side <= 1; side += 2) {
    for (int k = 0; k < 3; ++k) {
      // A scale for nearness, 1.0 for the nearest lamp, then 0.7 and 0.4. The nearest pair stands
      // 390 from the centre with its top at row 250, the farthest 240 away at row 364.
      const double depth = 1.0 - k * 0.3;
      const double x = 400 + side * (140 + 250 * depth);
      const double top = 440 - 190 * depth;
      c.FillRect(static_cast<int>(x - 3 * depth), static_cast<int>(top),
                 std::max(2, static_cast<int>(6 * depth)), static_cast<int>(200 * depth), 0x2A2030);
      c.Glow(x, top, 50 * depth, 0xFFE0A0, 200);
      c.Disc(x, top, 8 * depth, 0xFFF4D0);
    }
  }
  return c;
}

ArtCanvas StarryHill() {
  ArtCanvas c(800, 600, false);
  c.VerticalGradient(0, 0, 800, 600, 0x060A24, 0x2A3A78);
  // The milky way: a soft band of light across the sky.
  for (int i = 0; i < 40; ++i) c.Glow(i * 22, 60 + i * 9, 60, 0x8A90D0, 40);
  Stars(&c, 220, 420, 17);
  c.Glow(650, 100, 80, 0xFFF8D8, 120);
  c.Disc(650, 100, 30, 0xFFF6DC);
  // Covers the moon's upper right. This disc reaches about 11 pixels beyond the moon, so its
  // colour has to stay close to the night sky if the gradient changes.
  c.Disc(662, 92, 27, 0x182050);  // a crescent
  c.Hills(460, 50, 120, 1.3, 0x1E3A36, 0x0C1A18);
  // A lone tree on the ridge, in silhouette.
  c.FillRect(556, 330, 10, 100, 0x0C1614);
  c.Disc(548, 320, 40, 0x0C1A18);
  c.Disc(580, 312, 34, 0x0C1A18);
  c.Disc(562, 290, 36, 0x0C1A18);
  unsigned seed = 23;
  for (int i = 0; i < 40; ++i) {  // fireflies over the grass
    const int x = static_cast<int>(Next(&seed) % 800);
    const int y = 470 + static_cast<int>(Next(&seed) % 120);
    c.Glow(x, y, 9, 0xD8F080, 150);
  }
  return c;
}

ArtCanvas Seaside() {
  ArtCanvas c(800, 600, false);
  c.VerticalGradient(0, 0, 800, 300, 0x4A5AA0, 0xF8A070);
  c.Glow(400, 300, 300, 0xFFC080, 200);
  c.Disc(400, 296, 46, 0xFFE8B0);
  Cloud(&c, 180, 120, 0.9, 0xF8C8B0, 0xB07090);
  Cloud(&c, 650, 80, 0.7, 0xF8C8B0, 0xB07090);
  // Painted after the sun, so the water hides the part of the disc below the horizon at row 300.
  c.VerticalGradient(0, 300, 800, 220, 0x3A4A8A, 0x1A2A5A);
  // The sun's path on the water: short bright strokes that widen towards the shore.
  for (int y = 304; y < 480; y += 6) {
    const double spread = 20 + (y - 300) * 0.9;
    // Seeding with the row number makes a row's strokes independent of the other rows.
    unsigned seed = static_cast<unsigned>(y);
    for (int k = 0; k < 4; ++k) {
      const int w = 10 + static_cast<int>(Next(&seed) % 40);
      const int x = 400 - static_cast<int>(spread) +
                    static_cast<int>(Next(&seed) % static_cast<unsigned>(2 * spread));
      // Opacity falls from 178 at row 304 to 91 at row 478.
      c.FillRect(x, y, w, 2, 0xFFD8A0, 180 - (y - 300) / 2);
    }
  }
  c.Hills(500, 14, 90, 2.0, 0xE8C890, 0xC8A060);
  for (int i = 0; i < 3; ++i) {  // foam at the water's edge
    // Three bands of three rows each, with opacity 120, 90 and 60 towards the shore.
    Trapezoid(&c, 488 + i * 3, 491 + i * 3, 0, 800, 0, 800, 0xF8F8F0, 0xE8E8E0, 120 - i * 30);
  }
  c.Triangle(690, 600, 720, 520, 760, 600, 0x6A5040);  // a rock in front
  c.Triangle(720, 520, 760, 600, 780, 560, 0x4A3830);
  return c;
}

ArtCanvas Bedroom() {
  ArtCanvas c(800, 600, false);
  c.VerticalGradient(0, 0, 800, 420, 0xF0DCC0, 0xD8BC98);
  // Floor boards.
  c.VerticalGradient(0, 420, 800, 180, 0xB88858, 0x805430);
  for (int x = -200; x < 1000; x += 90) {
    // Seams close in on the centre as they rise: one starting at x = -20 ends at 253. The loop
    // therefore begins left of the canvas.
    c.Triangle(x, 600, x + 3, 600, 400 + (x - 400) * 0.35, 420, 0x6A4424);
  }
  // The window with the evening sky and its curtains.
  c.Panel(440, 60, 260, 220, 6, 0xF8F0E0, 0xE0D4C0, 0xA89070);
  c.VerticalGradient(454, 74, 232, 192, 0x4A4A9A, 0xF8B078);
  c.Glow(620, 240, 80, 0xFFD8A0, 160);
  c.FillRect(566, 74, 8, 192, 0xF0E8D8);
  c.FillRect(454, 166, 232, 8, 0xF0E8D8);
  Trapezoid(&c, 50, 300, 420, 470, 410, 500, 0xD87080, 0xA04858);
  Trapezoid(&c, 50, 300, 670, 720, 640, 730, 0xD87080, 0xA04858);
  // The rail comes after the curtains to cover their top edges.
  c.FillRect(410, 44, 330, 10, 0x8A6A4A);
  // A bookshelf.
  c.Panel(40, 120, 200, 320, 6, 0x9A6A3A, 0x6A4420, 0x4A2A10);
  const std::uint32_t books[] = {0xC04040, 0x4060B0, 0x50A060, 0xE0B040, 0x8050A0, 0x40A0B0};
  for (int shelf = 0; shelf < 3; ++shelf) {
    const int y = 140 + shelf * 100;
    c.FillRect(52, y + 86, 176, 8, 0x5A3818);
    int x = 56;
    unsigned seed = 31u + static_cast<unsigned>(shelf);
    // Books stand on the board at y + 86 and are at most 83 high, so they fit below the next one.
    // The row stops before column 224, and a colour depends on the book's position, so the first
    // on every shelf is the same.
    while (x < 220) {
      const int w = 10 + static_cast<int>(Next(&seed) % 10);
      const int h = 60 + static_cast<int>(Next(&seed) % 24);
      if (x + w > 224) break;
      c.Panel(x, y + 86 - h, w, h, 2, Lighter(books[(x / 7) % 6], 0.15), books[(x / 7) % 6],
              Darker(books[(x / 7) % 6], 0.4));
      x += w + 1;
    }
  }
  // The bed with its quilt and pillow.
  c.Panel(300, 380, 420, 150, 18, 0xF8F4F0, 0xD8D0E0, 0x8A7A8A);
  c.Panel(300, 420, 420, 120, 18, 0x8AA8E0, 0x4A6AB0, 0x2A3A70);
  c.Panel(320, 372, 130, 44, 18, 0xFFFFFF, 0xE0E0F0, 0xA0A0B0);
  // A lamp's warm light.
  c.Glow(270, 330, 140, 0xFFE0A0, 110);
  // The lamp is built downwards after its glow, and the table top hides the foot of the post.
  c.Panel(250, 300, 40, 34, 10, 0xFFF0C0, 0xF0C070, 0xA08040);
  c.FillRect(266, 334, 8, 40, 0x6A5040);
  c.Panel(236, 372, 68, 14, 4, 0xA8743C, 0x7A4A20, 0x4A2A10);
  c.FillRect(244, 386, 6, 60, 0x6A4424);
  c.FillRect(290, 386, 6, 60, 0x6A4424);
  return c;
}

// A standing character: long hair behind, the body in a dress with a sailor collar, arms, the
// head with bangs, eyes, blush and a smile. Margins stay transparent for the converter to trim.
ArtCanvas Standing(const SampleRouteCharacter& who) {
  ArtCanvas c(300, 500, true);
  // hairStyle 0 adds long hair behind the body, 2 two tails with stars, 3 one tail at the side; 1
  // adds nothing to the base head. Styles 0 and 3 also get locks beside the face.
  const std::uint32_t hair = who.hair;
  const std::uint32_t hairShade = Darker(hair, 0.3);
  // The head is measured in r from this centre, but the neck and body use fixed pixels, so moving
  // or resizing the head means adjusting them too.
  const double cx = 150, cy = 112, r = 58;
  // Hair behind the body.
  if (who.hairStyle == 0) c.Panel(80, 70, 140, 280, 60, hair, hairShade, Darker(hair, 0.45));
  if (who.hairStyle == 2) {
    for (int side = -1; side <= 1; side += 2) {
      c.Panel(static_cast<int>(cx + side * 78 - 22), 90, 44, 200, 22, hair, hairShade,
              Darker(hair, 0.45));
      c.Star(cx + side * 62, 78, 14, 6, Lighter(who.dress, 0.3));
    }
  }
  if (who.hairStyle == 3) {
    c.Panel(static_cast<int>(cx + 40), 60, 46, 200, 23, hair, hairShade, Darker(hair, 0.45));
  }
  // Neck, arms and body.
  c.Panel(136, 150, 28, 50, 8, Darker(kSkin, 0.08), Darker(kSkin, 0.2), Darker(kSkin, 0.3));
  for (int side = -1; side <= 1; side += 2) {
    c.Panel(static_cast<int>(cx + side * 70 - 17), 200, 34, 170, 16, who.dress,
            Darker(who.dress, 0.35), Darker(who.dress, 0.5));
    c.ShadedDisc(cx + side * 70, 378, 15, kSkin);
  }
  // The torso covers the inner edges of the arms, and the skirt after it covers part of the hands.
  c.Panel(92, 188, 116, 160, 36, Lighter(who.dress, 0.15), Darker(who.dress, 0.2),
          Darker(who.dress, 0.5));
  Trapezoid(&c, 330, 500, 96, 204, 60, 240, Darker(who.dress, 0.15), Darker(who.dress, 0.45));
  for (int fold = 0; fold < 4; ++fold) {  // pleats
    const double x0 = 118 + fold * 22, x1 = 84 + fold * 44;
    c.Triangle(x0, 334, x0 + 2, 334, x1 + 3, 500, Darker(who.dress, 0.5));
  }
  // The collar and its ribbon.
  c.Triangle(100, 192, 200, 192, 150, 262, 0xF8F8FF);
  // A smaller triangle in the dress colour leaves the white one showing as a collar's border.
  c.Triangle(112, 192, 188, 192, 150, 246, Darker(who.dress, 0.1));
  c.Triangle(136, 236, 164, 236, 150, 262, 0xD83040);
  c.Disc(150, 250, 8, 0xE84050);
  // The head.
  c.Disc(cx, cy - r * 0.1, r * 1.1, hairShade);  // the hair around the face
  // The face must follow the hair around it and precede the cap and bangs, which overlap the
  // forehead.
  c.ShadedDisc(cx, cy + r * 0.05, r * 0.92, kSkin);
  c.ShadedDisc(cx, cy - r * 0.62, r * 0.8, hair);  // the top of the hair
  for (int k = -2; k <= 2; ++k) {                  // bangs
    const double x = cx + k * r * 0.34;
    c.Triangle(x - r * 0.26, cy - r * 0.4, x + r * 0.26, cy - r * 0.4, x + k * 4, cy + r * 0.02,
               hair);
  }
  if (who.hairStyle == 0 || who.hairStyle == 3) {
    c.Triangle(cx - r * 1.0, cy - r * 0.4, cx - r * 0.7, cy - r * 0.4, cx - r * 0.95, cy + r * 0.9,
               hair);
    c.Triangle(cx + r * 1.0, cy - r * 0.4, cx + r * 0.7, cy - r * 0.4, cx + r * 0.95, cy + r * 0.9,
               hair);
  }
  c.Glow(cx - r * 0.35, cy - r * 0.75, r * 0.35, 0xFFFFFF, 70);  // the shine on the hair
  for (int side = -1; side <= 1; side += 2) {
    const double ex = cx + side * r * 0.34, ey = cy + r * 0.26;
    // White, iris, pupil and highlight are stacked in that order. The highlight is at the upper
    // left of both eyes, not mirrored, as if lit from one side.
    c.Disc(ex, ey, r * 0.17, 0xFFFFFF);
    c.Disc(ex, ey + 1, r * 0.14, who.eyes);
    c.Disc(ex, ey + 2, r * 0.07, Darker(who.eyes, 0.6));
    c.Disc(ex - r * 0.05, ey - r * 0.05, r * 0.05, 0xFFFFFF);
    c.FillRect(static_cast<int>(ex - r * 0.18), static_cast<int>(ey - r * 0.2),
               static_cast<int>(r * 0.36), 2, Darker(hair, 0.5));
    c.Glow(cx + side * r * 0.55, cy + r * 0.5, r * 0.2, 0xF08080, 110);
  }
  c.Triangle(cx - r * 0.14, cy + r * 0.64, cx + r * 0.14, cy + r * 0.64, cx, cy + r * 0.76,
             0xC04858);
  return c;
}

}  // namespace

const std::vector<SampleRouteCharacter>& SampleRouteCharacters() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const std::vector<SampleRouteCharacter> characters = [] {
    // The heroines keep the names and colours of the system-voice faces (their order there:
    // hxa, hxb, hxf, hxd, hxc, hxe).
    const SampleCharacter* faces = SampleCharacters();
    struct Own {
      const char* code;
      int face;
      std::uint32_t dress;
      int hairStyle;
    };
    // The second value is an index into faces, whose order differs from the codes here: hxc reads
    // entry 4 and hxf entry 2. A wrong index would give a heroine another's name and colours.
    const Own heroines[] = {{"hxa", 0, 0x3A5AA8, 0}, {"hxb", 1, 0x8A5A3A, 3},
                            {"hxc", 4, 0x4A8AA0, 1}, {"hxd", 3, 0x5A4A8A, 0},
                            {"hxe", 5, 0xC86080, 2}, {"hxf", 2, 0xD07A3A, 3}};
    std::vector<SampleRouteCharacter> out;
    for (const Own& h : heroines) {
      out.push_back({h.code, faces[h.face].name, faces[h.face].hair, faces[h.face].eyes, h.dress,
                     h.hairStyle});
    }
    // The two of the third group look as the route menu of their stories draws them.
    out.push_back({"sxk", "セナ", 0x30305A, 0x5A5AC0, 0x2A2A6A, 1});
    out.push_back({"sxl", "ルリ", 0xE8E8F8, 0xC04060, 0xA02040, 0});
    return out;
  }();
  return characters;
}

namespace {

struct Background {
  const char* name;
  ArtCanvas (*draw)();
};
// An entry here serves both the lookup by name and the file list, where the name becomes the
// file's stem.
constexpr Background kBackgrounds[] = {{"park", Park},
                                       {"town_evening", TownEvening},
                                       {"starry_hill", StarryHill},
                                       {"seaside", Seaside},
                                       {"bedroom", Bedroom}};

}  // namespace

// Names must match exactly. An unknown name yields a canvas of 0 by 0 instead of an error, so
// callers can check the size.
ArtCanvas SampleStageBackground(const std::string& name) {
  for (const Background& b : kBackgrounds) {
    if (name == b.name) return b.draw();
  }
  return ArtCanvas(0, 0, false);
}

void AddSampleStageFiles(std::vector<SampleFile>* files) {
  auto add = [&](std::string path, std::function<ArtCanvas()> draw) {
    // The function holds its own copy of draw, because the parameter is gone by the time the
    // picture is wanted. Drawing and encoding wait until that call.
    files->push_back({std::move(path), [draw] { return WriteCrxV2(draw().ToCrx()); }});
  };
  for (const Background& b : kBackgrounds) {
    add(std::string("AdvData/GRP/bg/") + b.name + ".crx", b.draw);
  }
  for (const SampleRouteCharacter& who : SampleRouteCharacters()) {
    // Captures a copy of the character, so the stored function does not depend on the loop
    // variable.
    add(std::string("AdvData/GRP/st_") + who.code + ".crx", [who] { return Standing(who); });
  }
}

}  // namespace kestrel_tools
