// Tile transitions of a sprite: the sprite is cut into tiles (ordinary draw records) that are
// moved, cropped or faded as a function of the time since the start alone, so a late frame
// simply shows a later state.
#include "player/graphics/tile_transition.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iterator>

#include "common/angles.h"
#include "platform/kernel/heap.h"
#include "player/graphics/sprite.h"
#include "player/system/display.h"
#include "player/system/game_clock.h"

namespace {

constexpr std::int32_t kBand = 8;  // rows and columns of the fixed-size families
constexpr std::int32_t kFullAlpha = 256;
constexpr std::int32_t kDurationMax = 32767;
constexpr int kDissolveSide = 8;
// Most tiles one transition may cut a sprite into: an 800x600 picture cut into single pixels
// fits, while a source rectangle stretched to the 16-bit limit in one-pixel blocks (a billion
// tiles, tens of gigabytes) is refused rather than allocated.
constexpr std::size_t kMaxTiles = std::size_t{1} << 20;

// a x t / d without overflow; a whole a once d is 0 (the transition is then over anyway).
std::int32_t Part(std::int64_t a, std::int64_t t, std::int64_t d) {
  if (d <= 0) return static_cast<std::int32_t>(a);
  return static_cast<std::int32_t>(a * t / d);
}

std::int32_t CeilDiv(std::int32_t a, std::int32_t b) { return b <= 0 ? 0 : (a + b - 1) / b; }

std::int16_t To16(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
}

// The part of a band [start, end) shown by a band of `shown` lines counted from one edge.
struct Span {
  std::int32_t start;
  std::int32_t end;
};
// A band that lies past the end of the source (its size changed during the transition) is
// empty rather than reversed.
Span Leading(std::int32_t start, std::int32_t end, std::int32_t shown) {
  end = std::max(start, end);
  return {start, std::clamp(start + shown, start, end)};
}
Span Trailing(std::int32_t start, std::int32_t end, std::int32_t shown) {
  end = std::max(start, end);
  return {std::clamp(end - shown, start, end), end};
}

}  // namespace

TileFamily TileFamilyOf(std::uint32_t type) {
  switch (type) {
    case 1:
    case 129:
    case 60:
      return TileFamily::kFade;
    case 5:
    case 9:
    case 133:
    case 137:
      return TileFamily::kRowsStaged;
    case 6:
    case 10:
    case 134:
    case 138:
      return TileFamily::kColumnsStaged;
    case 11:
    case 12:
    case 139:
    case 140:
      return TileFamily::kRowsOpening;
    case 13:
    case 14:
    case 141:
    case 142:
      return TileFamily::kColumnsOpening;
    case 16:
    case 17:
    case 144:
    case 145:
      return TileFamily::kColumnsAlpha;
    case 18:
    case 19:
    case 146:
    case 147:
      return TileFamily::kRowsAlpha;
    case 20:
    case 21:
    case 148:
    case 149:
    case 22:
    case 23:
    case 150:
    case 151:
      return TileFamily::kBlocksAlpha;
    case 24:
    case 25:
    case 152:
    case 153:
      return TileFamily::kRowsAll;
    case 26:
    case 27:
    case 154:
    case 155:
      return TileFamily::kColumnsAll;
    case 32:
    case 33:
    case 34:
    case 35:
      return TileFamily::kSlideIn;
    case 160:
    case 161:
    case 162:
    case 163:
      return TileFamily::kSlideOut;
    case 40:
    case 168:
      return TileFamily::kStripsAcross;
    case 41:
    case 169:
      return TileFamily::kStripsDown;
    case 48:
    case 49:
      return TileFamily::kWave;
    case 178:
      return TileFamily::kDissolve;
    case 51:
      return TileFamily::kCountdown;
    case 63:
    case 191:
      return TileFamily::kLevel;
    default:
      return TileFamily::kNone;
  }
}

