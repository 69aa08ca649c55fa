/*
 * Draws the sample game's title, save and load, settings and voice screens in code and queues them
 * as CRX files. AddSampleScreenFiles pairs a file name with a painter that returns a finished
 * ArtCanvas; nothing is painted until an entry's make function is called. The painters lay out
 * backgrounds and sheets with fixed cell coordinates, sharing Button, ButtonPair and Face for the
 * repeated looks. On a sheet, a cell's position is part of its meaning, so moving one changes what
 * a reader of that rectangle gets. Stars and clouds come from fixed seeds kept in local variables,
 * so repeated runs give the same layout.
 */
#include "tools/sample_screens.h"

#include <cmath>
#include <functional>
#include <string>

#include "tools/art_canvas.h"
#include "tools/crx_writer.h"
#include "tools/label_font.h"
#include "tools/sample_gallery_art.h"
#include "tools/sample_story_art.h"

namespace kestrel_tools {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kGold = 0xE8D8A0;
constexpr std::uint32_t kInk = 0xFFFFFF;
constexpr std::uint32_t kDarkInk = 0x2A1A08;
constexpr std::uint32_t kNightTop = 0x0C1230;
constexpr std::uint32_t kNightBottom = 0x2A3C78;

// The order is significant: index k is also the column of the character's cell on the icon,
// settings and voice sheets. The loops there run to 16 and Face masks its index with 15, so a
// change of the count has to reach those places and the sheet widths too.
const SampleCharacter kCharacters[16] = {
    {"ミナ", 0xC83040, 0x602020}, {"レン", 0x30A050, 0x205030},   {"サラ", 0xE8C050, 0x806020},
    {"ユウ", 0x4060D0, 0x203070}, {"アオイ", 0x40B0C8, 0x205060}, {"ヒナ", 0xF08CB0, 0x803050},
    {"ソラ", 0x80C0F0, 0x305080}, {"カエデ", 0xD06020, 0x603010}, {"ルカ", 0x9050C0, 0x402060},
    {"ハル", 0xA0D060, 0x406020}, {"ノア", 0x505050, 0x202020},   {"リコ", 0xF0A040, 0x704010},
    {"ツキ", 0xD0D0E0, 0x404070}, {"メイ", 0x7A4A2A, 0x3A2010},   {"ナギ", 0x2A8A8A, 0x104040},
    {"スズ", 0xF0E0A0, 0x706030},
};

LabelFont& Font() { return SampleLabelFont(); }

// A picture button: a rounded, shaded face with a centred label; the highlighted look glows gold.
void Button(ArtCanvas* c, int x, int y, int w, int h, const std::string& label, bool highlighted,
            int size = 0) {
  // A size of 0 asks for one derived from the height: a 24-high button gets 14, while a 40-high
  // one would get 30 and is held to 22.
  if (size == 0) size = std::min(h - 10, 22);
  if (highlighted) {
    // The face is inset by one pixel on each side, so buttons whose cells touch on a sheet still
    // have a gap between them. The label is centred in the full cell, not in the inset face.
    c->Panel(x + 1, y + 1, w - 2, h - 2, h / 3, kSampleHighlightTop, kSampleHighlightBottom,
             0xFFF4D0);
    Font().DrawCentred(c, label, x, y, w, h, size, kDarkInk, false);
  } else {
    c->Panel(x + 1, y + 1, w - 2, h - 2, h / 3, kSampleButtonTop, kSampleButtonBottom, kGold, 235);
    Font().DrawCentred(c, label, x, y, w, h, size, kInk);
  }
}

// A button with its highlighted look at `highlightX`, `highlightY` of the same sheet.
void ButtonPair(ArtCanvas* c, int x, int y, int w, int h, int highlightX, int highlightY,
                const std::string& label, int size = 0) {
  // Both looks share one width and height, so a reader can swap them by changing the source
  // position alone. The caller has to pick a highlight position that does not overlap another
  // cell.
  Button(c, x, y, w, h, label, false, size);
  Button(c, highlightX, highlightY, w, h, label, true, size);
}

// A character's face in a square cell: soft background, hair, face, eyes and a smile, lit from
// the upper left; `dim` greys it (a switched-off voice).
void Face(ArtCanvas* c, int x, int y, int side, int k, bool highlighted, bool dim = false) {
  // The mask keeps the index inside the 16 entries by wrapping: 17 draws character 1.
  const SampleCharacter& ch = kCharacters[k & 15];
  // Highlighting wins over dimming for the background and border, but the features are still
  // greyed through `tone`. A switched-off voice therefore stays recognisable while it is
  // highlighted.
  const std::uint32_t back = highlighted ? kSampleHighlightTop : dim ? 0x404048 : 0x2A3C6A;
  c->Panel(x + 1, y + 1, side - 2, side - 2, side / 6, MixColour(back, 0xFFFFFF, 0.15), back,
           highlighted ? 0xFFFFFF : kGold);
  // The head sits high enough that the name under it fits inside the frame's lines.
  const double cx = x + side / 2.0, cy = y + side * 0.42, r = side * 0.27;
  // When dimmed, a colour moves 60% of the way to mid grey, which keeps a trace of the hair and
  // eye colours so the characters can still be told apart.
  auto tone = [&](std::uint32_t rgb) { return dim ? MixColour(rgb, 0x808080, 0.6) : rgb; };
  // The parts are painted back to front: a darker, slightly larger disc leaves a rim around the
  // hair, then come the hair and the skin. Sizes scale with the cell: side 72 gives r = 19.44 and
  // cy = y + 30.24, so the rim ends near y + 50, just above the name's line at y + 53.
  c->Disc(cx, cy - r * 0.05, r * 1.08, tone(MixColour(ch.hair, 0x000000, 0.25)));
  c->ShadedDisc(cx, cy - r * 0.1, r, tone(ch.hair));
  c->ShadedDisc(cx, cy + r * 0.22, r * 0.74, tone(0xF8DCC4));
  // The two fringe triangles have to follow the skin disc, because they overlap its upper part.
  c->Triangle(cx - r * 0.8, cy - r * 0.45, cx + r * 0.2, cy - r * 0.55, cx - r * 0.5, cy + r * 0.1,
              tone(ch.hair));
  c->Triangle(cx + r * 0.8, cy - r * 0.45, cx - r * 0.1, cy - r * 0.55, cx + r * 0.45,
              cy + r * 0.05, tone(ch.hair));
  // Runs for -1 and 1, the left and the right eye. The white gleam is shifted left in both eyes
  // instead of being mirrored, so the light comes from one side, and it skips `tone`, staying
  // white on a dimmed face.
  for (int side_ = -1; side_ <= 1; side_ += 2) {
    c->Disc(cx + side_ * r * 0.3, cy + r * 0.25, r * 0.13, tone(ch.eyes));
    c->Disc(cx + side_ * r * 0.3 - r * 0.04, cy + r * 0.2, r * 0.045, 0xFFFFFF);
    c->Glow(cx + side_ * r * 0.48, cy + r * 0.5, r * 0.18, tone(0xF08080), 120);
  }
  c->Disc(cx, cy + r * 0.62, r * 0.07, tone(0xC04050));
  // The name's line, its shadow included, ends a few pixels above the frame's bottom line (the
  // two rows at side - 3 and side - 2).
  const int label = std::max(9, side / 6);
  Font().DrawCentred(c, ch.name, x, y + side - label - 7, side, label, label,
                     highlighted ? kDarkInk : kInk, !highlighted);
}

// A night sky with stars over a gradient.
void StarrySky(ArtCanvas* c, int height, std::uint32_t top, std::uint32_t bottom, int stars,
               unsigned seed) {
  // The gradient repaints the full width of the top `height` rows, so the sky has to be drawn
  // before anything that should stay visible there.
  c->VerticalGradient(0, 0, c->width(), height, top, bottom);
  for (int i = 0; i < stars; ++i) {
    // Unsigned overflow wraps by definition, so a seed gives the same stars on each platform with
    // a 32-bit unsigned. The low bits of this kind of generator repeat after short cycles, hence
    // the shifts before the remainders.
    seed = seed * 1103515245u + 12345u;
    const int x = static_cast<int>((seed >> 8) % static_cast<unsigned>(c->width()));
    seed = seed * 1103515245u + 12345u;
    // Stars keep to the upper two thirds: a height of 600 gives rows 0 to 399. The lower bound of
    // 1 prevents a remainder by zero when the height is 0 or 1.
    const int y =
        static_cast<int>((seed >> 8) % static_cast<unsigned>(std::max(1, height * 2 / 3)));
    // Takes other bits of the roll already used for y and gives 0.8, 1.4 or 2.0.
    const double size = 0.8 + (seed >> 4) % 3 * 0.6;
    c->Glow(x, y, size * 3, 0xFFF8E0, 90);
    c->Disc(x, y, size * 0.6, 0xFFFFFF);
  }
}

// Soft clouds: overlapping discs, white on top and shaded underneath.
void Clouds(ArtCanvas* c, int y, unsigned seed, int count) {
  // One roll per cloud supplies the column, a drop of 0 to 79 rows below `y`, and a scale from 0.7
  // to 1.18, taken at different shifts. Only the radii are scaled; the puffs' centres stay put, so
  // a larger cloud is denser rather than wider spaced.
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int cx = static_cast<int>((seed >> 8) % static_cast<unsigned>(c->width()));
    const int cy = y + static_cast<int>((seed >> 4) % 80);
    const double scale = 0.7 + (seed >> 12) % 5 * 0.12;
    ArtCanvas cloud(240, 130, true);
    const double puffs[][3] = {{60, 80, 30},  {95, 58, 40},  {140, 62, 36},
                               {175, 82, 28}, {120, 88, 34}, {85, 90, 28}};
    for (const auto& p : puffs) {
      // The shaded undersides are finished in a loop of their own. Drawn together with the white
      // discs, a later puff's shade would fall across an earlier puff's white.
      cloud.Disc(p[0], p[1] + 4, p[2] * scale, 0xC8D4E6, 230);
    }
    for (const auto& p : puffs) cloud.Disc(p[0] - 2, p[1] - 2, p[2] * scale * 0.9, 0xFFFFFF, 240);
    // Subtracting half of the 240 x 130 canvas centres the cloud on the rolled point. That point
    // may lie at the picture's edge, so the paste position can be as low as -120 across.
    c->Paste(cloud, cx - 120, cy - 65);
  }
}

