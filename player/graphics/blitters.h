// The player's RGB565 pixel loops: copy, 6-bit blend, saturating add and fill, draws through
// 8-bit alpha planes, palette draws and scaled draws from a transform record.
//
// The blitters trust their arguments: the caller has clipped every rectangle (the scaled members
// take an already clipped box), pointers are valid, strides are in pixels (alpha planes, masks
// and palette indices in bytes). A width or height of 0 or less draws nothing. Alpha runs 0..256;
// 256 is never passed to a blending member (callers take the copy member instead).
#pragma once

#include <cstdint>

// Fixed point of positions and steps in the scaled members: 1024 = one source pixel.
inline constexpr int kAffineFractionBits = 10;

// Transform record of one scaled draw, filled by CImage::SetupAffine.
struct AffineSetup {
  std::int32_t pivotX;  // scaled centre offset inside the box
  std::int32_t pivotY;
  std::int32_t width;  // destination pixels per row, after clipping
  std::int32_t height;
  std::int32_t skipX;  // destination columns and rows clipped away at the left and top
  std::int32_t skipY;
  std::int32_t left;  // the clipped destination box
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
  std::int32_t stepXX;  // source x and y advance per destination pixel
  std::int32_t stepYX;
  std::int32_t stepXY;  // source x and y advance per destination row
  std::int32_t stepYY;
};

// Start offset of the source position, same fixed point (0 for every unrotated draw).
struct AffineStart {
  std::int32_t x;
  std::int32_t y;
};