std::uint32_t CSprite::StartTransition(int type, int duration, int param1, int param2, int param3) {
  if (type < 1 || type > 191) return 0;
  const TileFamily family = TileFamilyOf(static_cast<std::uint32_t>(type));
  if (family == TileFamily::kNone) return 0;
  // One transition at a time: a new one follows an end.
  if (transition.active) return 0;

  TileTransitionState& s = transition;
  s = TileTransitionState{};
  s.type = static_cast<std::uint32_t>(type);
  s.out = (type >= 128 || family == TileFamily::kLevel) ? 1 : 0;
  s.duration = static_cast<std::int16_t>(std::clamp(duration, 0, kDurationMax));
  s.param1 = To16(param1);
  s.param2 = To16(param2);
  s.param3 = To16(param3);
  // Parameters that size tiles or divide are at least 1, so no table entry divides by 0 or makes
  // an empty grid.
  switch (family) {
    case TileFamily::kRowsOpening:
    case TileFamily::kColumnsOpening:
      s.param2 = std::max<std::int16_t>(s.param2, 1);
      [[fallthrough]];
    case TileFamily::kColumnsAlpha:
    case TileFamily::kRowsAlpha:
    case TileFamily::kBlocksAlpha:
      s.param3 = std::max<std::int16_t>(s.param3, 1);
      [[fallthrough]];
    case TileFamily::kStripsAcross:
    case TileFamily::kStripsDown:
      s.param1 = std::max<std::int16_t>(s.param1, 1);
      break;
    default:
      break;
  }
  s.savedX = x;
  s.savedY = y;
  std::fill(std::begin(tileWords), std::end(tileWords), 0u);
  if (BuildTiles() == 0) {
    s = TileTransitionState{};
    return 0;
  }
  s.active = 1;
  s.started = 1;
  s.startTime = static_cast<std::int32_t>(GetClock());
  ComputeTiles(0);
  MarkDirty();
  return 1;
}

std::uint32_t CSprite::BuildTiles() {
  TileTransitionState& s = transition;
  const TileFamily family = TileFamilyOf(s.type);
  const std::int32_t w = std::max(0, width);
  const std::int32_t h = std::max(0, height);
  std::int32_t columns = 1;
  std::int32_t rows = 1;
  switch (family) {
    case TileFamily::kRowsStaged:
    case TileFamily::kRowsAll:
      rows = CeilDiv(h, kBand);
      break;
    case TileFamily::kColumnsStaged:
    case TileFamily::kColumnsAll:
      columns = CeilDiv(w, kBand);
      break;
    case TileFamily::kRowsOpening:
    case TileFamily::kRowsAlpha:
      rows = CeilDiv(h, std::max(1, ToDeviceY(s.param1)));
      break;
    case TileFamily::kColumnsOpening:
    case TileFamily::kColumnsAlpha:
      columns = CeilDiv(w, std::max(1, ToDeviceX(s.param1)));
      break;
    case TileFamily::kBlocksAlpha: {
      const std::int32_t side = std::max(1, ToDeviceX(s.param1));
      columns = CeilDiv(w, side);
      rows = CeilDiv(h, side);
      break;
    }
    case TileFamily::kStripsAcross:
      rows = CeilDiv(h, s.param1);
      break;
    case TileFamily::kStripsDown:
      columns = CeilDiv(w, s.param1);
      break;
    case TileFamily::kWave:
      rows = h;
      break;
    case TileFamily::kDissolve:
      columns = rows = kDissolveSide;
      break;
    default:
      break;
  }
  columns = std::max(1, columns);
  rows = std::max(1, rows);
  s.columns = columns;
  s.rows = rows;

  // Steps of the staged families.
  switch (family) {
    case TileFamily::kRowsStaged:
      s.steps = static_cast<std::uint32_t>((rows - 1) / 2 + kBand);
      break;
    case TileFamily::kColumnsStaged:
      s.steps = static_cast<std::uint32_t>((columns - 1) / 2 + kBand);
      break;
    case TileFamily::kRowsOpening: {
      const std::int32_t band = std::max(1, ToDeviceY(s.param1));
      const std::int32_t speed = std::max(1, ToDeviceY(s.param3) + 1);
      s.steps = static_cast<std::uint32_t>((rows - 1) / s.param2 + band / speed);
      break;
    }
    case TileFamily::kColumnsOpening: {
      const std::int32_t band = std::max(1, ToDeviceX(s.param1));
      const std::int32_t speed = std::max(1, ToDeviceX(s.param3) + 1);
      s.steps = static_cast<std::uint32_t>((columns - 1) / s.param2 + band / speed);
      break;
    }
    case TileFamily::kColumnsAlpha:
      s.steps = static_cast<std::uint32_t>(columns + kFullAlpha / s.param3 - 1);
      break;
    case TileFamily::kRowsAlpha:
      s.steps = static_cast<std::uint32_t>(rows + kFullAlpha / s.param3 - 1);
      break;
    case TileFamily::kBlocksAlpha:
      s.steps = static_cast<std::uint32_t>(columns + rows + kFullAlpha / s.param3 - 2);
      break;
    default:
      s.steps = 0;
      break;
  }

  const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  if (count > kMaxTiles) return 0;
  FreeTiles();
  tiles = static_cast<DrawRecord*>(LocalAlloc(LMEM_FIXED, count * sizeof(DrawRecord)));
  if (tiles == nullptr) return 0;

  std::int16_t tileAlpha = record.alpha;
  switch (s.type) {
    case 1:
    case 49:
    case 60:
      tileAlpha = 0;
      break;
    case 32:
    case 33:
    case 34:
    case 35:
    case 63:
    case 129:
    case 160:
    case 161:
    case 162:
    case 163:
    case 191:
      tileAlpha = kAlphaOpaque;
      break;
    default:
      break;
  }
  for (std::size_t i = 0; i < count; ++i) {
    DrawRecord& t = tiles[i];
    InitDrawRecord(&t);
    // A fill stays a fill: its tiles draw its colour, not an image.
    t.kind = record.kind == kDrawKindFill ? kDrawKindFill : kDrawKindImage;
    if (family == TileFamily::kLevel) t.kind = record.kind;
    t.colour = record.kind == kDrawKindFill ? record.colour : 0;
    t.tag = record.tag;
    t.level = record.level;
    t.alpha = tileAlpha;
    t.imageSlot = record.imageSlot;
    t.next = i + 1 < count ? &tiles[i + 1] : nullptr;
  }
  lastTile = &tiles[count - 1];
  return 1;
}