// The well the game is named after: a stone ring, posts and a little roof.
void Well(ArtCanvas* c, int cx, int base) {
  // `base` is the ground line and everything is measured upwards from it. With a base of 500 the
  // ring covers rows 450 to 499 and the roof's tip is at 330. The posts reach two rows into the
  // ring, and the roof is drawn after them to cover their upper ends.
  c->Panel(cx - 60, base - 50, 120, 50, 12, 0x8A8A9A, 0x4A4A5A, 0x2A2A30);
  for (int stone = 0; stone < 5; ++stone) {
    c->FillRect(cx - 56 + stone * 23, base - 34, 2, 30, 0x3A3A44, 160);
  }
  c->FillRect(cx - 52, base - 130, 8, 82, 0x5A3A1A);
  c->FillRect(cx + 44, base - 130, 8, 82, 0x5A3A1A);
  c->Triangle(cx - 76, base - 122, cx + 76, base - 122, cx, base - 170, 0x8A3A2A);
  c->Star(cx, base - 146, 10, 4, 0xFFE070);
}

ArtCanvas TitleBackground() {
  ArtCanvas c(800, 600, false);
  c.VerticalGradient(0, 0, 800, 600, 0x5A9AE0, 0xCCE8F8);
  c.Glow(640, 110, 140, 0xFFF8D0, 200);
  c.Disc(640, 110, 36, 0xFFFBE8);
  Clouds(&c, 60, 7, 5);
  c.Hills(470, 40, 90, 0.7, 0x7AB060, 0x3A7030);
  c.Hills(530, 28, 60, 2.1, 0x5A9A48, 0x2A5A20);
  Well(&c, 180, 500);
  return c;
}

