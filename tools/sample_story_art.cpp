#include "tools/sample_story_art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "player/game/screens/scene_replay_groups.h"
#include "tools/art_canvas.h"
#include "tools/crx_writer.h"
#include "tools/label_font.h"
#include "tools/sample_screens.h"
#include "tools/sample_stage_art.h"

namespace kestrel_tools {

namespace {

constexpr std::uint32_t kGold = 0xE8D8A0;
constexpr std::uint32_t kInk = 0xFFFFFF;
constexpr std::uint32_t kDarkInk = 0x2A1A08;
constexpr std::uint32_t kButtonTop = 0x3A5A9A;
constexpr std::uint32_t kButtonBottom = 0x1C2C5C;
constexpr std::uint32_t kLitTop = 0xF6D47A;
constexpr std::uint32_t kLitBottom = 0xC8902E;

LabelFont& Font() { return SampleLabelFont(); }

// A heroine of the route menus: her name, colours and the tint of her backgrounds.
struct Heroine {
  const char* code;
  const char* name;
  std::uint32_t hair;
  std::uint32_t eyes;
  std::uint32_t dress;
  std::uint32_t sky;
};

// The six heroines in the order of the route menus' tiles (hxa, hxb, hxd, hxc, hxe, hxf), with
// the names and colours the other screens give them, and the two of the third group.
Heroine TileHeroine(int k) {
  // Places of hxa, hxb, hxd, hxc, hxe, hxf in the system-voice order of SampleCharacters().
  static const int kVoiceIndex[6] = {0, 1, 3, 4, 5, 2};
  static const char* const kCodes[6] = {"hxa", "hxb", "hxd", "hxc", "hxe", "hxf"};
  static const std::uint32_t kDresses[6] = {0xF0F0F8, 0x3A5A8A, 0xE890A0,
                                            0x60A0C0, 0xF8E8B0, 0x8A4A8A};
  static const std::uint32_t kSkies[6] = {0x6AA8E8, 0x8AC070, 0xF0A070,
                                          0x70C8D8, 0xF0B0C8, 0xB090E0};
  const SampleCharacter& c = SampleCharacters()[kVoiceIndex[k]];
  return {kCodes[k], c.name, c.hair, c.eyes, kDresses[k], kSkies[k]};
}

Heroine UltimateHeroine(int k) {
  return k == 0 ? Heroine{"sxk", "セナ", 0x30305A, 0x5A5AC0, 0x202040, 0x2A2A6A}
                : Heroine{"sxl", "ルリ", 0xE8E8F8, 0xC04060, 0xA02040, 0x6A2A4A};
}

// A picture button: a rounded, shaded face with a centred label; the highlighted look glows gold.
void Button(ArtCanvas* c, int x, int y, int w, int h, const std::string& label, bool lit,
            int size) {
  if (lit) {
    c->Panel(x + 1, y + 1, w - 2, h - 2, h / 3, kLitTop, kLitBottom, 0xFFF4D0);
    Font().DrawCentred(c, label, x, y, w, h, size, kDarkInk, false);
  } else {
    c->Panel(x + 1, y + 1, w - 2, h - 2, h / 3, kButtonTop, kButtonBottom, kGold, 235);
    Font().DrawCentred(c, label, x, y, w, h, size, kInk);
  }
}

// A night sky with stars over a gradient.
void Stars(ArtCanvas* c, int height, int count, unsigned seed) {
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int x = static_cast<int>((seed >> 8) % static_cast<unsigned>(c->width()));
    seed = seed * 1103515245u + 12345u;
    const int y = static_cast<int>((seed >> 8) % static_cast<unsigned>(std::max(1, height)));
    const double size = 0.8 + (seed >> 4) % 3 * 0.6;
    c->Glow(x, y, size * 3, 0xFFF8E0, 90);
    c->Disc(x, y, size * 0.6, 0xFFFFFF);
  }
}

// A heroine from the waist up, `h` units tall from the top of her hair to the bottom, facing
// the viewer: dress and shoulders, neck, hair behind and in front, eyes with highlights, blush
// and a small smile, lit from the upper left.
void Portrait(ArtCanvas* c, double cx, double top, double h, const Heroine& who) {
  const double r = h * 0.2;  // head radius
  const double headY = top + r * 1.15;
  // Hair falling behind the shoulders.
  c->Disc(cx, headY + r * 0.2, r * 1.25, MixColour(who.hair, 0x000000, 0.3));
  c->Triangle(cx - r * 1.25, headY, cx + r * 1.25, headY, cx - r * 1.3, headY + r * 2.6,
              MixColour(who.hair, 0x000000, 0.3));
  c->Triangle(cx + r * 1.25, headY, cx + r * 1.3, headY + r * 2.6, cx - r * 1.3, headY + r * 2.6,
              MixColour(who.hair, 0x000000, 0.3));
  // Shoulders and dress: a wide rounded panel with a collar.
  const double bodyTop = headY + r * 1.2;
  c->Panel(static_cast<int>(cx - r * 1.9), static_cast<int>(bodyTop), static_cast<int>(r * 3.8),
           static_cast<int>(top + h - bodyTop), static_cast<int>(r * 0.9),
           MixColour(who.dress, 0xFFFFFF, 0.2), MixColour(who.dress, 0x000000, 0.3),
           MixColour(who.dress, 0x000000, 0.5));
  c->Triangle(cx - r * 0.6, bodyTop, cx + r * 0.6, bodyTop, cx, bodyTop + r * 0.9, 0xF8DCC4);
  c->Triangle(cx - r * 0.75, bodyTop, cx - r * 0.1, bodyTop + r * 1.0, cx - r * 0.9,
              bodyTop + r * 0.5, 0xFFFFFF);
  c->Triangle(cx + r * 0.75, bodyTop, cx + r * 0.1, bodyTop + r * 1.0, cx + r * 0.9,
              bodyTop + r * 0.5, 0xFFFFFF);
  c->Disc(cx, bodyTop + r * 0.95, r * 0.12, 0xD04050);  // a ribbon
  // Neck and head.
  c->FillRect(static_cast<int>(cx - r * 0.22), static_cast<int>(headY + r * 0.7),
              static_cast<int>(r * 0.44), static_cast<int>(r * 0.6), 0xE8C8B0);
  c->ShadedDisc(cx, headY - r * 0.1, r * 1.02, who.hair);
  c->ShadedDisc(cx, headY + r * 0.18, r * 0.78, 0xF8DCC4);
  // Fringe.
  c->Triangle(cx - r * 0.85, headY - r * 0.45, cx + r * 0.25, headY - r * 0.6, cx - r * 0.55,
              headY + r * 0.1, who.hair);
  c->Triangle(cx + r * 0.85, headY - r * 0.45, cx - r * 0.15, headY - r * 0.6, cx + r * 0.5,
              headY + r * 0.05, who.hair);
  c->Triangle(cx - r * 0.2, headY - r * 0.7, cx + r * 0.3, headY - r * 0.6, cx + r * 0.05,
              headY - r * 0.05, who.hair);
  for (int side = -1; side <= 1; side += 2) {
    const double ex = cx + side * r * 0.32;
    c->Disc(ex, headY + r * 0.22, r * 0.15, who.eyes);
    c->Disc(ex, headY + r * 0.28, r * 0.08, MixColour(who.eyes, 0x000000, 0.5));
    c->Disc(ex - r * 0.05, headY + r * 0.15, r * 0.05, 0xFFFFFF);
    c->Glow(cx + side * r * 0.5, headY + r * 0.5, r * 0.2, 0xF08080, 110);
  }
  c->Triangle(cx - r * 0.12, headY + r * 0.6, cx + r * 0.12, headY + r * 0.6, cx, headY + r * 0.7,
              0xC04050);
}

// A daytime place: sky, sun, clouds, two lines of hills and a little house with a lit window.
void DayScene(ArtCanvas* c, std::uint32_t sky, unsigned seed) {
  c->VerticalGradient(0, 0, c->width(), c->height(), MixColour(sky, 0x103070, 0.35),
                      MixColour(sky, 0xFFFFFF, 0.6));
  const double sunX = 80 + seed % 5 * 60;
  c->Glow(sunX, 90, 110, 0xFFF8D0, 200);
  c->Disc(sunX, 90, 28, 0xFFFBE8);
  for (int i = 0; i < 4; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double x = (seed >> 8) % 760 + 20, y = 60 + (seed >> 4) % 140;
    for (int p = 0; p < 4; ++p)
      c->Disc(x + p * 22 - 33, y + (p % 2) * 8, 22 - p % 2 * 4, 0xFFFFFF, 220);
  }
  const double h = c->height();
  c->Hills(static_cast<int>(h * 0.72), 40, 90 + seed % 40, seed % 7 * 0.5,
           MixColour(0x7AB060, sky, 0.25), 0x3A7030);
  c->Hills(static_cast<int>(h * 0.84), 26, 60, seed % 5 * 0.9, 0x5A9A48, 0x2A5A20);
  const int hx = 300 + static_cast<int>(seed % 80);
  const int hy = static_cast<int>(h * 0.62);
  c->Panel(hx, hy, 90, 64, 4, 0xF0E8D8, 0xC8B8A0, 0x806850);
  c->Triangle(hx - 12, hy + 2, hx + 102, hy + 2, hx + 45, hy - 44, 0xB04A3A);
  c->FillRect(hx + 14, hy + 18, 18, 18, 0xFFE8A0);
  c->FillRect(hx + 56, hy + 28, 20, 36, 0x6A4A2A);
}

// An evening stage: curtains, a wooden floor and a spotlight in the heroine's colour.
void StageScene(ArtCanvas* c, std::uint32_t tint, unsigned seed) {
  const int w = c->width(), h = c->height();
  c->VerticalGradient(0, 0, w, h, 0x100818, MixColour(tint, 0x200818, 0.6));
  Stars(c, h / 2, 40, seed);
  c->VerticalGradient(0, h * 3 / 4, w, h / 4, 0x6A4020, 0x3A2010);
  for (int x = 0; x < w; x += 40) c->FillRect(x, h * 3 / 4, 2, h / 4, 0x2A1808, 160);
  c->Glow(w * 0.28, h * 0.75, 260, MixColour(tint, 0xFFFFFF, 0.5), 150);
  for (int side = 0; side < 2; ++side) {
    for (int fold = 0; fold < 4; ++fold) {
      const int x = side == 0 ? fold * 22 : w - 88 + fold * 22;
      c->VerticalGradient(x, 0, 20, h, 0xA0203A, 0x501020);
      c->FillRect(x + 14, 0, 6, h, 0x300810, 120);
    }
  }
  c->VerticalGradient(0, 0, w, 36, 0xB02840, 0x601020);
  for (int x = 0; x < w; x += 30) c->Disc(x + 15, 36, 15, 0x801830);
}

// The name plate a background carries under its portrait.
void NamePlate(ArtCanvas* c, int x, int y, const std::string& caption, const std::string& name) {
  c->Panel(x, y, 300, 64, 16, 0x24346A, 0x101838, kGold, 220);
  Font().Draw(c, caption, x + 16, y + 6, 16, 0xD0D8F0);
  Font().Draw(c, name, x + 16, y + 26, 30, kInk);
}

ArtCanvas RouteBackground(bool drama, int k) {
  ArtCanvas c(800, 600, false);
  const Heroine who = TileHeroine(k);
  if (drama) {
    StageScene(&c, who.hair, 50u + static_cast<unsigned>(k));
  } else {
    DayScene(&c, who.sky, 30u + static_cast<unsigned>(k) * 7u);
  }
  // A panel behind the tiles on the right.
  c.Panel(428, 140, 354, 346, 20, 0x1A2448, 0x0E1430, 0x5A6A9A, 150);
  Portrait(&c, 220, 90, 400, who);
  NamePlate(&c, 40, 410, drama ? "ドラマ" : "アフターストーリー", who.name);
  // The header sits on a dark plate of its own: over a bright sky with white clouds white text
  // would not read.
  c.Panel(440, 88, 330, 44, 14, 0x24346A, 0x101838, kGold, 230);
  Font().DrawCentred(&c, drama ? "ドラマを選ぶ" : "アフターストーリーを選ぶ", 428, 90, 354, 40, 24,
                     kInk);
  return c;
}

ArtCanvas UltimateBackground(int k) {
  ArtCanvas c(800, 600, false);
  const Heroine who = UltimateHeroine(k);
  c.VerticalGradient(0, 0, 800, 600, MixColour(who.sky, 0x000000, 0.5), who.sky);
  Stars(&c, 600, 120, 70u + static_cast<unsigned>(k));
  c.Glow(k == 0 ? 620 : 160, 80, 120, 0xFFF0D0, 150);
  c.Disc(k == 0 ? 620 : 160, 80, 30, k == 0 ? 0xFFF8E0 : 0xF0D0E0);
  c.Hills(540, 30, 70, k * 1.3, 0x20284A, 0x080A18);
  c.Panel(436, 130, 320, 360, 20, 0x1A2448, 0x0E1430, 0x5A6A9A, 150);
  Portrait(&c, 230, 70, 400, who);
  NamePlate(&c, 60, 400, "アナザーストーリー", who.name);
  return c;
}

ArtCanvas StoryBackground() {
  ArtCanvas c(800, 600, false);
  c.VerticalGradient(0, 0, 800, 600, kSampleStorySkyTop, 0x4A5AA0);
  Stars(&c, 420, 150, 5);
  c.Glow(400, 640, 420, 0xF0B080, 150);
  c.Hills(540, 30, 80, 0.4, 0x2A3A5A, 0x101828);
  // The well, small, between the hills.
  c.Panel(680, 480, 80, 36, 10, 0x8A8A9A, 0x4A4A5A, 0x2A2A30);
  c.Triangle(664, 438, 776, 438, 720, 404, 0x8A3A2A);
  c.FillRect(686, 438, 6, 44, 0x5A3A1A);
  c.FillRect(748, 438, 6, 44, 0x5A3A1A);
  c.Panel(24, 20, 300, 56, 18, kButtonTop, kButtonBottom, kGold);
  Font().DrawCentred(&c, "ストーリーを選ぶ", 24, 20, 300, 56, 28, kInk);
  return c;
}

ArtCanvas StoryGroups() {
  ArtCanvas c(552, 624, true);
  struct Group {
    const char* title;
    const char* line;
    std::uint32_t accent;
  };
  const Group groups[3] = {
      {"アフターストーリー", "六人のその後の物語", 0x6AA8E8},
      {"ドラマ", "六つのはじまりの物語", 0xE06080},
      {"アナザーストーリー", "星の井戸のもうひとつの物語", 0xB090E0},
  };
  for (int lit = 0; lit < 2; ++lit) {
    for (int g = 0; g < 3; ++g) {
      const int y = 312 * lit + 104 * g;
      if (lit != 0) {
        c.Panel(2, y + 2, 548, 100, 30, kLitTop, kLitBottom, 0xFFF4D0);
      } else {
        c.Panel(2, y + 2, 548, 100, 30, MixColour(groups[g].accent, kButtonBottom, 0.5),
                kButtonBottom, kGold, 235);
      }
      c.Star(52, y + 52, 26, 11, lit != 0 ? 0xFFFFFF : groups[g].accent);
      const std::uint32_t ink = lit != 0 ? kDarkInk : kInk;
      Font().Draw(&c, groups[g].title, 96, y + 14, 36, ink);
      Font().Draw(&c, groups[g].line, 100, y + 62, 20, lit != 0 ? 0x503010 : 0xD0D8F0);
    }
  }
  return c;
}

// A small face with the name beside it, in a tile.
void Tile(ArtCanvas* c, int x, int y, int w, int h, const Heroine& who, const char* caption,
          bool lit) {
  c->Panel(x + 1, y + 1, w - 2, h - 2, 12, lit ? kLitTop : MixColour(who.hair, kButtonBottom, 0.6),
           lit ? kLitBottom : kButtonBottom, lit ? 0xFFFFFF : kGold, 240);
  ArtCanvas face(h * 2, h * 2, true);
  Portrait(&face, h, 6, h * 2 - 6, who);
  // The face only: the portrait's head and shoulders, scaled down by half.
  for (int j = 0; j < h - 8; ++j) {
    for (int i = 0; i < h - 8; ++i) {
      std::uint32_t sum[3] = {};
      int alpha = 0;
      for (int s = 0; s < 4; ++s) {
        const int fx = 2 * i + s % 2 + 8, fy = 2 * j + s / 2;
        const std::uint32_t p = face.Get(fx, fy);
        sum[0] += (p >> 16) & 0xFF;
        sum[1] += (p >> 8) & 0xFF;
        sum[2] += p & 0xFF;
      }
      alpha = face.Get(2 * i + 8, 2 * j) != 0 ? 255 : 0;
      if (alpha != 0)
        c->Blend(x + 4 + i, y + 4 + j, (sum[0] / 4) << 16 | (sum[1] / 4) << 8 | sum[2] / 4, 255);
    }
  }
  const std::uint32_t ink = lit ? kDarkInk : kInk;
  Font().Draw(c, who.name, x + h, y + h / 2 - 14, 20, ink);
  if (caption != nullptr)
    Font().Draw(c, caption, x + h, y + h / 2 + 10, 12, lit ? 0x503010 : 0xD0D8F0);
}

ArtCanvas StoryTiles(bool drama) {
  ArtCanvas c(864, 144, true);
  for (int lit = 0; lit < 2; ++lit) {
    for (int k = 0; k < 6; ++k) {
      Tile(&c, 144 * k, 72 * lit, 144, 72, TileHeroine(k), drama ? "ドラマ" : "その後", lit != 0);
    }
  }
  return c;
}

ArtCanvas UltimateTiles() {
  ArtCanvas c(576, 274, true);
  for (int lit = 0; lit < 2; ++lit) {
    for (int k = 0; k < 2; ++k) {
      const Heroine who = UltimateHeroine(k);
      const int x = 288 * k, y = 137 * lit;
      c.Panel(x + 2, y + 2, 284, 133, 18,
              lit != 0 ? kLitTop : MixColour(who.sky, kButtonBottom, 0.4),
              lit != 0 ? kLitBottom : kButtonBottom, lit != 0 ? 0xFFFFFF : kGold, 240);
      ArtCanvas figure(120, 130, true);
      Portrait(&figure, 60, 6, 124, who);
      c.Paste(figure, x + 10, y + 4);
      const std::uint32_t ink = lit != 0 ? kDarkInk : kInk;
      Font().Draw(&c, who.name, x + 140, y + 36, 32, ink);
      Font().Draw(&c, k == 0 ? "夜明けの鐘" : "星の井戸の底で", x + 140, y + 82, 16,
                  lit != 0 ? 0x503010 : 0xD0D8F0);
    }
  }
  return c;
}

ArtCanvas StartButton() {
  ArtCanvas c(196, 65, true);
  Button(&c, 0, 0, 196, 32, "このお話をはじめる", false, 17);
  Button(&c, 0, 33, 196, 32, "このお話をはじめる", true, 17);
  return c;
}

ArtCanvas ReplayBackground() {
  ArtCanvas c(800, 600, false);
  c.VerticalGradient(0, 0, 800, 600, 0x0C1230, 0x3A2A58);
  Stars(&c, 600, 90, 61);
  c.Glow(560, 300, 330, 0x5A4A9A, 90);
  c.Panel(24, 20, 240, 56, 18, kButtonTop, kButtonBottom, kGold);
  Font().DrawCentred(&c, "シーン回想", 24, 20, 240, 56, 28, kInk);
  // Behind the tabs and behind the list.
  c.Panel(40, 96, 204, 310, 16, 0x1A2448, 0x0E1430, 0x5A6A9A, 170);
  c.Panel(240, 102, 536, 336, 16, 0x1A2448, 0x0E1430, 0x5A6A9A, 150);
  Font().DrawCentred(&c, "ページ", 210, 446, 84, 28, 16, 0xD0D8F0, false);
  return c;
}

// Back button, page arrows and the digits of the page counter; the digits are narrow enough to
// be cut one unit to the right as well. The list places its arrows 17 units below the counter's
// top, reaching under its digits and the "ページ" beside them: each arrow is drawn in the lower
// 32 rows of its 72 x 40 cell, the rows above left clear so the counter shows whole.
ArtCanvas ReplayButtons() {
  ArtCanvas c(256, 144, true);
  Button(&c, 0, 0, 112, 32, "もどる", false, 18);
  Button(&c, 0, 33, 112, 31, "もどる", true, 18);
  Button(&c, 112, 8, 72, 32, "◀", false, 20);
  Button(&c, 112, 48, 72, 32, "◀", true, 20);
  Button(&c, 184, 8, 72, 32, "▶", false, 20);
  Button(&c, 184, 48, 72, 32, "▶", true, 20);
  for (int d = 0; d < 10; ++d) {
    Font().DrawCentred(&c, std::to_string(d), 16 * d + 1, 120, 14, 24, 20, kInk);
  }
  Font().DrawCentred(&c, "/", 160, 120, 16, 24, 20, kInk);
  return c;
}

// Entry frames in two styles (normal row and highlighted row) and the group tabs in their three
// looks: other group (x 1), shown group (x 177), highlighted (x 353).
ArtCanvas ReplayChips() {
  ArtCanvas c(528, 400, true);
  for (int style = 0; style < 2; ++style) {
    for (int lit = 0; lit < 2; ++lit) {
      const int x = 248 * style, y = 56 * lit;
      const std::uint32_t top = lit != 0 ? 0x6A5A30 : style == 0 ? kSampleReplayFrameTop : 0x7A3A5A;
      const std::uint32_t bottom = lit != 0 ? 0x3A2A10 : style == 0 ? 0x101838 : 0x381028;
      c.Panel(x + 1, y + 1, 246, 54, 10, top, bottom, lit != 0 ? 0xFFF0C0 : kGold, 225);
      // The preview's well.
      c.Panel(x + 2, y + 2, 68, 52, 6, 0x05080F, 0x182040, 0x707890, 230);
      if (style == 1) c.Star(x + 232, y + 14, 8, 3.5, lit != 0 ? 0xFFFFFF : 0xF0B0D0);
    }
  }
  for (int g = 0; g < static_cast<int>(kReplayGroups); ++g) {
    const std::string name = g < 6 ? TileHeroine(g == 2   ? 3
                                                 : g == 3 ? 2
                                                          : g)
                                         .name
                                   : std::string("アナザー");
    const int y = 169 + 33 * g;
    c.Panel(2, y + 1, 173, 29, 12, 0x24346A, 0x101838, 0x707890, 220);
    Font().DrawCentred(&c, name, 1, y, 175, 31, 17, 0xB8C0D8, false);
    c.Panel(178, y + 1, 173, 29, 12, 0x3A6AC0, 0x1C3C7C, kGold, 245);
    Font().DrawCentred(&c, name, 177, y, 175, 31, 18, kInk);
    c.Panel(354, y + 1, 173, 29, 12, kLitTop, kLitBottom, 0xFFF4D0, 250);
    Font().DrawCentred(&c, name, 353, y, 175, 31, 18, kDarkInk, false);
  }
  return c;
}

// A 64 x 48 copy of an 800 x 600 background, each pixel the mean of its block.
ArtCanvas PreviewOf(const ArtCanvas& from) {
  ArtCanvas out(64, 48, false);
  for (int j = 0; j < 48; ++j) {
    for (int i = 0; i < 64; ++i) {
      const int x0 = i * from.width() / 64, x1 = (i + 1) * from.width() / 64;
      const int y0 = j * from.height() / 48, y1 = (j + 1) * from.height() / 48;
      std::uint32_t sum[3] = {};
      std::uint32_t n = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const std::uint32_t p = from.Get(x, y);
          sum[0] += p >> 16 & 0xFF;
          sum[1] += p >> 8 & 0xFF;
          sum[2] += p & 0xFF;
          ++n;
        }
      }
      n = std::max(n, 1u);
      out.Set(i, j, (sum[0] / n) << 16 | (sum[1] / n) << 8 | sum[2] / n);
    }
  }
  return out;
}

