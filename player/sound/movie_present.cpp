// The movie player's screen writes: clearing, and copying a decoded frame into screen memory
// (jmv frames turned into the portrait view, jmv2 frames as they are), doubled with optional
// smoothing on a screen twice their size. Each write is bracketed by FrameBufferBeginDraw and
// FrameBufferEndDraw and skipped when the begin gives no pointer; Open has checked that every
// pixel written lies on the screen.
#include <cstring>

#include "player/sound/movie_player.h"
#include "player/system/frame_buffer.h"

namespace {

// Where frame pixel (u, v) goes: base + u*stepU + v*stepV (bytes, signed).
struct Target {
  std::uint8_t* base;
  std::ptrdiff_t stepU;
  std::ptrdiff_t stepV;

  std::uint16_t* At(std::ptrdiff_t u, std::ptrdiff_t v) const {
    return reinterpret_cast<std::uint16_t*>(base + u * stepU + v * stepV);
  }
};

// Two pixels adjacent in memory written with one 32-bit store, the lower address in the low half.
inline void PutPair(std::uint16_t* at, std::uint16_t first, std::uint16_t second) {
  const std::uint32_t pair = first | (static_cast<std::uint32_t>(second) << 16);
  std::memcpy(at, &pair, sizeof pair);
}

inline void PutWord(std::uint16_t* at, std::uint32_t pair) { std::memcpy(at, &pair, sizeof pair); }

enum class Pairing { kNone, kAlongU, kAlongV };

// Two pixels adjacent in memory read as one 32-bit word, the lower address in the low half.
inline std::uint32_t GetPair(const std::uint16_t* at) {
  std::uint32_t pair;
  std::memcpy(&pair, at, sizeof pair);
  return pair;
}

// MovieAvg2 and MovieAvg4 on both pixels of two words at once. Each field's inputs, their low bits
// dropped, are shifted down first: their sum then fits the field, so no carry crosses into the
// next field or pixel, and the low bits that every input has are ORed back as MovieAvg* does.
inline std::uint32_t Avg2Words(std::uint32_t p, std::uint32_t q) {
  constexpr std::uint32_t kHalves = 0x7BEF7BEFu;  // 0xF7DE >> 1 in each half
  constexpr std::uint32_t kLowBits = 0x08210821u;
  return (((p >> 1) & kHalves) + ((q >> 1) & kHalves)) | (p & q & kLowBits);
}
inline std::uint32_t Avg4Words(std::uint32_t p, std::uint32_t q, std::uint32_t r,
                               std::uint32_t s) {
  constexpr std::uint32_t kQuarters = 0x39E739E7u;  // 0xE79C >> 2 in each half
  constexpr std::uint32_t kLowBits = 0x18631863u;
  return (((p >> 2) & kQuarters) + ((q >> 2) & kQuarters) + ((r >> 2) & kQuarters) +
          ((s >> 2) & kQuarters)) |
         (p & q & r & s & kLowBits);
}

// The low halves of two words as one word (x's in the low half), and the high halves.
inline std::uint32_t Lows(std::uint32_t x, std::uint32_t y) { return (x & 0xFFFFu) | (y << 16); }
inline std::uint32_t Highs(std::uint32_t x, std::uint32_t y) {
  return (x >> 16) | (y & 0xFFFF0000u);
}

// Doubles a fw x fh frame: frame pixel (u, v) covers target pixels (u0 + 2u + i, v0 + 2v + j),
// i and j 0 or 1. `pairing` names the axis along which the target's neighbours are adjacent in
// memory (a step of +2 bytes), so that they take one store.
void Double(const std::uint16_t* frame, std::uint32_t stride, std::uint32_t fw, std::uint32_t fh,
            const Target& t, std::ptrdiff_t u0, std::ptrdiff_t v0, bool smooth, Pairing pairing) {
  // p<i><j>: the pixel for (2u + i, 2v + j).
  auto put4 = [&](std::uint32_t u, std::uint32_t v, std::uint16_t p00, std::uint16_t p10,
                  std::uint16_t p01, std::uint16_t p11) {
    const std::ptrdiff_t a = u0 + 2 * static_cast<std::ptrdiff_t>(u);
    const std::ptrdiff_t b = v0 + 2 * static_cast<std::ptrdiff_t>(v);
    switch (pairing) {
      case Pairing::kAlongU:
        PutPair(t.At(a, b), p00, p10);
        PutPair(t.At(a, b + 1), p01, p11);
        break;
      case Pairing::kAlongV:
        PutPair(t.At(a, b), p00, p01);
        PutPair(t.At(a + 1, b), p10, p11);
        break;
      case Pairing::kNone:
        *t.At(a, b) = p00;
        *t.At(a + 1, b) = p10;
        *t.At(a, b + 1) = p01;
        *t.At(a + 1, b + 1) = p11;
        break;
    }
  };
  if (!smooth) {
    // Whole groups of four frame pixels per row; the rest of a row is left as it is.
    const std::uint32_t columns = fw & ~3u;
    for (std::uint32_t v = 0; v < fh; ++v) {
      const std::uint16_t* row = frame + static_cast<std::size_t>(v) * stride;
      for (std::uint32_t u = 0; u < columns; ++u) put4(u, v, row[u], row[u], row[u], row[u]);
    }
    return;
  }
  for (std::uint32_t v = 0; v < fh; ++v) {
    const std::uint16_t* row = frame + static_cast<std::size_t>(v) * stride;
    const bool lastRow = v + 1 == fh;
    std::uint32_t u = 0;
    if (!lastRow && pairing != Pairing::kNone) {
      // Two frame pixels a step, while both have a right neighbour: a and b of this row, c and d
      // of the next, their right neighbours in the words one pixel on.
      for (; u + 2 < fw; u += 2) {
        const std::uint32_t here = GetPair(row + u), right = GetPair(row + u + 1);
        const std::uint32_t below = GetPair(row + stride + u);
        const std::uint32_t belowRight = GetPair(row + stride + u + 1);
        const std::uint32_t across = Avg2Words(here, right);  // p10 of both
        const std::uint32_t down = Avg2Words(here, below);    // p01 of both
        const std::uint32_t diagonal = Avg4Words(here, right, below, belowRight);  // p11
        const std::ptrdiff_t a = u0 + 2 * static_cast<std::ptrdiff_t>(u);
        const std::ptrdiff_t b = v0 + 2 * static_cast<std::ptrdiff_t>(v);
        if (pairing == Pairing::kAlongU) {
          PutWord(t.At(a, b), Lows(here, across));
          PutWord(t.At(a + 2, b), Highs(here, across));
          PutWord(t.At(a, b + 1), Lows(down, diagonal));
          PutWord(t.At(a + 2, b + 1), Highs(down, diagonal));
        } else {
          PutWord(t.At(a, b), Lows(here, down));
          PutWord(t.At(a + 1, b), Lows(across, diagonal));
          PutWord(t.At(a + 2, b), Highs(here, down));
          PutWord(t.At(a + 3, b), Highs(across, diagonal));
        }
      }
    }
    for (; u < fw; ++u) {
      const std::uint16_t a = row[u];
      if (lastRow) {
        put4(u, v, a, a, a, a);
        continue;
      }
      const std::uint16_t c = row[stride + u];
      if (u + 1 == fw) {
        const std::uint16_t ac = MovieAvg2(a, c);
        put4(u, v, a, a, ac, ac);
        continue;
      }
      const std::uint16_t b = row[u + 1];
      const std::uint16_t d = row[stride + u + 1];
      put4(u, v, a, MovieAvg2(a, b), MovieAvg2(a, c), MovieAvg4(a, b, c, d));
    }
  }
}

// Copies a fw x fh frame 1x from (u0, v0), in whole groups of eight pixels per row.
void Copy(const std::uint16_t* frame, std::uint32_t stride, std::uint32_t fw, std::uint32_t fh,
          const Target& t, std::ptrdiff_t u0, std::ptrdiff_t v0) {
  const std::uint32_t columns = fw & ~7u;
  for (std::uint32_t v = 0; v < fh; ++v) {
    const std::uint16_t* row = frame + static_cast<std::size_t>(v) * stride;
    for (std::uint32_t u = 0; u < columns; ++u) {
      *t.At(u0 + static_cast<std::ptrdiff_t>(u), v0 + static_cast<std::ptrdiff_t>(v)) = row[u];
    }
  }
}

// Landscape pixel (x, y) of a W-wide screen lies at base + (W-1-x)*yPitch + y*xPitch.
Target Landscape(void* screen, const GXDisplayProperties& d, std::uint32_t screenWidth) {
  return Target{static_cast<std::uint8_t*>(screen) +
                    (static_cast<std::ptrdiff_t>(screenWidth) - 1) * d.cbyPitch,
                -static_cast<std::ptrdiff_t>(d.cbyPitch), d.cbxPitch};
}

}  // namespace