ArtCanvas Logo() {
  ArtCanvas c(800, 600, false);
  c.VerticalGradient(0, 0, 800, 600, 0x0A0A14, 0x1A1A30);
  c.Glow(400, 260, 220, 0x3050A0, 120);
  // A kestrel in flight: wings and body as triangles.
  c.Triangle(400, 230, 260, 190, 380, 262, 0xC89050);
  c.Triangle(400, 230, 540, 190, 420, 262, 0xC89050);
  c.Triangle(385, 228, 415, 228, 400, 300, 0x8A5A2A);
  c.Disc(400, 222, 14, 0x8A5A2A);
  Font().DrawCentred(&c, "KESTREL", 0, 320, 800, 60, 56, 0xF0E0C0);
  Font().DrawCentred(&c, "ケストレル プロジェクト", 0, 390, 800, 30, 24, 0xA0A0C0, false);
  return c;
}

ArtCanvas EntranceFirst() {
  ArtCanvas c(800, 1200, false);
  StarrySky(&c, 1200, 0x0A1030, 0xF0A070, 160, 3);
  c.Glow(400, 1180, 400, 0xFFD0A0, 160);
  return c;
}

ArtCanvas EntranceSecond() {
  ArtCanvas c(800, 1200, false);
  c.VerticalGradient(0, 0, 800, 1200, 0x20307A, 0xCCE8F8);
  // Replaces the top 400 rows of the gradient just drawn, with stars in rows 0 to 265. Its lower
  // colour is near the gradient's own colour at that depth, which keeps the join soft.
  StarrySky(&c, 400, 0x20307A, 0x4A6AB0, 60, 11);
  Clouds(&c, 520, 5, 6);
  Clouds(&c, 760, 9, 4);
  c.Glow(640, 700, 160, 0xFFF8D0, 180);
  // The hills' heights count from the top of this 300-row strip: pasted at 900, the values 120 and
  // 180 stand for 1020 and 1080 in the whole picture.
  ArtCanvas ground(800, 300, true);
  ground.Hills(120, 40, 90, 0.7, 0x7AB060, 0x3A7030);
  ground.Hills(180, 28, 60, 2.1, 0x5A9A48, 0x2A5A20);
  c.Paste(ground, 0, 900);
  return c;
}