// The source rectangle of the draw item being drawn (right and bottom exclusive).
struct BlitSourceRect {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

// 0xRRGGBB to RGB565.
inline std::uint16_t Rgb565FromColour(std::uint32_t colour) {
  return static_cast<std::uint16_t>((((colour >> 16) & 0xF8) << 8) | (((colour >> 8) & 0xFC) << 3) |
                                    ((colour & 0xFF) >> 3));
}

// 6-bit blend of one pixel: each channel floor((d*(64-a) + s*a) / 64), a in 0..64.
inline std::uint16_t Blend565(std::uint16_t d, std::uint16_t s, std::uint32_t a) {
  const std::uint32_t t = ((d & 0xF81Fu) * (64 - a) + (s & 0xF81Fu) * a) >> 6;
  const std::uint32_t g = ((d & 0x07E0u) * (64 - a) + (s & 0x07E0u) * a) >> 6;
  return static_cast<std::uint16_t>(((t ^ g) & 0x07E0u) ^ t);
}

// The soft rule wipe over one row of pixels: `dst` holds the new picture and receives the old one
// (`old`) blended toward it by min(max(level - rule, 0) / 4, 64) sixty-fourths for each rule byte
// (64: the new pixel as it is). level < 65536.
void Blt565RuleBlendRow(std::uint16_t* dst, const std::uint16_t* old, const std::uint8_t* rule,
                        int width, std::uint32_t level);
// The same over `height` rows; the three buffers share one row stride (pixels for the pictures,
// bytes for the rule map).
void Blt565RuleBlend(std::uint16_t* dst, const std::uint16_t* old, const std::uint8_t* rule,
                     int stride, int width, int height, std::uint32_t level);

// A stretch of a row that takes one weight in Blt565RuleBlendRuns.
struct RuleBlendRun {
  std::int32_t end;      // one past its last pixel; it starts where the run before it ends
  std::uint32_t weight;  // sixty-fourths of the new picture, 0..64
};
// The soft rule wipe over a row whose weights are known run by run (a rule map that never falls
// along the row): from pixel 0, each run's pixels of `dst` become Blend565(old, dst, weight).
// The same pixels as Blt565RuleBlendRow with the weights that row gives, four pixels per word
// all through a run without reading a weight per pixel (one form only: scalar code). Ends must
// not fall.
void Blt565RuleBlendRuns(std::uint16_t* dst, const std::uint16_t* old, const RuleBlendRun* runs,
                         int count);

// The same blend channel by channel in 16-bit arithmetic (every sum stays below 2^12), for every
// a in 0..64: the form the eight-pixel SSE2 members follow; the plain members use the packed
// form above.
inline std::uint16_t Blend565Channels(std::uint16_t d, std::uint16_t s, std::uint16_t a) {
  const auto inv = static_cast<std::uint16_t>(64 - a);
  const auto r = static_cast<std::uint16_t>(
      static_cast<std::uint16_t>((d >> 11) * inv + (s >> 11) * a) >> 6);
  const auto g = static_cast<std::uint16_t>(
      static_cast<std::uint16_t>(((d >> 5) & 63) * inv + ((s >> 5) & 63) * a) >> 6);
  const auto b =
      static_cast<std::uint16_t>(static_cast<std::uint16_t>((d & 31) * inv + (s & 31) * a) >> 6);
  return static_cast<std::uint16_t>((r << 11) | (g << 5) | b);
}

// --- Plain members: destination points at the rectangle's top-left pixel. ---
void Blt565Copy(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
                int width, int height);
void Blt565Blend(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
                 int width, int height, std::uint32_t alpha);
void Blt565Add(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
               int width, int height);
void Blt565AddBlend(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
                    int width, int height, std::uint32_t alpha);

void Fill565(std::uint16_t* dst, int dstStride, std::uint32_t colour, int width, int height);
void Fill565Blend(std::uint16_t* dst, int dstStride, std::uint32_t colour, int width, int height,
                  std::uint32_t alpha);
void Fill565Add(std::uint16_t* dst, int dstStride, std::uint32_t colour, int width, int height);
void Fill565AddBlend(std::uint16_t* dst, int dstStride, std::uint32_t colour, int width,
                     int height, std::uint32_t alpha);

void Blt565AlphaPlane(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
                      const std::uint8_t* plane, int planeStride, int width, int height);
void Blt565AlphaPlaneBlend(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                           int srcStride, const std::uint8_t* plane, int planeStride, int width,
                           int height, std::uint32_t alpha);
void Blt565AlphaPlaneMask(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                          int srcStride, const std::uint8_t* plane, int planeStride,
                          const std::uint8_t* mask, int maskStride, int width, int height);
void Blt565AlphaPlaneMaskBlend(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                               int srcStride, const std::uint8_t* plane, int planeStride,
                               const std::uint8_t* mask, int maskStride, int width, int height,
                               std::uint32_t alpha);
void Blt565AlphaPlaneAdd(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                         int srcStride, const std::uint8_t* plane, int planeStride, int width,
                         int height);
void Blt565AlphaPlaneAddBlend(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                              int srcStride, const std::uint8_t* plane, int planeStride,
                              int width, int height, std::uint32_t alpha);

// --- Palette members: 8-bit indices through 256 entries of (blue, green, red, reserved). The
// 8-bit channels are worked on widened destination channels and repacked to RGB565. ---
void BltPal8Copy(std::uint16_t* dst, int dstStride, const std::uint8_t* indices, int indexStride,
                 const std::uint8_t* palette, int width, int height);
void BltPal8Blend(std::uint16_t* dst, int dstStride, const std::uint8_t* indices, int indexStride,
                  const std::uint8_t* palette, int width, int height, std::uint32_t alpha);
void BltPal8Add(std::uint16_t* dst, int dstStride, const std::uint8_t* indices, int indexStride,
                const std::uint8_t* palette, int width, int height);
void BltPal8AddBlend(std::uint16_t* dst, int dstStride, const std::uint8_t* indices,
                     int indexStride, const std::uint8_t* palette, int width, int height,
                     std::uint32_t alpha);

// --- Scaled members: `dst` is the surface's pixel (0, 0); the box of `setup` says where to
// draw. `src` is the image's pixel (0, 0), `srcStride` its width, `srcHeight` its rows; alpha
// planes are indexed like the source. ---
void Blt565Affine(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
                  int srcHeight, const BlitSourceRect& source, const AffineSetup& setup,
                  const AffineStart& start);
void Blt565AffineBlend(std::uint16_t* dst, int dstStride, const std::uint16_t* src, int srcStride,
                       int srcHeight, const BlitSourceRect& source, const AffineSetup& setup,
                       const AffineStart& start, std::uint32_t alpha);
void Blt565AffineBilinear(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                          int srcStride, int srcHeight, const BlitSourceRect& source,
                          const AffineSetup& setup);
void Blt565AffineBilinearBlend(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                               int srcStride, int srcHeight, const BlitSourceRect& source,
                               const AffineSetup& setup, std::uint32_t alpha);
void Blt565AffineAlphaPlane(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                            int srcStride, int srcHeight, const std::uint8_t* plane,
                            const BlitSourceRect& source, const AffineSetup& setup,
                            const AffineStart& start);
void Blt565AffineBilinearAlphaPlane(std::uint16_t* dst, int dstStride, const std::uint16_t* src,
                                    int srcStride, int srcHeight, const std::uint8_t* plane,
                                    const BlitSourceRect& source, const AffineSetup& setup);