void CMoviePlayer::ClearScreen() {
  void* screen = FrameBufferBeginDraw();
  if (screen == nullptr) return;
  const Target t = Landscape(screen, display, screenWidth_);
  for (std::uint32_t y = 0; y < screenHeight_; ++y) {
    for (std::uint32_t x = 0; x < screenWidth_; ++x) *t.At(x, y) = 0;
  }
  FrameBufferEndDraw();
}

void CMoviePlayer::PresentRotated() {
  const std::ptrdiff_t w = screenWidth_, h = screenHeight_;
  const std::uint32_t fw = reader->Head().frameWidth, fh = reader->Head().frameHeight;
  if (fw >= 640 && w != 640) return;
  void* screen = FrameBufferBeginDraw();
  if (screen == nullptr) return;
  const Target t = Landscape(screen, display, screenWidth_);
  const std::uint32_t stride = (fw + 15) & ~15u;  // the decoded frame's aligned width
  if (fw < 640 && w >= 640) {
    // Landscape neighbours one row down lie one x pitch apart in the portrait view.
    Double(frame, stride, fw, fh, t, w / 2 - fw, h / 2 - fh, smoothing != 0,
           display.cbxPitch == 2 ? Pairing::kAlongV : Pairing::kNone);
  } else if (fw < 640) {
    Copy(frame, stride, fw, fh, t, w / 2 - fw / 2, h / 2 - fh / 2);
  } else {
    Copy(frame, stride, fw, fh, t, 320 - static_cast<std::ptrdiff_t>(fw / 2), h / 2 - fh / 2);
  }
  FrameBufferEndDraw();
}

void CMoviePlayer::PresentUpright() {
  if (direct != 0) return;  // the frame was decoded onto the screen
  const std::uint32_t fw = reader->Head().frameWidth, fh = reader->Head().frameHeight;
  if (fh >= 640 && screenWidth_ != 640) return;
  void* screen = FrameBufferBeginDraw();
  if (screen == nullptr) return;
  // Frame pixel (u, v) goes to base + u*xPitch + v*yPitch, from the panel's origin.
  const Target t{static_cast<std::uint8_t*>(screen), display.cbxPitch, display.cbyPitch};
  const std::uint32_t stride = (fw + 15) & ~15u;  // the decoded frame's aligned width
  if (fh < 640 && screenWidth_ >= 640) {
    Double(frame, stride, fw, fh, t, 0, 0, smoothing != 0,
           display.cbxPitch == 2 ? Pairing::kAlongU : Pairing::kNone);
  } else {
    Copy(frame, stride, fw, fh, t, 0, 0);
  }
  FrameBufferEndDraw();
}