ArtCanvas Flash() {
  ArtCanvas c(800, 600, false);
  c.VerticalGradient(0, 0, 800, 600, 0xFFFFFF, 0xFFF4D8);
  // Twelve rays 30 degrees apart, each 0.12 radians wide. Their length of 700 exceeds the 500 from
  // the centre to a corner, so their outer ends fall outside the picture. The glow comes last to
  // cover the point where they meet.
  for (int ray = 0; ray < 12; ++ray) {
    const double a = ray * 3.14159265 / 6;
    c.Triangle(400, 300, 400 + 700 * std::cos(a), 300 + 700 * std::sin(a),
               400 + 700 * std::cos(a + 0.12), 300 + 700 * std::sin(a + 0.12), 0xFFE8A0, 90);
  }
  c.Glow(400, 300, 260, 0xFFFFFF, 255);
  return c;
}

ArtCanvas TitleParts() {
  ArtCanvas c(800, 240, true);
  // The logo strip.
  c.Glow(176, 198, 170, 0x203060, 150);
  // The dark copy, 4 pixels right and down, has to come first to sit behind the light one as a
  // shadow.
  Font().Draw(&c, "Starwell", 26, 166, 52, 0x402000);
  Font().Draw(&c, "Starwell", 22, 162, 52, 0xFFE8A0);
  c.Star(300, 176, 14, 6, 0xFFF0A0);
  Font().Draw(&c, "スターウェル", 30, 218, 16, 0xFFFFFF);
  // The lower strip: only its left part is on screen.
  Font().Draw(&c, "© 2026 Kestrel", 362, 186, 18, 0x203040);
  return c;
}

