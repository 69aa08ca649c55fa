/*
 * Draws the gallery and music mode pictures of the sample game from code and registers them as
 * files to be written. AddSampleGalleryFiles pairs a path with a callback, and a picture is drawn
 * and encoded when its callback runs. An event picture is built from back to front: Sky, then
 * Ground pasted over it, then Person. The thumbnail sheets draw the same event pictures again and
 * reduce them, so the two agree. Scattered details come from Next with seeds derived from
 * constants, so a build repeats its pictures from run to run.
 */
#include "tools/sample_gallery_art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "tools/art_canvas.h"
#include "tools/crx_writer.h"
#include "tools/label_font.h"
#include "tools/sample_screens.h"

namespace kestrel_tools {

namespace {

constexpr std::uint32_t kGold = 0xE8D8A0;
constexpr std::uint32_t kInk = 0xFFFFFF;
constexpr std::uint32_t kDarkInk = 0x2A1A08;
constexpr std::uint32_t kSkin = 0xF8DCC4;
constexpr std::uint32_t kClosedThumbnail = 0x3A3A48;

LabelFont& Font() { return SampleLabelFont(); }

// The places a scene is set in.
enum class Place { kPark, kSunset, kNight, kSnow, kFlowers, kFestival, kTownEvening };

// One event picture: who is in it, where, and how big the picture is.
struct EventPicture {
  // DrawEvent reads characters 3 and 8 of the name, so a name needs at least nine characters, and
  // the ninth should be a digit, as it also picks the dress.
  const char* name;
  int character;  // index into SampleCharacters()
  Place place;
  // Anything above 600 takes the tall layout in DrawEvent. ThumbnailCell reads the top 600 rows,
  // so a picture that has a thumbnail must not be lower than that.
  int height;
};
constexpr EventPicture kEvents[] = {
    {"ev_hxa_01", 0, Place::kPark, 600},     {"ev_hxa_02", 0, Place::kNight, 1200},
    {"ev_hxa_03", 0, Place::kSunset, 600},   {"ev_hxb_01", 1, Place::kTownEvening, 600},
    {"ev_hxc_01", 4, Place::kSnow, 600},     {"ev_hxd_01", 3, Place::kSunset, 600},
    {"ev_hxe_01", 5, Place::kFlowers, 600},  {"ev_hxf_01", 2, Place::kNight, 600},
    {"ev_sxk_01", 7, Place::kFestival, 600}, {"ev_sxl_01", 9, Place::kPark, 600},
};

const EventPicture* FindEvent(const std::string& name) {
  for (const EventPicture& e : kEvents) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

// A linear congruential step that wraps with unsigned arithmetic. The low bits of such a sequence
// repeat after short periods, so they are shifted out before callers take a remainder. The
// caller's seed moves on with each call, so an added or removed call changes what is drawn after
// it from that seed.
unsigned Next(unsigned* seed) {
  *seed = *seed * 1103515245u + 12345u;
  return *seed >> 8;
}

// The seed comes by value, so the draws here do not shift those of Ground. Positions follow h,
// which lets the same scene fill 600 or 1200 rows.
void Sky(ArtCanvas* c, int h, Place place, unsigned seed) {
  const int w = c->width();
  switch (place) {
    case Place::kPark:
    case Place::kFlowers:
      c->VerticalGradient(0, 0, w, h, 0x4A8AE0, 0xD0ECFA);
      c->Glow(w * 0.8, h * 0.15, h * 0.3, 0xFFF8D0, 200);
      c->Disc(w * 0.8, h * 0.15, h * 0.06, 0xFFFBE8);
      for (int i = 0; i < 4; ++i) {
        const double cx = Next(&seed) % w, cy = h * 0.1 + Next(&seed) % (h / 4);
        for (int p = -2; p <= 2; ++p) {
          c->Disc(cx + p * 28, cy + std::abs(p) * 6, 30 - std::abs(p) * 4, 0xFFFFFF, 220);
        }
      }
      break;
    case Place::kSunset:
      c->VerticalGradient(0, 0, w, h, 0x3A2A6A, 0xF8A060);
      c->Glow(w * 0.3, h * 0.62, h * 0.4, 0xFFD080, 220);
      c->Disc(w * 0.3, h * 0.62, h * 0.08, 0xFFE8B0);
      break;
    case Place::kNight:
    case Place::kFestival:
      c->VerticalGradient(0, 0, w, h, 0x060A20, 0x2A3A78);
      for (int i = 0; i < 140; ++i) {
        // Stars keep to the upper three quarters: at h 600 the remainder is taken by 451, giving
        // rows 0 to 450. The + 1 keeps the divisor above zero.
        const int x = Next(&seed) % w, y = Next(&seed) % (h * 3 / 4 + 1);
        c->Glow(x, y, 3 + Next(&seed) % 3, 0xFFF8E0, 110);
        c->Disc(x, y, 0.9, 0xFFFFFF);
      }
      c->Glow(w * 0.78, h * 0.14, 90, 0xE0E8FF, 120);
      c->Disc(w * 0.78, h * 0.14, 34, 0xF8F4E0);
      c->Disc(w * 0.78 + 14, h * 0.14 - 8, 30, 0x0C1230);  // a crescent
      break;
    case Place::kSnow:
      c->VerticalGradient(0, 0, w, h, 0xA8B8D0, 0xE8EEF6);
      break;
    case Place::kTownEvening:
      // Dusk over the roofs: violet above, the last orange low down, the first stars out.
      c->VerticalGradient(0, 0, w, h / 3, 0x3A2A6A, 0xC0607A);
      // Starts with the colour the upper gradient ends on, so no seam shows, and takes h - h / 3
      // rows so that the rounding of h / 3 leaves no gap.
      c->VerticalGradient(0, h / 3, w, h - h / 3, 0xC0607A, 0xF8B060);
      for (int i = 0; i < 24; ++i) {
        const int x = Next(&seed) % w, y = Next(&seed) % (h / 4 + 1);
        c->Glow(x, y, 3, 0xFFF4D8, 90);
        c->Disc(x, y, 0.8, 0xFFFFFF);
      }
      break;
  }
}

void Ground(ArtCanvas* c, int h, Place place, unsigned seed) {
  const int w = c->width();
  // A layer of its own that starts clear: the sky shows wherever nothing is drawn, and the paste
  // at the end puts the land over it.
  ArtCanvas land(w, h, true);
  switch (place) {
    case Place::kPark:
      land.Hills(h * 3 / 4, 30, 110, 0.4, 0x8AC070, 0x3A7030);
      for (int t = 0; t < 3; ++t) {
        const double x = 80 + t * 300 + Next(&seed) % 60, base = h * 0.74;
        land.FillRect(static_cast<int>(x) - 8, static_cast<int>(base - 90), 16, 90, 0x6A4A2A);
        land.ShadedDisc(x, base - 120, 56, 0x4A9A40);
      }
      break;
    case Place::kFlowers:
      land.Hills(h * 2 / 3, 24, 90, 1.3, 0x9AD070, 0x4A8A38);
      for (int i = 0; i < 260; ++i) {
        const int x = Next(&seed) % w, y = h * 2 / 3 + 20 + Next(&seed) % (h / 3);
        const std::uint32_t colours[] = {0xF8E060, 0xF090B0, 0xFFFFFF, 0xE06080};
        // Flowers grow towards the viewer: at h 600 the radius is 3.5 at row 420 and 8 at row 600.
        land.Disc(x, y, 3 + (y - h * 2 / 3) / 40.0, colours[Next(&seed) % 4]);
      }
      break;
    case Place::kSunset:
      // The water hides the foot of the sun that Sky drew: at h 600 it begins at row 384, while
      // the disc reaches down to row 420.
      land.VerticalGradient(0, static_cast<int>(h * 0.64), w, h - static_cast<int>(h * 0.64),
                            0x5A4A8A, 0x1A2A5A);
      for (int i = 0; i < 60; ++i) {
        const int y = static_cast<int>(h * 0.66) + Next(&seed) % (h / 3);
        land.FillRect(static_cast<int>(w * 0.3) - 40 + Next(&seed) % 80 - 40, y,
                      20 + Next(&seed) % 40, 2, 0xFFD090, 160);
      }
      break;
    case Place::kNight:
      land.Hills(h * 5 / 6, 26, 120, 2.0, 0x1A2A40, 0x0A1020);
      for (int i = 0; i < 12; ++i) {
        const int x = Next(&seed) % w, y = h * 5 / 6 + 10 + Next(&seed) % (h / 8);
        land.Glow(x, y, 8, 0xFFD070, 200);
      }
      break;
    case Place::kFestival:
      land.Hills(h * 5 / 6, 10, 200, 0.3, 0x3A2A2A, 0x1A1010);
      for (int i = 0; i < 9; ++i) {
        const double x = 40 + i * 92, y = h * 0.3 + (i % 2) * 30;
        land.FillRect(static_cast<int>(x), 0, 1, static_cast<int>(y), 0x202020);
        land.Glow(x, y + 20, 40, 0xFF7040, 160);
        land.Panel(static_cast<int>(x) - 14, static_cast<int>(y), 28, 40, 12, 0xFF6040, 0xC02010,
                   0x601000);
      }
      break;
    case Place::kTownEvening: {
      // A row of houses with lit windows, the street in front and its lamps just lit.
      const int street = h * 3 / 4;
      for (int x = -20; x < w; x += 96) {
        const int top = street - 150 - static_cast<int>(Next(&seed) % 90);
        const std::uint32_t wall = MixColour(0x5A4A6A, 0x8A6A7A, (Next(&seed) % 5) / 4.0);
        land.VerticalGradient(x, top, 90, street - top, wall, MixColour(wall, 0, 0.35));
        land.Triangle(x - 8, top + 1, x + 98, top + 1, x + 45, top - 34, MixColour(wall, 0, 0.5));
        for (int wy = top + 18; wy < street - 36; wy += 42) {
          // Two windows fit in a row, at x + 14 and x + 52; a third at x + 90 would fail the test.
          // Next runs for each of them, and about two in three are lit.
          for (int wx = x + 14; wx + 22 < x + 84; wx += 38) {
            const bool lit = Next(&seed) % 3 != 0;
            land.FillRect(wx, wy, 20, 24, lit ? 0xFFE0A0 : 0x3A3050);
          }
        }
      }
      land.VerticalGradient(0, street, w, h - street, 0x6A5A6A, 0x3A2E3E);
      land.FillRect(0, street, w, 4, 0x2A2230);
      for (int k = 0; k < 4; ++k) {
        const double x = 110 + k * 200, top = street - 170;
        land.FillRect(static_cast<int>(x) - 3, static_cast<int>(top), 6, 170, 0x2A2030);
        land.Glow(x, top, 60, 0xFFE0A0, 200);
        land.Disc(x, top, 9, 0xFFF4D0);
        land.Glow(x, street + 20, 70, 0xFFD890, 70);  // the pool of light on the street
      }
      break;
    }
    case Place::kSnow:
      land.Hills(h * 3 / 4, 34, 100, 1.0, 0xFFFFFF, 0xC8D4E8);
      for (int i = 0; i < 160; ++i) {
        land.Disc(Next(&seed) % w, Next(&seed) % h, 1.5 + Next(&seed) % 3, 0xFFFFFF, 220);
      }
      break;
  }
  c->Paste(land, 0, 0);
}

// A filled trapezoid with horizontal top and bottom edges, shaded from the left (lit) to the
// right.
void Trapezoid(ArtCanvas* c, double top, double topLeft, double topRight, double bottom,
               double bottomLeft, double bottomRight, std::uint32_t rgb) {
  // Works row by row: t goes from 0 at the top towards 1, and both edges are interpolated with it.
  // The bottom row itself is left out. Pixels outside the canvas are passed on to Blend unclipped,
  // which happens when a dress runs to row 801 of a 600-row picture.
  for (int y = static_cast<int>(top); y < static_cast<int>(bottom); ++y) {
    const double t = (y - top) / std::max(1.0, bottom - top);
    const double left = topLeft + (bottomLeft - topLeft) * t;
    const double right = topRight + (bottomRight - topRight) * t;
    for (int x = static_cast<int>(left); x <= static_cast<int>(right); ++x) {
      const double across = (x - left) / std::max(1.0, right - left);
      int cover = 255;
      // The border pixels are covered in part, which smooths the slanted edges: a left edge at
      // 10.3 gives pixel 10 a cover of 178 out of 255. If both edges fall in one pixel, the right
      // one decides.
      if (x == static_cast<int>(left)) cover = static_cast<int>((1.0 - (left - x)) * 255);
      if (x == static_cast<int>(right)) cover = static_cast<int>((right - x) * 255);
      c->Blend(x, y, MixColour(MixColour(rgb, 0xFFFFFF, 0.12), MixColour(rgb, 0, 0.25), across),
               std::max(0, std::min(255, cover)));
    }
  }
}

// How a character wears her hair: long and straight, twin tails, a short bob or a ponytail.
enum class HairStyle { kLong, kTwinTails, kBob, kPonytail };

// A girl seen from the waist (or the knees, in a tall picture) up: hair in her colour and her own
// style, eyes, a dress, lit from the upper left. `look` picks the dress.
void Person(ArtCanvas* c, double cx, double cy, double r, int character, int look,
            double dressLength = 6) {
  // The mask limits the index to 0 to 15. The remainder below picks the hair style, so character 5
  // wears twin tails and character 7 a ponytail.
  const SampleCharacter& who = SampleCharacters()[character & 15];
  const HairStyle style = static_cast<HairStyle>(character % 4);
  const std::uint32_t hair = who.hair;
  const std::uint32_t shade = MixColour(hair, 0x000000, 0.3);
  const std::uint32_t dress = look % 2 == 0 ? MixColour(hair, 0xFFFFFF, 0.55) : 0x2A3A6A;
  // Hair behind the head and shoulders.
  c->Disc(cx, cy - r * 0.05, r * 1.15, shade);
  // The order of drawing is the depth: this back hair must come before the dress, the dress before
  // the neck, and the neck before the head, whose discs cover its upper end.
  switch (style) {
    case HairStyle::kLong:
      Trapezoid(c, cy, cx - r * 1.15, cx + r * 1.15, cy + r * 2.6, cx - r * 1.35, cx + r * 1.35,
                shade);
      break;
    case HairStyle::kTwinTails:
      for (int side = -1; side <= 1; side += 2) {
        c->ShadedDisc(cx + side * r * 1.25, cy - r * 0.3, r * 0.45, hair);
        Trapezoid(c, cy - r * 0.2, cx + side * r * 1.25 - r * 0.35, cx + side * r * 1.25 + r * 0.35,
                  cy + r * 2.8, cx + side * r * 1.4 - r * 0.15, cx + side * r * 1.4 + r * 0.15,
                  shade);
      }
      break;
    case HairStyle::kBob:
      Trapezoid(c, cy, cx - r * 1.15, cx + r * 1.15, cy + r * 0.9, cx - r * 1.05, cx + r * 1.05,
                shade);
      break;
    case HairStyle::kPonytail:
      c->ShadedDisc(cx + r * 0.9, cy - r * 0.85, r * 0.4, hair);
      Trapezoid(c, cy - r * 0.8, cx + r * 0.9, cx + r * 1.5, cy + r * 2.2, cx + r * 1.2,
                cx + r * 1.6, shade);
      break;
  }
  // Dress, sleeves and neck.
  Trapezoid(c, cy + r * 1.15, cx - r * 1.0, cx + r * 1.0, cy + r * dressLength, cx - r * 1.9,
            cx + r * 1.9, dress);
  c->Panel(static_cast<int>(cx - r * 1.15), static_cast<int>(cy + r * 1.05),
           static_cast<int>(r * 2.3), static_cast<int>(r * 0.9), static_cast<int>(r * 0.4), dress,
           MixColour(dress, 0, 0.12), MixColour(dress, 0, 0.4));
  c->FillRect(static_cast<int>(cx - r * 0.22), static_cast<int>(cy + r * 0.7),
              static_cast<int>(r * 0.44), static_cast<int>(r * 0.5), MixColour(kSkin, 0, 0.1));
  c->Triangle(cx - r * 0.3, cy + r * 1.08, cx + r * 0.3, cy + r * 1.08, cx, cy + r * 1.55,
              MixColour(kSkin, 0, 0.05));
  c->Disc(cx, cy + r * 1.75, r * 0.12, MixColour(hair, 0xFFFFFF, 0.2));  // a brooch
  // Head, fringe and a hair ornament.
  c->ShadedDisc(cx, cy - r * 0.1, r, hair);
  // The face is smaller and set lower than the hair disc, so hair shows above it from cy - 1.1 r
  // to cy - 0.58 r. The two triangles then lay the fringe over its upper part.
  c->ShadedDisc(cx, cy + r * 0.2, r * 0.78, kSkin);
  c->Triangle(cx - r * 0.9, cy - r * 0.5, cx + r * 0.25, cy - r * 0.6, cx - r * 0.55, cy + r * 0.1,
              hair);
  c->Triangle(cx + r * 0.9, cy - r * 0.5, cx - r * 0.1, cy - r * 0.6, cx + r * 0.5, cy + r * 0.05,
              hair);
  if (style == HairStyle::kBob) {
    c->FillRect(static_cast<int>(cx - r * 0.9), static_cast<int>(cy - r * 0.72),
                static_cast<int>(r * 1.8), static_cast<int>(r * 0.1), 0xFFFFFF);  // a headband
  } else {
    c->Star(cx - r * 0.75, cy - r * 0.75, r * 0.28, r * 0.12, MixColour(0xFFFFFF, hair, 0.3));
  }
  for (int side = -1; side <= 1; side += 2) {
    const double ex = cx + side * r * 0.32, ey = cy + r * 0.25;
    c->Disc(ex, ey, r * 0.16, 0xFFFFFF);
    c->Disc(ex, ey + r * 0.01, r * 0.13, who.eyes);
    c->Disc(ex - r * 0.05, ey - r * 0.05, r * 0.045, 0xFFFFFF);
    // The minimum of one pixel keeps the line above the eye visible in small portraits, where r is
    // 13 and 0.04 r is 0.52.
    c->FillRect(static_cast<int>(ex - r * 0.14), static_cast<int>(ey - r * 0.3),
                static_cast<int>(r * 0.28), static_cast<int>(std::max(1.0, r * 0.04)), shade);
    c->Glow(cx + side * r * 0.52, cy + r * 0.55, r * 0.2, 0xF08080, 110);
  }
  c->Triangle(cx - r * 0.1, cy + r * 0.6, cx + r * 0.1, cy + r * 0.6, cx, cy + r * 0.7, 0xC04050);
}

ArtCanvas DrawEvent(const EventPicture& e) {
  ArtCanvas c(800, e.height, false);
  // For ev_hxa_01 this is 104 * 131 + 49 * 7 + 600 = 14567. Ground gets the next number, so its
  // draws do not repeat those of Sky.
  const unsigned seed = static_cast<unsigned>(e.name[3] * 131 + e.name[8] * 7 + e.height);
  Sky(&c, e.height, e.place, seed);
  Ground(&c, e.height, e.place, seed + 1);
  const SampleCharacter& who = SampleCharacters()[e.character];
  const double x = e.place == Place::kTownEvening ? 280 : e.place == Place::kSunset ? 520 : 400;
  if (e.height > 600) {
    // The tall picture: she stands on the hill under the stars, her name written above her.
    Font().DrawCentred(&c, who.name, 0, 120, 800, 60, 48, 0xFFF0C0);
    c.Star(400, 70, 26, 10, 0xFFF0A0);
    // The head is at row 640 and the dress ends 5 r lower, at row 1060, so the hem shows above the
    // bottom edge of 1200. In the low pictures the dress runs past row 600 and the edge cuts it
    // off.
    Person(&c, x, 640, 84, e.character, e.name[8] - '0', 5.0);
  } else {
    Person(&c, x, 250, 92, e.character, e.name[8] - '0');
  }
  return c;
}

// A box-filtered reduction of the rectangle (x, y, w, h) of `from` to outW x outH.
ArtCanvas Shrink(const ArtCanvas& from, int x, int y, int w, int h, int outW, int outH) {
  ArtCanvas out(outW, outH, false);
  for (int j = 0; j < outH; ++j) {
    for (int i = 0; i < outW; ++i) {
      // Neighbouring boxes share a bound from the same integer formula, so they neither overlap
      // nor leave a gap when the sizes do not divide: from 800 to 96, the columns start at 0, 8,
      // 16 and 25.
      const int x0 = x + i * w / outW, x1 = x + (i + 1) * w / outW;
      const int y0 = y + j * h / outH, y1 = y + (j + 1) * h / outH;
      std::uint64_t r = 0, g = 0, b = 0, n = 0;
      for (int v = y0; v < y1; v += 2) {
        for (int u = x0; u < x1; u += 2) {
          const std::uint32_t p = from.Get(u, v);
          r += p >> 16 & 0xFF;
          g += p >> 8 & 0xFF;
          b += p & 0xFF;
          ++n;
        }
      }
      // A box is empty when the output is larger than the input; the pixel then turns black
      // instead of dividing by zero.
      if (n == 0) n = 1;
      out.Set(i, j, static_cast<std::uint32_t>((r / n) << 16 | (g / n) << 8 | (b / n)));
    }
  }
  return out;
}

// A button with its highlighted look `highlightDy` lower on the same sheet.
void ButtonPair(ArtCanvas* c, int x, int y, int w, int h, int hx, int hy, const std::string& label,
                int size) {
  // Both looks are w x h in size, the normal one at (x, y) and the highlighted one at (hx, hy);
  // the caller has to keep the two cells apart. The inset leaves a clear pixel around the panel.
  c->Panel(x + 1, y + 1, w - 2, h - 2, h / 3, kSampleButtonTop, kSampleButtonBottom, kGold, 235);
  Font().DrawCentred(c, label, x, y, w, h, size, kInk);
  c->Panel(hx + 1, hy + 1, w - 2, h - 2, h / 3, kSampleHighlightTop, kSampleHighlightBottom,
           0xFFF4D0);
  Font().DrawCentred(c, label, hx, hy, w, h, size, kDarkInk, false);
}

// An arrow pointing left (dir -1) or right (1), up (-2) or down (2) in a box.
void Arrow(ArtCanvas* c, int x, int y, int w, int h, int dir, std::uint32_t rgb) {
  // s is the arrow's half size, from the shorter side of the box: a 72 x 32 box gives 10.24,
  // whichever way it points. A `dir` other than the four draws nothing.
  const double cx = x + w / 2.0, cy = y + h / 2.0, s = std::min(w, h) * 0.32;
  if (dir == -1) c->Triangle(cx - s, cy, cx + s, cy - s, cx + s, cy + s, rgb);
  if (dir == 1) c->Triangle(cx + s, cy, cx - s, cy - s, cx - s, cy + s, rgb);
  if (dir == -2) c->Triangle(cx, cy - s, cx - s, cy + s, cx + s, cy + s, rgb);
  if (dir == 2) c->Triangle(cx, cy + s, cx - s, cy - s, cx + s, cy - s, rgb);
}

void ArrowButton(ArtCanvas* c, int x, int y, int w, int h, int dir, bool highlighted) {
  c->Panel(x + 1, y + 1, w - 2, h - 2, h / 3, highlighted ? kSampleHighlightTop : kSampleButtonTop,
           highlighted ? kSampleHighlightBottom : kSampleButtonBottom,
           highlighted ? 0xFFF4D0 : kGold);
  Arrow(c, x, y, w, h, dir, highlighted ? kDarkInk : kInk);
}

ArtCanvas GalleryBackground() {
  ArtCanvas c(800, 600, false);
  c.VerticalGradient(0, 0, 800, 600, 0x1A2448, 0x4A3A6A);
  unsigned seed = 5;
  for (int i = 0; i < 50; ++i) {
    const int x = Next(&seed) % 800, y = Next(&seed) % 600;
    c.Glow(x, y, 4, 0xFFF0D0, 80);
  }
  c.Panel(24, 20, 240, 54, 16, kSampleButtonTop, kSampleButtonBottom, kGold);
  Font().DrawCentred(&c, "ギャラリー", 24, 20, 240, 54, 28, kInk);
  c.Panel(300, 108, 420, 316, 16, 0x141C38, 0x0C1024, 0x5A6A9A, 210);
  c.Panel(262, 444, 200, 68, 14, 0x141C38, 0x0C1024, 0x5A6A9A, 180);
  return c;
}

// Digits as the gallery's counters cut them: `w` x `h` cells from x 0, the slash after the nine.
void Digits(ArtCanvas* c, int y, int w, int h, int size, std::uint32_t rgb) {
  for (int d = 0; d <= 10; ++d) {
    const std::string label = d == 10 ? "/" : std::string(1, static_cast<char>('0' + d));
    Font().DrawCentred(c, label, w * d, y, w, h, size, rgb);
  }
}

ArtCanvas GalleryButtons() {
  ArtCanvas c(256, 336, true);
  ButtonPair(&c, 0, 0, 112, 32, 0, 32, "もどる", 18);
  // The gallery places its arrows 16 units below the page counter's top, their cells reaching
  // under the counter's digits: each arrow is drawn in the lower 32 rows of its 72 x 40 cell, the
  // rows above left clear so the counter shows whole.
  ArrowButton(&c, 112, 8, 72, 32, -1, false);
  // The highlighted arrows lie 40 rows below the normal ones, one cell height.
  ArrowButton(&c, 112, 48, 72, 32, -1, true);
  ArrowButton(&c, 184, 8, 72, 32, 1, false);
  ArrowButton(&c, 184, 48, 72, 32, 1, true);
  Digits(&c, 120, 16, 24, 22, kInk);
  Digits(&c, 242, 10, 16, 14, 0xFFF0C0);
  // The closed thumbnail: a locked, dim card.
  c.Panel(1, 260, 94, 70, 8, kClosedThumbnail, 0x202028, 0x5A5A6A);
  c.Panel(36, 288, 24, 20, 4, 0x707080, 0x484858, 0x9090A0);
  c.Disc(48, 286, 8, 0x606070);
  // Painting the card's colour over the middle turns the disc into the ring of the padlock.
  c.Disc(48, 286, 4, kClosedThumbnail);
  Font().DrawCentred(&c, "？", 0, 308, 96, 20, 14, 0xA0A0B0, false);
  return c;
}

// The gallery groups as their sheets lay them out (the player's table of the same layout).
struct SheetLayout {
  const char* sheet;
  int pages;
  // The number of the group's first picture. Pages count nine slots each, used or not, so
  // thumbnail_hxa ends at 0 + 9 * 2 + 5 = 23 and the next group starts at 24.
  int base;
  int thumbs[3];
  // Slot numbers from `threshold` up are moved back by `skip`, which closes the gap left by a
  // short page. In thumbnail_hxa page 1 has one picture, slot 9, so page 2, starting at slot 18,
  // moves to cell 10.
  int threshold;
  int skip;
  int columns;
  // Distance in pixels from a cell down to its highlighted copy. It has to be at least 72 times
  // the number of cell rows, or the copies would cover normal cells: 144 for two rows, 72 for the
  // single row of thumbnail_cmn.
  int highlight;
  int character;  // the group's heroine
};
constexpr SheetLayout kSheets[] = {
    {"thumbnail_hxa", 3, 0, {9, 1, 6}, 18, 8, 10, 144, 0},
    {"thumbnail_hxb", 2, 24, {7, 7, 0}, 9, 2, 7, 144, 2},
    {"thumbnail_hxc", 3, 40, {9, 1, 9}, 18, 8, 10, 144, 3},
    {"thumbnail_hxd", 3, 67, {9, 4, 6}, 18, 5, 10, 144, 4},
    {"thumbnail_hxe", 2, 91, {8, 9, 0}, 9, 0, 9, 144, 5},
    {"thumbnail_hxf", 2, 109, {8, 7, 0}, 9, 1, 8, 144, 8},
    {"thumbnail_cmn", 2, 125, {4, 4, 0}, 9, 5, 8, 72, 7},
};

// The picture of a thumbnail whose first variant the sample shows, or nullptr.
const EventPicture* ThumbnailEvent(int number) {
  // These numbers follow `base` in kSheets: 0, 24, 40, 67, 91, 109 and 125 open their groups. A
  // changed base needs the same change here, or the event pictures land in the wrong cells.
  switch (number) {
    case 0:
      return FindEvent("ev_hxa_01");
    case 1:
      return FindEvent("ev_hxa_02");
    case 24:
      return FindEvent("ev_hxb_01");
    case 40:
      return FindEvent("ev_hxc_01");
    case 67:
      return FindEvent("ev_hxd_01");
    case 91:
      return FindEvent("ev_hxe_01");
    case 109:
      return FindEvent("ev_hxf_01");
    case 125:
      return FindEvent("ev_sxk_01");
    case 126:
      return FindEvent("ev_sxl_01");
    default:
      return nullptr;
  }
}

// A thumbnail cell: a small copy of the event picture, or for pictures the sample does not have
// a little portrait of the group's heroine with the picture's number.
ArtCanvas ThumbnailCell(int number, int character) {
  if (const EventPicture* e = ThumbnailEvent(number)) {
    const ArtCanvas full = DrawEvent(*e);
    return Shrink(full, 0, 0, 800, 600, 96, 72);
  }
  ArtCanvas c(96, 72, false);
  const SampleCharacter& who = SampleCharacters()[character];
  c.VerticalGradient(0, 0, 96, 72, MixColour(who.hair, 0xFFFFFF, 0.6), MixColour(who.hair, 0, 0.2));
  // The picture number doubles as `look`, so neighbouring portraits differ in dress.
  Person(&c, 48, 26, 13, character, number);
  char label[8];
  std::snprintf(label, sizeof label, "%03d", number);
  Font().Draw(&c, label, 4, 56, 12, 0xFFFFFF);
  return c;
}

ArtCanvas ThumbnailSheet(const SheetLayout& s) {
  // A first pass finds the highest cell in use, which sets the size of the sheet. It must map
  // slots to cells just as the drawing pass below does.
  int cells = 0;
  for (int p = 0; p < s.pages; ++p) {
    for (int i = 0; i < s.thumbs[p]; ++i) {
      int idx = 9 * p + i;
      if (idx >= s.threshold) idx -= s.skip;
      cells = std::max(cells, idx + 1);
    }
  }
  // Rounds up: 16 cells in 10 columns give 2 rows, and thumbnail_hxa becomes 960 x 288.
  const int rows = (cells + s.columns - 1) / s.columns;
  ArtCanvas c(96 * s.columns, s.highlight + 72 * rows, true);
  for (int p = 0; p < s.pages; ++p) {
    for (int i = 0; i < s.thumbs[p]; ++i) {
      int idx = 9 * p + i;
      if (idx >= s.threshold) idx -= s.skip;
      const int x = 96 * (idx % s.columns), y = 72 * (idx / s.columns);
      const ArtCanvas cell = ThumbnailCell(s.base + 9 * p + i, s.character);
      c.Paste(cell, x, y);
      c.Paste(cell, x, y + s.highlight);
      // The highlighted look: a golden frame and a little light.
      for (int t = 0; t < 3; ++t) {
        c.FillRect(x + t, y + s.highlight + t, 96 - 2 * t, 1, kSampleHighlightTop);
        c.FillRect(x + t, y + s.highlight + 71 - t, 96 - 2 * t, 1, kSampleHighlightBottom);
        c.FillRect(x + t, y + s.highlight + t, 1, 72 - 2 * t, kSampleHighlightTop);
        c.FillRect(x + 95 - t, y + s.highlight + t, 1, 72 - 2 * t, kSampleHighlightBottom);
      }
      c.Glow(x + 48, y + s.highlight + 36, 50, 0xFFF8E0, 50);
    }
  }
  return c;
}

// --- Music mode ---

ArtCanvas MusicBackground() {
  ArtCanvas c(800, 600, false);
  c.VerticalGradient(0, 0, 800, 600, 0x102040, 0x2A1A4A);
  unsigned seed = 17;
  for (int i = 0; i < 18; ++i) {
    const double x = Next(&seed) % 800, y = Next(&seed) % 600;
    Font().Draw(&c, i % 2 == 0 ? "♪" : "♫", static_cast<int>(x), static_cast<int>(y), 20,
                MixColour(0x2A3A6A, 0x6A7AB0, (i % 5) / 5.0));
  }
  c.Panel(24, 20, 260, 54, 16, kSampleButtonTop, kSampleButtonBottom, kGold);
  Font().DrawCentred(&c, "音楽鑑賞", 24, 20, 260, 54, 28, kInk);
  // The playing plate's frame, the list and the scroll bar's track.
  c.Panel(62, 90, 311, 43, 10, 0x0A1020, 0x141C38, kGold, 220);
  c.Panel(56, 156, 700, 338, 16, 0x141C38, 0x0C1024, 0x5A6A9A, 210);
  c.Panel(741, 140, 20, 362, 8, 0x0A0E1C, 0x1A2040, 0x5A6A9A);
  return c;
}

ArtCanvas MusicSecondBackground() {
  ArtCanvas c(64, 64, false);
  c.VerticalGradient(0, 0, 64, 64, 0x102040, 0x2A1A4A);
  return c;
}

ArtCanvas MusicButtons() {
  ArtCanvas c(256, 280, true);
  const char* labels[] = {"再生", "停止", "リピート", "―"};
  for (int b = 0; b < 4; ++b) ButtonPair(&c, 64 * b, 0, 64, 24, 64 * b, 24, labels[b], 13);
  ArrowButton(&c, 88, 216, 16, 16, -2, false);
  ArrowButton(&c, 104, 216, 16, 16, -2, true);
  ArrowButton(&c, 88, 232, 16, 16, 2, false);
  ArrowButton(&c, 104, 232, 16, 16, 2, true);
  c.Panel(40, 216, 16, 16, 5, 0xFFF0C0, 0xC8A050, 0xFFFFFF);  // the scroll position mark
  ButtonPair(&c, 137, 216, 112, 32, 137, 248, "もどる", 18);
  return c;
}

// The 51 track titles: "NN <something> の <tune>".
std::string TrackTitle(int track) {
  static const char* const kFirst[17] = {"星", "風", "朝", "夜", "雪", "花", "空", "海", "月",
                                         "光", "雨", "森", "丘", "街", "夢", "鐘", "虹"};
  static const char* const kSecond[3] = {"うた", "みち", "しらべ"};
  char number[4];
  std::snprintf(number, sizeof number, "%02d", track);
  // 17 nouns times 3 endings give 51 different titles. Track 18 has k 17 and so 星 again, now with
  // みち; track 51 takes 虹 and しらべ. Tracks outside 1 to 51 would index outside the tables.
  const int k = track - 1;
  return std::string(number) + "  " + kFirst[k % 17] + "の" + kSecond[k / 17];
}

ArtCanvas TrackPlates() {
  // Three columns of 296 and three blocks of 18 rows of 32, 576 per block, one block for each
  // look.
  ArtCanvas c(888, 1728, true);
  const std::uint32_t tops[3] = {0x2A3C6A, kSampleHighlightTop, 0x3A8A5A};
  const std::uint32_t bottoms[3] = {0x141C38, kSampleHighlightBottom, 0x1A4A2A};
  for (int track = 1; track <= 51; ++track) {
    const int idx = track - 1;
    const std::string title = TrackTitle(track);
    for (int look = 0; look < 3; ++look) {
      // Track 20 has idx 19 and lands in column 1, row 1: x 296 and y 32, 608 or 1184 depending on
      // the look.
      const int x = 296 * (idx / 18), y = 32 * (idx % 18) + 576 * look;
      c.Panel(x + 1, y + 1, 295, 31, 10, tops[look], bottoms[look], look == 1 ? 0xFFF4D0 : kGold);
      if (look == 2) Font().Draw(&c, "♪", x + 8, y + 7, 18, 0xFFFFFF);
      Font().Draw(&c, title, x + 30, y + 7, 18, look == 1 ? kDarkInk : kInk);
    }
  }
  return c;
}

}  // namespace

void AddSampleGalleryFiles(std::vector<SampleFile>* files) {
  auto system = [&](const char* name, std::function<ArtCanvas()> draw) {
    // `draw` is captured by copy, since the parameter is gone by the time the callback runs.
    files->push_back({std::string("AdvData/GRP/SYSTEM/") + name + ".crx",
                      [draw] { return WriteCrxV2(draw().ToCrx()); }});
  };
  system("cgmode_BG00", GalleryBackground);
  system("common_cg_chip00", GalleryButtons);
  // Capturing the entries by reference works here and for kEvents below because both tables are
  // static and outlive this function. Entries of a local table would have to be copied.
  for (const SheetLayout& s : kSheets) {
    system(s.sheet, [&s] { return ThumbnailSheet(s); });
  }
  for (const EventPicture& e : kEvents) {
    files->push_back({std::string("AdvData/GRP/bg/") + e.name + ".crx",
                      [&e] { return WriteCrxV2(DrawEvent(e).ToCrx()); }});
  }
  system("musicmode_BG00", MusicBackground);
  system("musicmode_BG01", MusicSecondBackground);
  system("musicmode_chip00", MusicButtons);
  system("bgm_sam", TrackPlates);
}

}  // namespace kestrel_tools