// One page's previews: eight small scenes 64 x 48, two columns by four rows. An entry whose
// scene the sample has shows the place that scene opens on; the others each their own place and
// hour, drawn from the seed.
ArtCanvas PreviewSheet(unsigned seed, std::uint32_t tint, std::uint32_t firstRow) {
  ArtCanvas c(128, 192, false);
  for (int cell = 0; cell < 8; ++cell) {
    const std::uint32_t row = firstRow + static_cast<std::uint32_t>(cell);
    const SampleScenePreview* scene = nullptr;
    for (const SampleScenePreview& p : SampleScenePreviews()) {
      if (p.row == row) scene = &p;
    }
    if (scene != nullptr) {
      const ArtCanvas place = SampleStageBackground(scene->background);
      if (place.width() > 0) {
        c.Paste(PreviewOf(place), 64 * (cell % 2), 48 * (cell / 2));
        continue;
      }
    }
    unsigned s = seed * 31u + static_cast<unsigned>(cell) * 977u;
    s = s * 1103515245u + 12345u;
    const int x = 64 * (cell % 2), y = 48 * (cell / 2);
    const bool night = (s >> 9) % 3 == 0;
    const std::uint32_t sky = MixColour(tint, night ? 0x0A1030 : 0xA0D0F8, 0.6);
    ArtCanvas cell_(64, 48, false);
    cell_.VerticalGradient(0, 0, 64, 48, MixColour(sky, 0x000000, 0.3),
                           MixColour(sky, 0xFFFFFF, 0.3));
    if (night) {
      Stars(&cell_, 28, 6, s);
      cell_.Disc(48, 10, 5, 0xFFF8E0);
    } else {
      cell_.Glow(12 + (s >> 5) % 40, 10, 14, 0xFFF8D0, 200);
    }
    cell_.Hills(34 + static_cast<int>((s >> 3) % 6), 5, 9 + (s >> 7) % 6, (s >> 11) % 7 * 0.7,
                night ? 0x2A3A5A : 0x6AA050, night ? 0x101828 : 0x2A5A20);
    // A small figure in the scene's heroine colour.
    const double fx = 14 + (s >> 13) % 36;
    cell_.Disc(fx, 30, 4, MixColour(tint, 0x000000, 0.2));
    cell_.Disc(fx, 31, 3, 0xF8DCC4);
    cell_.Triangle(fx - 5, 44, fx + 5, 44, fx, 34, tint);
    cell_.FillRect(0, 0, 64, 1, 0x000000, 120);
    cell_.FillRect(0, 47, 64, 1, 0x000000, 120);
    c.Paste(cell_, x, y);
  }
  return c;
}