ArtCanvas TitleButtons() {
  ArtCanvas c(512, 360, true);
  struct Entry {
    int y;
    int w;
    const char* label;
  };
  const Entry entries[] = {
      {0, 128, "はじめから"},   {40, 104, "つづき"},    {80, 128, "おまけ"},
      {120, 144, "せってい"},   {200, 184, "おわる"},   {240, 168, "ギャラリー"},
      {280, 256, "シーン回想"}, {320, 224, "音楽鑑賞"},
  };
  // The highlighted look starts where the normal one ends, at x = w, so the widest entry, 256,
  // needs the full 512 columns. The row at 160 stays empty.
  for (const Entry& e : entries) ButtonPair(&c, 0, e.y, e.w, 40, e.w, e.y, e.label, 20);
  return c;
}

ArtCanvas YesNoSheet() {
  ArtCanvas c(456, 128, true);
  ButtonPair(&c, 0, 0, 104, 32, 0, 33, "はい", 18);
  ButtonPair(&c, 104, 0, 104, 32, 104, 33, "いいえ", 18);
  c.Panel(208, 0, 248, 128, 16, 0x24346A, 0x101838, kGold, 235);
  return c;
}

ArtCanvas QuickOptionSheet() {
  ArtCanvas c(312, 600, true);
  c.Panel(0, 0, 192, 264, 18, 0x2A3C78, 0x101838, kGold, 230);
  c.Star(22, 22, 9, 4, 0xFFE070);
  struct Entry {
    int y;
    int w;
    const char* label;
  };
  const Entry entries[] = {{432, 120, "メニュー"}, {456, 72, "セーブ"},   {480, 72, "ロード"},
                           {504, 88, "せってい"},  {528, 72, "タイトル"}, {576, 88, "とじる"}};
  // Unlike the title's sheet, the highlighted looks share one column at 120, the widest entry's
  // width, whatever the width of the button.
  for (const Entry& e : entries) ButtonPair(&c, 0, e.y, e.w, 24, 120, e.y, e.label, 15);
  return c;
}

ArtCanvas BackButton(int w, int h) {
  // The arguments set only the sheet's size. The pair itself is fixed and needs at least 112 x 65,
  // since the highlighted look covers rows 33 to 64.
  ArtCanvas c(w, h, true);
  ButtonPair(&c, 0, 0, 112, 32, 0, 33, "もどる", 18);
  return c;
}

ArtCanvas SaveLoadBackground(bool load, bool firstPage) {
  ArtCanvas c(800, 600, false);
  // Loading and saving differ in palette, star seed and heading, so the two screens are easy to
  // tell apart; `firstPage` changes nothing but the hint line.
  StarrySky(&c, 600, load ? 0x0A2A24 : kNightTop, load ? 0x2A6A5A : kNightBottom, 70,
            load ? 21u : 17u);
  c.Panel(24, 20, 200, 56, 18, load ? 0x3A8A70 : 0x3A5A9A, load ? 0x1A4A3A : 0x1C2C5C, kGold);
  Font().DrawCentred(&c, load ? "ロード" : "セーブ", 24, 20, 200, 56, 30, kInk);
  // The preview: a frame where the highlighted save's picture and story date appear.
  c.Panel(200, 240, 192, 168, 12, 0x1A2240, 0x0A1020, kGold, 220);
  Font().DrawCentred(&c, firstPage ? "クイック・最新セーブもここに" : "セーブを選んでください", 40,
                     92, 380, 24, 16, 0xD0D8F0);
  Font().DrawCentred(&c, "ページ", 120, 417, 100, 28, 18, 0xD0D8F0, false);
  return c;
}