void CSprite::ComputeTiles(std::int32_t t) {
  const TileTransitionState& s = transition;
  const TileFamily family = TileFamilyOf(s.type);
  const std::int32_t d = s.duration;
  t = std::clamp<std::int32_t>(t, 0, d);
  const std::int32_t left = record.sourceLeft;
  const std::int32_t top = record.sourceTop;
  const std::int32_t right = std::max<std::int32_t>(record.sourceRight, left);
  const std::int32_t bottom = std::max<std::int32_t>(record.sourceBottom, top);
  const std::int32_t w = right - left;
  const std::int32_t h = bottom - top;
  const std::int32_t x0 = x / 1000 - anchorX;
  const std::int32_t y0 = y / 1000 - anchorY;
  const std::int32_t k = Part(s.steps, t, d);
  const std::uint32_t type = s.type;
  const bool out = s.out != 0;

  // Places tile i showing source [sl, sr) x [st, sb) at the screen point (dx, dy).
  auto place = [&](std::int32_t i, std::int32_t sl, std::int32_t st, std::int32_t sr,
                   std::int32_t sb, std::int32_t dx, std::int32_t dy) {
    DrawRecord& r = tiles[i];
    r.sourceLeft = To16(sl);
    r.sourceTop = To16(st);
    r.sourceRight = To16(std::max(sr, sl));
    r.sourceBottom = To16(std::max(sb, st));
    r.destX = To16(dx);
    r.destY = To16(dy);
  };
  // Places a horizontal band tile (rows) showing lines [a, b) of the source.
  auto placeRow = [&](std::int32_t i, Span span) {
    place(i, left, span.start, right, span.end, x0, y0 + span.start - top);
  };
  auto placeColumn = [&](std::int32_t i, Span span) {
    place(i, span.start, top, span.end, bottom, x0 + span.start - left, y0);
  };
  // The band families: band i (rows or columns of `band` lines) is open by `openingOf(o)` lines,
  // o being its place counted from the end the sweep starts at (the bottom or right one when
  // `fromEnd`). A revealing band shows its open lines at its leading or trailing edge; an
  // erasing band keeps the lines not yet open at its leading or trailing edge.
  auto placeBands = [&](bool byRows, std::int32_t band, bool fromEnd, bool growsTrailing,
                        bool keepsTrailing, auto openingOf) {
    const std::int32_t n = byRows ? s.rows : s.columns;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t opening = openingOf(fromEnd ? n - 1 - i : i);
      const std::int32_t start = (byRows ? top : left) + i * band;
      const std::int32_t end = std::min(start + band, byRows ? bottom : right);
      const Span span =
          !out ? (growsTrailing ? Trailing(start, end, opening) : Leading(start, end, opening))
               : (keepsTrailing ? Trailing(start, end, (end - start) - opening)
                                : Leading(start, end, (end - start) - opening));
      if (byRows)
        placeRow(i, span);
      else
        placeColumn(i, span);
    }
  };

  switch (family) {
    case TileFamily::kFade: {
      place(0, left, top, right, bottom, x0, y0);
      const std::int32_t a = std::clamp(Part(kFullAlpha, t, d), 0, kFullAlpha);
      tiles[0].alpha = static_cast<std::int16_t>(type == 129 ? kFullAlpha - a : a);
      break;
    }
    case TileFamily::kRowsStaged:
    case TileFamily::kColumnsStaged: {
      // 5, 6, 133, 134 sweep from the top or left; 9, 10, 137, 138 from the bottom or right.
      // 133/134 are erased from the leading edge, 137/138 from the trailing one.
      const bool fromEnd = (type & 0x7F) == 9 || (type & 0x7F) == 10;
      placeBands(family == TileFamily::kRowsStaged, kBand, fromEnd, fromEnd, !fromEnd,
                 [&](std::int32_t o) { return std::clamp(k - o / 2, 0, kBand); });
      break;
    }
    case TileFamily::kRowsOpening:
    case TileFamily::kColumnsOpening: {
      const bool byRows = family == TileFamily::kRowsOpening;
      const std::int32_t band = std::max(1, byRows ? ToDeviceY(s.param1) : ToDeviceX(s.param1));
      const std::int32_t speed =
          std::max(1, (byRows ? ToDeviceY(s.param3) : ToDeviceX(s.param3)) + 1);
      // 11/13 and 139/141 start at the top or left, 12/14 and 140/142 at the bottom or right;
      // 11 and 13 grow from their far edge back, 12 and 14 from their near edge on; the erasing
      // types all go from the leading edge.
      const bool fromEnd = (type & 0x7F) == 12 || (type & 0x7F) == 14;
      placeBands(byRows, band, fromEnd, !fromEnd, true, [&](std::int32_t o) {
        const std::int64_t raw = std::int64_t{k - o / s.param2} * speed;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(raw, 0, band));
      });
      break;
    }
    case TileFamily::kColumnsAlpha:
    case TileFamily::kRowsAlpha:
    case TileFamily::kBlocksAlpha: {
      const std::int32_t sideX =
          family == TileFamily::kRowsAlpha ? w : std::max(1, ToDeviceX(s.param1));
      const std::int32_t sideY =
          family == TileFamily::kColumnsAlpha
              ? h
              : std::max(1, family == TileFamily::kRowsAlpha ? ToDeviceY(s.param1)
                                                             : ToDeviceX(s.param1));
      const std::uint32_t base = type & 0x7F;
      for (std::int32_t row = 0; row < s.rows; ++row) {
        for (std::int32_t col = 0; col < s.columns; ++col) {
          std::int32_t o = 0;
          const std::int32_t fromRight = s.columns - 1 - col;
          const std::int32_t fromBottom = s.rows - 1 - row;
          switch (base) {
            case 16:
              o = col;
              break;
            case 17:
              o = fromRight;
              break;
            case 18:
              o = row;
              break;
            case 19:
              o = fromBottom;
              break;
            case 20:
              o = col + row;
              break;
            case 21:
              o = fromRight + fromBottom;
              break;
            case 22:
              o = col + fromBottom;
              break;
            default:
              o = fromRight + row;
              break;  // 23
          }
          const std::int64_t raw = std::int64_t{k - o} * s.param3;
          const std::int32_t a =
              static_cast<std::int32_t>(std::clamp<std::int64_t>(raw, 0, kFullAlpha));
          const std::int32_t i = row * s.columns + col;
          const std::int32_t sl = left + col * sideX;
          const std::int32_t st = top + row * sideY;
          const std::int32_t sr = std::min(sl + sideX, right);
          const std::int32_t sb = std::min(st + sideY, bottom);
          place(i, sl, st, sr, sb, x0 + sl - left, y0 + st - top);
          tiles[i].alpha = static_cast<std::int16_t>(out ? kFullAlpha - a : a);
        }
      }
      break;
    }
    case TileFamily::kRowsAll:
    case TileFamily::kColumnsAll: {
      const std::int32_t opening = std::clamp(Part(kBand, t, d), 0, kBand);
      // 25 and 27 grow from the bottom or right; 152/154 are erased from the top or left edge,
      // 153/155 from the bottom or right.
      const std::uint32_t base = type & 0x7F;
      const bool trailing = base == 25 || base == 27;
      placeBands(family == TileFamily::kRowsAll, kBand, false, trailing, !trailing,
                 [&](std::int32_t) { return opening; });
      break;
    }
    case TileFamily::kSlideIn: {
      const std::int32_t dx = Part(w, t, d);
      const std::int32_t dy = Part(h, t, d);
      std::int32_t px = x0;
      std::int32_t py = y0;
      if (type == 32) px = x0 - w + dx;
      if (type == 33) px = x0 + w - dx;
      if (type == 34) py = y0 - h + dy;
      if (type == 35) py = y0 + h - dy;
      place(0, left, top, right, bottom, px, py);
      break;
    }
    case TileFamily::kSlideOut: {
      const std::int32_t dx = Part(w, t, d);
      const std::int32_t dy = Part(h, t, d);
      std::int32_t px = x0;
      std::int32_t py = y0;
      if (type == 160) px = x0 + dx;
      if (type == 161) px = x0 - dx;
      if (type == 162) py = y0 + dy;
      if (type == 163) py = y0 - dy;
      place(0, left, top, right, bottom, px, py);
      break;
    }
    case TileFamily::kStripsAcross: {
      // Strips interleave from both sides; placed from the screen's top-left corner.
      const std::int32_t dd = Part(w, t, d);
      for (std::int32_t n = 0; n < s.rows; ++n) {
        const std::int32_t st = top + n * s.param1;
        const std::int32_t sb = std::min(st + s.param1, bottom);
        const std::int32_t screenY = n * s.param1;
        const bool even = n % 2 == 0;
        if (type == 40) {
          if (even)
            place(n, left, st, left + dd, sb, 0, screenY);
          else
            place(n, right - dd, st, right, sb, w - dd, screenY);
        } else {
          if (even)
            place(n, left, st, right - dd, sb, 0, screenY);
          else
            place(n, left + dd, st, right, sb, dd, screenY);
        }
      }
      break;
    }
    case TileFamily::kStripsDown: {
      const std::int32_t dd = Part(h, t, d);
      for (std::int32_t n = 0; n < s.columns; ++n) {
        const std::int32_t sl = left + n * s.param1;
        const std::int32_t sr = std::min(sl + s.param1, right);
        const std::int32_t screenX = n * s.param1;
        const bool even = n % 2 == 0;
        if (type == 41) {
          if (even)
            place(n, sl, top, sr, top + dd, screenX, 0);
          else
            place(n, sl, bottom - dd, sr, bottom, screenX, h - dd);
        } else {
          if (even)
            place(n, sl, top, sr, bottom - dd, screenX, 0);
          else
            place(n, sl, top + dd, sr, bottom, screenX, dd);
        }
      }
      break;
    }
    case TileFamily::kWave: {
      // Each line swings sideways; the swing dies away linearly over the duration.
      const std::int64_t turns = d > 0 ? std::int64_t{t} * s.param3 * 360 / d : 0;
      const std::int32_t amplitude =
          d > 0 ? static_cast<std::int32_t>(std::int64_t{d - t} * s.param1 / d) : 0;
      for (std::int32_t n = 0; n < s.rows; ++n) {
        const std::int32_t degrees = static_cast<std::int32_t>(((n + turns) * s.param2) % 360);
        int offsetX = 0;
        int offsetY = 0;
        PolarToXY(degrees, amplitude, &offsetX, &offsetY);
        const std::int32_t st = std::min(top + n, bottom);
        place(n, left, st, right, std::min(st + 1, bottom), x0 + offsetX, y0 + n);
      }
      if (type == 49) {
        const std::int16_t a =
            static_cast<std::int16_t>(std::clamp(Part(kFullAlpha, t, d), 0, kFullAlpha));
        for (std::int32_t n = 0; n < s.rows; ++n) tiles[n].alpha = a;
      }
      break;
    }
    case TileFamily::kDissolve: {
      // Blocks of one eighth of the screen on each side, so the grid covers the whole screen.
      const std::int32_t blockW = GetScreenWidth() / kDissolveSide;
      const std::int32_t blockH = GetScreenHeight() / kDissolveSide;
      const std::int32_t target = std::clamp(Part(kDissolveBlocks, t, d), 0, kDissolveBlocks);
      std::int32_t gone = 0;
      for (std::uint32_t word : tileWords) gone += word != 0 ? 1 : 0;
      while (gone < target) {
        const int pick = rand() % kDissolveBlocks;
        if (tileWords[pick] != 0) continue;
        tileWords[pick] = 1;
        ++gone;
      }
      for (std::int32_t i = 0; i < kDissolveBlocks; ++i) {
        const std::int32_t bx = blockW * (i % kDissolveSide);
        const std::int32_t by = blockH * (i / kDissolveSide);
        const std::int32_t sl = left + bx;
        const std::int32_t st = top + by;
        if (tileWords[i] != 0) {
          place(i, sl, st, sl, st, bx, by);
        } else {
          place(i, sl, st, sl + blockW, st + blockH, bx, by);
        }
      }
      break;
    }
    case TileFamily::kCountdown:
    case TileFamily::kLevel:
    case TileFamily::kNone:
      place(0, left, top, right, bottom, x0, y0);
      if (family == TileFamily::kLevel) {
        // The level word runs by parameter 3; nothing that draws reads it.
        const std::int32_t ramp = Part(256, t, d);
        std::int32_t level = 256;
        if (type == 63) level = s.param3 != 0 ? 512 - ramp : ramp;
        if (type == 191) level = s.param3 != 0 ? 256 + ramp : 256 - ramp;
        tiles[0].level = static_cast<std::int16_t>(level);
      }
      if (family == TileFamily::kCountdown && t >= d) tiles[0].alpha = kAlphaOpaque;
      break;
  }
}

std::uint32_t CSprite::StepTransition() {
  if (!transition.active) return 0;
  // Signed distance on the clock: a start just before the u32 wrap still counts forward.
  const std::int64_t t =
      static_cast<std::int32_t>(GetClock() - static_cast<std::uint32_t>(transition.startTime));
  if (t >= transition.duration) {
    transition.active = 0;
    FreeTiles();
    MarkDirty();
    return 1;
  }
  ComputeTiles(static_cast<std::int32_t>(std::max<std::int64_t>(t, 0)));
  MarkDirty();
  return 0;
}

std::uint32_t CSprite::EndTransition() {
  if (!transition.active) return 0;
  transition.active = 0;
  FreeTiles();
  x = transition.savedX;
  y = transition.savedY;
  if (transition.out) finished = 1;
  if (transition.type == 1) record.alpha = kAlphaOpaque;
  MarkDirty();
  return 1;
}