// Colour of a replay group's previews: the heroine's hair, or the third group's night blue.
std::uint32_t GroupTint(std::uint32_t group) {
  static const int kTileOfGroup[6] = {0, 1, 3, 2, 4, 5};  // hxa hxb hxc hxd hxe hxf
  return group < 6 ? TileHeroine(kTileOfGroup[group]).hair : 0x5A5AC0;
}

}  // namespace

const std::vector<SampleScenePreview>& SampleScenePreviews() {
  static const std::vector<SampleScenePreview> previews = {
      {24, "dm_hxa_01", "bedroom"},       {52, "af_hxb_01", "town_evening"},
      {68, "dm_hxb_01", "town_evening"},  {96, "af_hxc_01", "seaside"},
      {120, "dm_hxc_01", "seaside"},      {155, "af_hxd_01", "starry_hill"},
      {179, "dm_hxd_01", "bedroom"},      {206, "af_hxe_01", "bedroom"},
      {222, "dm_hxe_01", "park"},         {268, "af_hxf_01", "park"},
      {292, "dm_hxf_01", "town_evening"}, {314, "ul_sxk_01", "starry_hill"},
      {338, "ul_sxl_01", "seaside"},
  };
  return previews;
}

void AddSampleStoryArt(std::vector<SampleFile>* files) {
  auto add = [&](const std::string& name, std::function<ArtCanvas()> draw) {
    files->push_back(
        {"AdvData/GRP/SYSTEM/" + name + ".crx", [draw] { return WriteCrxV2(draw().ToCrx()); }});
  };
  add("story_back", StoryBackground);
  add("story_sel", StoryGroups);
  for (int k = 0; k < 6; ++k) {
    const std::string code = TileHeroine(k).code;
    add("af_" + code + "_back", [k] { return RouteBackground(false, k); });
    add("geki_" + code + "_back", [k] { return RouteBackground(true, k); });
  }
  add("af_chara_chip", [] { return StoryTiles(false); });
  add("geki_chara_chip", [] { return StoryTiles(true); });
  add("read_chip00", StartButton);
  add("ultimate_sxk_back", [] { return UltimateBackground(0); });
  add("ultimate_sxl_back", [] { return UltimateBackground(1); });
  add("ultimate_log", UltimateTiles);
  add("scenereplay_BG00", ReplayBackground);
  add("common_kaiso_chip00", ReplayButtons);
  add("scenereplay_chip", ReplayChips);
  // A preview sheet for every page of every group, named as the list asks for it.
  for (std::uint32_t g = 0; g < kReplayGroups; ++g) {
    const ReplayGroup& group = kReplayGroupTable[g];
    for (std::uint32_t page = 0; page < group.pages; ++page) {
      const bool first = page < group.secondSheetPage;
      // The names' "%z2" is the player's formatter's; here the same two digits by hand.
      std::string name = first ? group.firstSheet : group.secondSheet;
      char digits[8];
      std::snprintf(digits, sizeof digits, "%02u",
                    first ? page + 1 : page - group.secondSheetPage + 1);
      name.replace(name.find("%z2"), 3, digits);
      const unsigned seed = g * 16 + page;
      const std::uint32_t tint = GroupTint(g);
      const std::uint32_t firstRow = group.base + kReplayEntriesPerPage * page;
      add(name, [seed, tint, firstRow] { return PreviewSheet(seed, tint, firstRow); });
    }
  }
}

}  // namespace kestrel_tools