ArtCanvas SaveLoadFrames() {
  ArtCanvas c(576, 289, true);
  const char* tags[4] = {"QUICK", "NEW", "", "最新"};
  for (int k = 0; k < 4; ++k) {
    for (int highlighted = 0; highlighted < 2; ++highlighted) {
      // The flag doubles as the column number: normal frames at x = 0, highlighted ones at 288.
      // Rows are 72 apart and frames 70 high, which leaves two clear rows between them and ends
      // the sheet at 289.
      const int x = 288 * highlighted, y = 72 * k + 1;
      const bool inert = k == 1;  // the newest save cannot be overwritten through its row
      const std::uint32_t top = highlighted ? 0x6A5A30 : inert ? 0x30303A : 0x24346A;
      const std::uint32_t bottom = highlighted ? 0x3A2A10 : inert ? 0x18181E : 0x101838;
      c.Panel(x, y, 288, 70, 10, top, bottom, highlighted ? 0xFFF0C0 : kGold, 210);
      c.Panel(x + 10, y + 6, 60, 60, 8, 0x0A1020, 0x182040, 0x707890, 200);
      if (tags[k][0] != '\0') {
        // Right of the icon and between the row's two lines of text (the scene title from 8 to
        // 28, the save date from 49 down), where neither the icon nor any text covers it.
        c.Panel(x + 214, y + 30, 64, 14, 5, 0xC03030, 0x801818, 0xFFFFFF);
        Font().DrawCentred(&c, tags[k], x + 214, y + 30, 64, 14, 10, kInk, false);
      }
    }
  }
  return c;
}

ArtCanvas SaveLoadButtons(bool load) {
  ArtCanvas c(256, 144, true);
  const std::uint32_t top = load ? 0x3A8A70 : kSampleButtonTop;
  const std::uint32_t bottom = load ? 0x1A4A3A : kSampleButtonBottom;
  // Repeats Button's layout because the normal face takes its colours from `load`, which Button
  // cannot be given.
  auto button = [&](int x, int y, int w, int h, const char* label, bool highlighted) {
    if (highlighted) {
      c.Panel(x + 1, y + 1, w - 2, h - 2, h / 3, kSampleHighlightTop, kSampleHighlightBottom,
              0xFFF4D0);
    } else {
      c.Panel(x + 1, y + 1, w - 2, h - 2, h / 3, top, bottom, kGold, 235);
    }
    Font().DrawCentred(&c, label, x, y, w, h, 18, highlighted ? kDarkInk : kInk, !highlighted);
  };
  button(0, 0, 112, 32, "もどる", false);
  button(0, 33, 112, 32, "もどる", true);
  // The page places its arrows 15 units below the counter's top, their cells reaching under the
  // counter's digits and the "ページ" beside them: each arrow is drawn in the lower 32 rows of its
  // 72 x 40 cell, the rows above left clear so the counter shows whole.
  button(112, 8, 72, 32, "◀", false);
  // The highlighted cell begins at row 40, and the 8 clear rows above the arrow make that 48.
  button(112, 48, 72, 32, "◀", true);
  button(184, 8, 72, 32, "▶", false);
  button(184, 48, 72, 32, "▶", true);
  // Digit d sits at x = 16 * d, so a counter can be composed by arithmetic; the slash follows as
  // an eleventh cell at 160.
  for (int d = 0; d < 10; ++d) {
    Font().DrawCentred(&c, std::to_string(d), 16 * d, 120, 16, 24, 20, kInk);
  }
  Font().DrawCentred(&c, "/", 160, 120, 16, 24, 20, kInk);
  return c;
}

ArtCanvas CharacterIcons() {
  ArtCanvas c(896, 425, true);
  // The panel lies over the preview frame, the page arrows and the counter: every pixel of its
  // cell is opaque, the rounded border drawn on a square plate.
  c.FillRect(0, 0, 312, 312, 0x0A1028);
  c.Panel(0, 0, 312, 312, 18, 0x2A3C78, 0x101838, kGold);
  Font().DrawCentred(&c, "アイコンをえらぶ", 0, 6, 312, 24, 16, kInk);
  for (int i = 0; i < 16; ++i) {
    Face(&c, 56 * i, 313, 56, i, false);
    Face(&c, 56 * i, 369, 56, i, true);
  }
  return c;
}

ArtCanvas ConfigBackground() {
  ArtCanvas c(800, 600, false);
  StarrySky(&c, 600, kNightTop, kNightBottom, 60, 31);
  c.Panel(24, 20, 240, 50, 16, kSampleButtonTop, kSampleButtonBottom, kGold);
  Font().DrawCentred(&c, "システム設定", 24, 20, 240, 50, 26, kInk);
  c.Panel(40, 84, 300, 180, 14, 0x1A2448, 0x0E1430, 0x5A6A9A, 200);
  c.Panel(400, 84, 380, 280, 14, 0x1A2448, 0x0E1430, 0x5A6A9A, 200);
  const struct {
    int x, y;
    const char* label;
  } labels[] = {
      {56, 95, "ウィンドウ透過"}, {56, 140, "エフェクト"}, {56, 185, "早送り"},
      {56, 230, "自動"},          {416, 103, "音楽"},      {416, 148, "音声"},
      {416, 193, "効果音"},       {416, 283, "全体"},      {416, 328, "窓の濃さ"},
      {56, 300, "システム音声"},
  };
  for (const auto& l : labels) Font().Draw(&c, l.label, l.x, l.y + 2, 18, kInk);
  // Each trough lies 6 rows below the `y` of its label in the right-hand column, as 109 does for
  // 103, so the two lists have to change together. At 146 x 12 it leaves a margin around the 138 x
  // 8 bar from ConfigParts.
  for (int y : {109, 154, 199, 289, 334})
    c.Panel(526, y - 2, 146, 12, 5, 0x05080F, 0x202838, 0x5A6A9A);
  return c;
}

ArtCanvas ConfigParts() {
  ArtCanvas c(1152, 680, true);
  auto toggle = [&](int x, int y, bool on, bool highlighted) {
    c.Panel(x + 1, y + 1, 70, 22, 10,
            highlighted ? kSampleHighlightTop
            : on        ? 0x40A060
                        : 0x50505A,
            highlighted ? kSampleHighlightBottom
            : on        ? 0x1A5A30
                        : 0x2A2A30,
            highlighted ? 0xFFFFFF : kGold);
    Font().DrawCentred(&c, on ? "ON" : "OFF", x, y, 72, 24, 14, highlighted ? kDarkInk : kInk,
                       !highlighted);
  };
  toggle(0, 0, true, false);
  toggle(72, 0, false, false);
  toggle(0, 24, true, true);
  toggle(72, 24, false, true);
  c.Panel(73, 73, 70, 22, 10, 0x40404A, 0x28282E, 0x80808A);
  Font().DrawCentred(&c, "固定", 72, 72, 72, 24, 14, 0xB0B0B8, false);
  // Slider knob and bar.
  c.Panel(144, 104, 6, 14, 2, 0xFFFFFF, 0xE0C070, 0xA08040);
  // The colour runs from blue at the left to gold at the right, an even mix at x = 69, and the top
  // three of the eight rows are lightened by 30% as a shine.
  for (int x = 0; x < 138; ++x) {
    for (int y = 0; y < 8; ++y) {
      c.Set(144 + x, 96 + y,
            MixColour(MixColour(0x3A6AD0, 0xF6D47A, x / 138.0), 0xFFFFFF, y < 3 ? 0.3 : 0.0));
    }
  }
  Font().Draw(&c, "小", 310, 2, 16, 0xD0D8F0);
  Font().Draw(&c, "大", 436, 2, 16, 0xD0D8F0);
  ButtonPair(&c, 457, 1, 175, 31, 457, 33, "キャラ別音声", 18);
  ButtonPair(&c, 633, 0, 159, 32, 633, 33, "Kestrel 1.0", 16);
  c.Panel(0, 144, 400, 392, 20, 0x2A3C78, 0x101838, kGold, 235);
  Font().DrawCentred(&c, "システム音声のキャラ", 0, 148, 400, 30, 18, kInk);
  // The face rows start right below the panel, which ends at 144 + 392 = 536. Sixteen cells of 72
  // fill the width of 1152, and the second row ends at 680, the sheet's height.
  for (int k = 0; k < 16; ++k) {
    Face(&c, 72 * k, 536, 72, k, false);
    Face(&c, 72 * k, 608, 72, k, true);
  }
  return c;
}

ArtCanvas ConfigCharacters() {
  ArtCanvas c(1664, 208, true);
  for (int k = 0; k < 16; ++k) {
    Face(&c, 104 * k, 0, 104, k, false);
    Face(&c, 104 * k, 104, 104, k, true);
  }
  return c;
}

ArtCanvas VoiceBackground() {
  ArtCanvas c(800, 600, false);
  StarrySky(&c, 600, kNightTop, kNightBottom, 60, 41);
  c.Panel(24, 20, 260, 50, 16, kSampleButtonTop, kSampleButtonBottom, kGold);
  Font().DrawCentred(&c, "キャラ別音声", 24, 20, 260, 50, 26, kInk);
  c.Panel(272, 104, 376, 376, 16, 0x1A2448, 0x0E1430, 0x5A6A9A, 200);
  return c;
}

ArtCanvas VoiceButtons() {
  ArtCanvas c(528, 64, true);
  ButtonPair(&c, 0, 1, 176, 31, 0, 33, "全部OFF", 18);
  ButtonPair(&c, 176, 1, 176, 31, 176, 33, "全部ON", 18);
  ButtonPair(&c, 352, 1, 176, 31, 352, 33, "もどる", 18);
  return c;
}

ArtCanvas VoiceTiles() {
  ArtCanvas c(1152, 361, true);
  // Rows are 72 apart from row 1: normal, highlighted, an empty one at 145, then switched off and
  // switched off highlighted. The OFF badge is drawn after the face so it lies over the tile's
  // upper right corner.
  for (int k = 0; k < 16; ++k) {
    Face(&c, 72 * k, 1, 71, k, false);
    Face(&c, 72 * k, 73, 71, k, true);
    Face(&c, 72 * k, 217, 71, k, false, true);
    Face(&c, 72 * k, 289, 71, k, true, true);
    for (int y : {217, 289}) {
      c.Panel(72 * k + 40, y + 2, 30, 14, 5, 0x802020, 0x501010, 0xFFFFFF);
      Font().DrawCentred(&c, "OFF", 72 * k + 40, y + 2, 30, 14, 9, kInk, false);
    }
  }
  return c;
}

}  // namespace

// Points at the first of 16 entries in static storage: the caller must not free it and has to know
// the count, which is not passed along.
const SampleCharacter* SampleCharacters() { return kCharacters; }

void AddSampleScreenFiles(std::vector<SampleFile>* files) {
  auto add = [&](const char* name, std::function<ArtCanvas()> draw) {
    // `draw` is captured by value because the entry outlives this call. The canvas is painted and
    // encoded anew each time the entry's function runs, so queuing files costs little memory.
    files->push_back({std::string("AdvData/GRP/SYSTEM/") + name + ".crx",
                      [draw] { return WriteCrxV2(draw().ToCrx()); }});
  };
  add("logo", Logo);
  add("title_daytime_BG00", EntranceFirst);
  add("title_daytime_BG01", EntranceSecond);
  add("title_daytime_BG02", Flash);
  add("title_daytime_BG04", TitleBackground);
  add("title_daytime_chip00", TitleParts);
  add("title_daytime_chip01", TitleButtons);
  add("yn_chip00", YesNoSheet);
  add("quickoption_chip00", QuickOptionSheet);
  // Painters with parameters are wrapped in a lambda that fixes their arguments, since `add`
  // accepts a function without any.
  add("save_BG00", [] { return SaveLoadBackground(false, true); });
  add("save_BG01", [] { return SaveLoadBackground(false, false); });
  add("load_BG00", [] { return SaveLoadBackground(true, true); });
  add("load_BG01", [] { return SaveLoadBackground(true, false); });
  add("saveandload_chip00", SaveLoadFrames);
  add("common_save_chip00", [] { return SaveLoadButtons(false); });
  add("common_load_chip00", [] { return SaveLoadButtons(true); });
  add("charactericom", CharacterIcons);
  add("systemconfig_bg", ConfigBackground);
  add("systemconfig_chip00", ConfigParts);
  add("systemconfig_chip01", ConfigCharacters);
  add("common_chip00", [] { return BackButton(128, 72); });
  add("voiceconfig_BG00", VoiceBackground);
  add("voiceconfig_chip00", VoiceButtons);
  add("voiceconfig_chip01", VoiceTiles);
  AddSampleGalleryFiles(files);
  AddSampleStoryArt(files);
}

}  // namespace kestrel_tools
