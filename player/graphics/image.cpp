/*
 * Draws 565 and 8-bit palette images into a 16-bit pixel buffer, and edits 565 pixels in place.
 * Unscaled draws clip the source rectangle to the image, then pick a blitter from a table by pixel
 * format and opacity. Scaled and rotated draws first turn the item into a clipped screen box plus
 * fixed-point source steps, then hand both to a sampler. Only the affine path clips to a target
 * rectangle; unscaled draws and fills rely on the caller to keep the destination inside the
 * buffer. Releasing an image nulls its pixel pointer, which the drawing and editing methods test
 * before they touch pixels.
 */
#include "player/graphics/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/kernel/heap.h"
#include "player/graphics/sprite.h"

namespace {

// Draw alpha runs from 0 to 256, so that a blend can divide by shifting right 8. Values of 256 and
// above take the copying members.
constexpr std::uint32_t kOpaque = 256;

// The three helpers place a channel in the high bits of a byte and leave the low bits zero, so
// white 0xFFFF widens to 248, 252, 248 and not to 255.
std::uint32_t Widen5Red(std::uint32_t p) { return (p >> 8) & 0xF8; }
std::uint32_t Widen6Green(std::uint32_t p) { return (p & 0x07E0) >> 3; }
std::uint32_t Widen5Blue(std::uint32_t p) { return (p & 0x1F) << 3; }

// Drops the low bits again, so a widened pixel survives the round trip unchanged. Channels must be
// at most 255: a blue of 256 would spill into the green bits.
std::uint16_t Repack(std::uint32_t r8, std::uint32_t g8, std::uint32_t b8) {
  return static_cast<std::uint16_t>((b8 >> 3) | ((g8 & 0xFC) << 3) | ((r8 & 0xF8) << 8));
}

// Narrows the source rectangle to the image and moves the destination point with it, so that a
// script's rectangle reaching past a replaced, smaller image cannot read outside its pixels.
bool ClipSourceToImage(const CImage& image, int* x, int* y, RECT* r) {
  // The size is made signed because the rectangle's edges can be negative, and an unsigned
  // comparison would turn those into huge values.
  const LONG w = static_cast<LONG>(image.width);
  const LONG h = static_cast<LONG>(image.height);
  // A left of -5 drawn at x 10 becomes left 0 at x 15, so the remaining pixels stay where they
  // would have been.
  if (r->left < 0) {
    *x -= r->left;
    r->left = 0;
  }
  if (r->top < 0) {
    *y -= r->top;
    r->top = 0;
  }
  // Cutting the right or bottom edge leaves the first pixel in place, so the destination point
  // does not move here.
  r->right = std::min(r->right, w);
  r->bottom = std::min(r->bottom, h);
  // False means nothing is left to draw; the point and rectangle may already have been changed by
  // then.
  return r->right > r->left && r->bottom > r->top;
}

// The initialiser is positional, so its order must follow the field order of AffineItem.
AffineItem ItemFromRecord(const DrawRecord& d) {
  return AffineItem{d.sourceLeft, d.sourceTop, d.sourceRight, d.sourceBottom, d.destX, d.destY,
                    d.centreX,    d.centreY,   d.scaleX,      d.scaleY,       d.angle};
}

// The rotated case: steps from the angle, the box around the rotated square of the source.
void SetupRotated(const AffineItem& item, AffineSetup* s, AffineStart* start) {
  // Both constants are rounded to single precision. The results are truncated to fixed point
  // below, so other digits could shift a step by one unit.
  constexpr double kPi = 3.1415927410125732;
  constexpr double kQuarterTurn = 1.5707963705062866;
  // The steps walk from screen to source, so they use the opposite turn; the corners further down
  // go from source to screen and use the angle itself.
  const double radians = (360 - item.angle) / 180.0 * kPi;
  // A rotated draw has a single scale, the mean of both: 1000 and 500 give 750. SetupAffine has
  // already turned away scales below 1, so k cannot be 0.
  const std::int32_t k = (item.scaleX + item.scaleY) / 2;
  const auto fixed = [](double v) { return static_cast<std::int32_t>(v * 1024); };
  // Each step is the source distance covered by one screen pixel, in 1/1024 units. At k 2000 and
  // no turn it is 1024 * 1000 / 2000 = 512, half a source pixel. Multiplying before dividing keeps
  // the precision.
  s->stepXX = fixed(std::cos(radians)) * 1000 / k;
  s->stepYX = fixed(std::sin(radians)) * 1000 / k;
  s->stepXY = fixed(std::cos(radians + kQuarterTurn)) * 1000 / k;
  s->stepYY = fixed(std::sin(radians + kQuarterTurn)) * 1000 / k;

  const std::int32_t w = item.sourceRight - item.sourceLeft;
  const std::int32_t h = item.sourceBottom - item.sourceTop;
  // The box is built around a square with the longer side, centred on the picture, so a 100 by 40
  // source gets the box of a 100 by 100 one.
  const std::int32_t side = std::max(w, h);
  const std::int32_t pivotX = item.destX + item.centreX;
  const std::int32_t pivotY = item.destY + item.centreY;
  const double cornerRadians = item.angle / 180.0 * kPi;
  const std::int32_t c = fixed(std::cos(cornerRadians));
  const std::int32_t sn = fixed(std::sin(cornerRadians));
  // Corners of the square, relative to the rotation point.
  const std::int32_t x0 = item.destX + w / 2 - side / 2 - pivotX;
  // For a 100 by 40 source the square starts 20 - 50 = 30 pixels above the picture's top edge.
  const std::int32_t y0 = item.destY + h / 2 - side / 2 - pivotY;
  std::int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (int corner = 0; corner < 4; ++corner) {
    // Bit 0 of the corner number selects the right edge and bit 1 the bottom edge, which covers
    // all four corners.
    const std::int32_t dx = x0 + ((corner & 1) ? side : 0);
    const std::int32_t dy = y0 + ((corner & 2) ? side : 0);
    // Adding 512 before the shift by 10 rounds to the nearest pixel.
    const std::int32_t rx = (dx * c - dy * sn + 512) >> 10;
    const std::int32_t ry = (dx * sn + dy * c + 512) >> 10;
    minX = std::min(minX, rx);
    maxX = std::max(maxX, rx);
    minY = std::min(minY, ry);
    maxY = std::max(maxY, ry);
  }
  // The corners are relative to the rotation point, so scaling them by k grows the box around that
  // point and leaves the point itself fixed.
  s->left = pivotX + minX * k / 1000;
  s->top = pivotY + minY * k / 1000;
  // The extra pixel makes the box include its far edge, since right and bottom are exclusive.
  s->width = (maxX - minX) * k / 1000 + 1;
  s->height = (maxY - minY) * k / 1000 + 1;
  s->right = s->left + s->width;
  s->bottom = s->top + s->height;
  s->pivotX = pivotX - s->left;
  s->pivotY = pivotY - s->top;
  // Place the source rectangle's centre at the box's centre.
  const std::int32_t halfW = s->width / 2, halfH = s->height / 2;
  // Walks back half a box from the middle of the source, giving the source position of the box's
  // top left pixel, relative to the source rectangle's corner. The square turns about its own
  // centre as seen from the box, so the rotation point affects only where the box lies.
  start->x = ((w / 2) << kAffineFractionBits) - s->stepXX * halfW - s->stepXY * halfH;
  start->y = ((h / 2) << kAffineFractionBits) - s->stepYX * halfW - s->stepYY * halfH;
}

}  // namespace

CImage::~CImage() { Release(); }

// Frees the three blocks and nulls every pointer, so a second call, such as the destructor's after
// an explicit one, frees nothing twice. The pixel and palette pointers are only forgotten, not
// freed. Width and height keep their old values, so test the pixel pointer and not the size to see
// whether there is a picture.
void CImage::Release() {
  DropPending();
  LocalFree(allocation);
  LocalFree(alpha);
  LocalFree(mask);
  allocation = nullptr;
  alpha = nullptr;
  mask = nullptr;
  pixels = nullptr;
  palette = nullptr;
  format = kImageNone;
}

namespace {

// The members one kind of unscaled draw (plain or additive) takes for each pixel format, opaque
// and blended. Only the plain kind draws through a mask.
struct BlitSet {
  void (*palette)(std::uint16_t*, int, const std::uint8_t*, int, const std::uint8_t*, int, int);
  void (*paletteBlend)(std::uint16_t*, int, const std::uint8_t*, int, const std::uint8_t*, int, int,
                       std::uint32_t);
  void (*rgb)(std::uint16_t*, int, const std::uint16_t*, int, int, int);
  void (*rgbBlend)(std::uint16_t*, int, const std::uint16_t*, int, int, int, std::uint32_t);
  void (*plane)(std::uint16_t*, int, const std::uint16_t*, int, const std::uint8_t*, int, int, int);
  void (*planeBlend)(std::uint16_t*, int, const std::uint16_t*, int, const std::uint8_t*, int, int,
                     int, std::uint32_t);
  // May be null. DrawUnscaled tests only this member before calling either masked one, so a table
  // must set both or neither.
  void (*planeMask)(std::uint16_t*, int, const std::uint16_t*, int, const std::uint8_t*, int,
                    const std::uint8_t*, int, int, int);
  void (*planeMaskBlend)(std::uint16_t*, int, const std::uint16_t*, int, const std::uint8_t*, int,
                         const std::uint8_t*, int, int, int, std::uint32_t);
};

// Both tables are filled by position and must keep the member order of BlitSet.
constexpr BlitSet kPlainBlits{
    BltPal8Copy,      BltPal8Blend,          Blt565Copy,           Blt565Blend,
    Blt565AlphaPlane, Blt565AlphaPlaneBlend, Blt565AlphaPlaneMask, Blt565AlphaPlaneMaskBlend};
constexpr BlitSet kAddBlits{
    BltPal8Add,          BltPal8AddBlend,          Blt565Add, Blt565AddBlend,
    Blt565AlphaPlaneAdd, Blt565AlphaPlaneAddBlend, nullptr,   nullptr};

// Clips the source rectangle to the image and draws it at (x, y) with the members of `blits`.
void DrawUnscaled(const CImage& image, const BlitSet& blits, std::uint16_t* dst, int dstStride,
                  int x, int y, const RECT& source, std::uint32_t drawAlpha) {
  RECT r = source;
  if (image.pixels == nullptr || !ClipSourceToImage(image, &x, &y, &r)) return;
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int stride = static_cast<int>(image.width);
  // One offset serves pixels, palette indices and alpha plane, which all share the image's width
  // as stride: width 100, top 2, left 5 gives 205.
  const std::size_t at = static_cast<std::size_t>(r.top) * image.width + r.left;
  // Nothing here checks the target's size, so the clipped rectangle placed at (x, y) has to lie
  // inside the buffer.
  std::uint16_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride + x;
  const bool opaque = drawAlpha >= kOpaque;
  switch (image.format) {
    case kImagePalette8: {
      // Palette images hold one byte per pixel, so the cast must come before the offset is added,
      // or it would advance two bytes per pixel.
      const auto* indices = reinterpret_cast<const std::uint8_t*>(image.pixels) + at;
      if (opaque) {
        blits.palette(d, dstStride, indices, stride, image.palette, w, h);
      } else {
        blits.paletteBlend(d, dstStride, indices, stride, image.palette, w, h, drawAlpha);
      }
      break;
    }
    case kImageRgb565:
      if (opaque) {
        blits.rgb(d, dstStride, image.pixels + at, stride, w, h);
      } else {
        blits.rgbBlend(d, dstStride, image.pixels + at, stride, w, h, drawAlpha);
      }
      break;
    case kImageRgb565Alpha8: {
      if (image.alpha == nullptr) break;
      const std::uint16_t* pixels = image.pixels + at;
      const std::uint8_t* plane = image.alpha + at;
      if (image.mask != nullptr && blits.planeMask != nullptr) {
        // The mask is addressed by the destination point, not the source, so it stays fixed to the
        // target while the image moves across it. The point used is the one already shifted by
        // clipping.
        const std::uint8_t* m = image.mask + static_cast<std::ptrdiff_t>(y) * image.maskStride + x;
        const int maskStride = static_cast<int>(image.maskStride);
        if (opaque) {
          blits.planeMask(d, dstStride, pixels, stride, plane, stride, m, maskStride, w, h);
        } else {
          blits.planeMaskBlend(d, dstStride, pixels, stride, plane, stride, m, maskStride, w, h,
                               drawAlpha);
        }
      } else if (opaque) {
        blits.plane(d, dstStride, pixels, stride, plane, stride, w, h);
      } else {
        blits.planeBlend(d, dstStride, pixels, stride, plane, stride, w, h, drawAlpha);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Returns 1 whether or not anything was drawn, so the result says nothing about clipping or a
// missing picture.
std::uint32_t CImage::Draw(std::uint16_t* dst, int dstStride, int x, int y, const RECT& source,
                           std::uint32_t drawAlpha) const {
  DrawUnscaled(*this, kPlainBlits, dst, dstStride, x, y, source, drawAlpha);
  return 1;
}

// An image with a mask is drawn here through its alpha plane alone, because the additive table has
// no masked members.
std::uint32_t CImage::DrawAdd(std::uint16_t* dst, int dstStride, int x, int y, const RECT& source,
                              std::uint32_t drawAlpha) const {
  DrawUnscaled(*this, kAddBlits, dst, dstStride, x, y, source, drawAlpha);
  return 1;
}

std::uint32_t CImage::SetupAffine(const AffineItem& item, const RECT& clip, const POINT* offset,
                                  AffineSetup* s, AffineStart* start) {
  *s = AffineSetup{};
  *start = AffineStart{0, 0};
  // A scale of 0 (or below) draws nothing, and must not be divided by.
  if (item.scaleX <= 0 || item.scaleY <= 0) return 1;
  // Draw items hold 16-bit fields; within that range no product below can overflow.
  for (std::int32_t v :
       {item.sourceLeft, item.sourceTop, item.sourceRight, item.sourceBottom, item.destX,
        item.destY, item.centreX, item.centreY, item.scaleX, item.scaleY, item.angle}) {
    // The setup is still all zero at this point, so a rejected item shows up as an empty box; the
    // return value is 1 either way.
    if (v < INT16_MIN || v > INT16_MAX) return 1;
  }
  if (item.angle == 0) {
    const std::int32_t w = item.sourceRight - item.sourceLeft;
    const std::int32_t h = item.sourceBottom - item.sourceTop;
    // 1000 is natural size and 1024 one source pixel: scale 2000 gives a step of 512, scale 500 a
    // step of 2048. The cross steps stay 0.
    s->stepXX = 1024000 / item.scaleX;
    s->stepYY = 1024000 / item.scaleY;
    // The centre point stays put while the picture scales around it. With destX 100, centreX 50
    // and scale 2000, pivotX is 100 and left is 50, so screen column 150 remains the centre.
    s->pivotX = item.scaleX * item.centreX / 1000;
    s->pivotY = item.scaleY * item.centreY / 1000;
    s->left = item.destX + item.centreX - s->pivotX;
    s->top = item.destY + item.centreY - s->pivotY;
    s->width = item.scaleX * w / 1000;
    s->height = item.scaleY * h / 1000;
    s->right = s->left + s->width;
    s->bottom = s->top + s->height;
  } else {
    SetupRotated(item, s, start);
  }
  // The offset is applied before clipping, so the clip rectangle is in final target coordinates.
  // The pivot is relative to the box and needs no change.
  if (offset != nullptr) {
    s->left += offset->x;
    s->right += offset->x;
    s->top += offset->y;
    s->bottom += offset->y;
  }
  // The skipped columns are recorded so that a sampler can start further into the source. A box
  // from -20 to 80 against a clip at 0 gives skipX 20 and width 80.
  if (s->left < clip.left) {
    s->skipX = clip.left - s->left;
    s->width -= s->skipX;
    s->left = clip.left;
  }
  if (s->top < clip.top) {
    s->skipY = clip.top - s->top;
    s->height -= s->skipY;
    s->top = clip.top;
  }
  // Cutting the far edge only shortens the box. One lying wholly outside ends with a width of 0 or
  // less: 700 to 800 against a clip at 640 gives 100 - 160 = -60, which the caller must test for.
  if (s->right > clip.right) {
    s->width -= s->right - clip.right;
    s->right = clip.right;
  }
  if (s->bottom > clip.bottom) {
    s->height -= s->bottom - clip.bottom;
    s->bottom = clip.bottom;
  }
  return 1;
}

std::uint32_t CImage::SetupAffine(const DrawRecord& item, const RECT& clip, const POINT* offset,
                                  AffineSetup* setup, AffineStart* start) const {
  return SetupAffine(ItemFromRecord(item), clip, offset, setup, start);
}

std::uint32_t CImage::DrawAffine(std::uint16_t* dst, int dstStride, const AffineItem& item,
                                 const POINT* offset, const RECT& clip, std::uint32_t drawAlpha,
                                 std::uint32_t smoothing) const {
  if (pixels == nullptr) return 1;
  // The samplers read the whole source rectangle (and its right and lower neighbours, which
  // they keep inside the image), so it must lie inside the image.
  if (item.sourceLeft < 0 || item.sourceTop < 0 || item.sourceRight <= item.sourceLeft ||
      item.sourceBottom <= item.sourceTop || item.sourceRight > static_cast<std::int32_t>(width) ||
      item.sourceBottom > static_cast<std::int32_t>(height)) {
    return 1;
  }
  AffineSetup s;
  AffineStart start;
  SetupAffine(item, clip, offset, &s, &start);
  // Covers both an item that SetupAffine rejected and a box clipped away completely.
  if (s.width <= 0 || s.height <= 0) return 1;
  const BlitSourceRect source{item.sourceLeft, item.sourceTop, item.sourceRight, item.sourceBottom};
  const int stride = static_cast<int>(width);
  const int rows = static_cast<int>(height);
  if (item.angle != 0) {
    // Only the full-matrix member follows a rotation and keeps its samples inside the source
    // rectangle (the others would read outside the image); at alpha 256 its blend is a copy.
    if (format == kImageRgb565) {
      Blt565AffineBlend(dst, dstStride, pixels, stride, rows, source, s, start,
                        drawAlpha > kOpaque ? kOpaque : drawAlpha);
    }
    return 1;
  }
  // The bilinear members take no start position, which is zero for every unrotated item.
  // Combinations without a branch here draw nothing, such as a scaled palette image or a blended
  // one with an alpha plane.
  if (format == kImageRgb565) {
    if (drawAlpha >= kOpaque) {
      if (smoothing) {
        Blt565AffineBilinear(dst, dstStride, pixels, stride, rows, source, s);
      } else {
        Blt565Affine(dst, dstStride, pixels, stride, rows, source, s, start);
      }
    } else if (smoothing) {
      Blt565AffineBilinearBlend(dst, dstStride, pixels, stride, rows, source, s, drawAlpha);
    } else {
      Blt565AffineBlend(dst, dstStride, pixels, stride, rows, source, s, start, drawAlpha);
    }
  } else if (format == kImageRgb565Alpha8 && alpha != nullptr && drawAlpha >= kOpaque) {
    if (smoothing) {
      Blt565AffineBilinearAlphaPlane(dst, dstStride, pixels, stride, rows, alpha, source, s);
    } else {
      Blt565AffineAlphaPlane(dst, dstStride, pixels, stride, rows, alpha, source, s, start);
    }
  }
  return 1;
}

std::uint32_t CImage::DrawAffine(std::uint16_t* dst, int dstStride, const DrawRecord& item,
                                 const POINT* offset, const RECT& clip, std::uint32_t drawAlpha,
                                 std::uint32_t smoothing) const {
  return DrawAffine(dst, dstStride, ItemFromRecord(item), offset, clip, drawAlpha, smoothing);
}

// Scales each channel by factor / 256: 256 keeps the picture, 128 halves it. The pixels are
// overwritten, so repeated calls compound and lost low bits do not come back.
void CImage::SetBrightness(std::uint32_t factor) {
  if ((format != kImageRgb565 && format != kImageRgb565Alpha8) || pixels == nullptr) return;
  const std::uint32_t f = factor & 0xFFFF;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t p = pixels[i];
    // The clamp comes before the bits are packed: 248 at factor 384 gives 372, held at 255 and
    // stored as 31.
    const std::uint32_t b = std::min<std::uint32_t>((Widen5Blue(p) * f) >> 8, 255) >> 3;
    const std::uint32_t g = std::min<std::uint32_t>((Widen6Green(p) * f) >> 8, 255) & 0xFC;
    const std::uint32_t r = std::min<std::uint32_t>((Widen5Red(p) * f) >> 8, 255) & 0xF8;
    pixels[i] = static_cast<std::uint16_t>(b | (g << 3) | (r << 8));
  }
}

void CImage::Tint(std::uint32_t percentages) {
  // Only 16-bit pixels can be tinted: a palette image's indices are not colours.
  if ((format != kImageRgb565 && format != kImageRgb565Alpha8) || pixels == nullptr) return;
  // Red is in the lowest byte, then green, then blue, each a percentage up to 255. 0x643264 keeps
  // red and blue and halves green.
  const std::uint32_t pr = percentages & 0xFF;
  const std::uint32_t pg = (percentages >> 8) & 0xFF;
  const std::uint32_t pb = (percentages >> 16) & 0xFF;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t p = pixels[i];
    // Without the clamp a bright channel would wrap: green 200 at 150 percent is 300, which Repack
    // would cut down to 44.
    pixels[i] = Repack(std::min<std::uint32_t>(Widen5Red(p) * pr / 100, 255),
                       std::min<std::uint32_t>(Widen6Green(p) * pg / 100, 255),
                       std::min<std::uint32_t>(Widen5Blue(p) * pb / 100, 255));
  }
}

// Lays a picture with an alpha plane over this plain 565 one, in place. Any other pairing of
// formats leaves the pixels untouched.
void CImage::Composite(const CImage& source, int destX, int destY, int sourceX, int sourceY, int w,
                       int h) {
  if (format != kImageRgb565 || source.format != kImageRgb565Alpha8 || pixels == nullptr ||
      source.pixels == nullptr || source.alpha == nullptr) {
    return;
  }
  // Clipped to both images: callers pass layout rectangles that may reach past either.
  if (sourceX < 0) {
    // Each cut on the near side shortens the size and moves the other image's start by the same
    // amount, so the pixel pairs stay aligned.
    w += sourceX;
    destX -= sourceX;
    sourceX = 0;
  }
  if (sourceY < 0) {
    h += sourceY;
    destY -= sourceY;
    sourceY = 0;
  }
  // Runs after the source cuts because those can raise destX. A cut here only raises sourceX, so
  // neither start can become negative again.
  if (destX < 0) {
    w += destX;
    sourceX -= destX;
    destX = 0;
  }
  if (destY < 0) {
    h += destY;
    sourceY -= destY;
    destY = 0;
  }
  // Takes the smallest of the request and the room left in each image. A start beyond an edge
  // makes this negative, which the next test catches.
  w = std::min({w, static_cast<int>(width) - destX, static_cast<int>(source.width) - sourceX});
  h = std::min({h, static_cast<int>(height) - destY, static_cast<int>(source.height) - sourceY});
  if (w <= 0 || h <= 0) return;
  for (int row = 0; row < h; ++row) {
    std::uint16_t* d = pixels + static_cast<std::size_t>(destY + row) * width + destX;
    const std::size_t at = static_cast<std::size_t>(sourceY + row) * source.width + sourceX;
    const std::uint16_t* s = source.pixels + at;
    const std::uint8_t* a = source.alpha + at;
    for (int i = 0; i < w; ++i) {
      const std::uint32_t q = a[i];
      if (q == 0) continue;
      // Full cover is copied because the weights are out of 256: blending 248 over black at 255
      // would give 247, which packs to 240.
      if (q == 255) {
        d[i] = s[i];
        continue;
      }
      // The weights add up to 256, so the result cannot exceed 255 and needs no clamp. At 128, red
      // 248 over black gives 124, stored as 120.
      d[i] = Repack((Widen5Red(s[i]) * q + Widen5Red(d[i]) * (256 - q)) >> 8,
                    (Widen6Green(s[i]) * q + Widen6Green(d[i]) * (256 - q)) >> 8,
                    (Widen5Blue(s[i]) * q + Widen5Blue(d[i]) * (256 - q)) >> 8);
    }
  }
}

// The rectangle supplies only the size; the position comes from x and y, and nothing is clipped.
std::uint32_t FillRect565(std::uint32_t colour, std::uint16_t* dst, int dstStride, int x, int y,
                          const RECT& rect, std::uint32_t alpha) {
  std::uint16_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride + x;
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (alpha >= kOpaque) {
    Fill565(d, dstStride, colour, w, h);
  } else {
    Fill565Blend(d, dstStride, colour, w, h, alpha);
  }
  return 1;
}

// Takes its arguments as FillRect565 does: size from the rectangle, position from x and y.
std::uint32_t FillRectAdd565(std::uint32_t colour, std::uint16_t* dst, int dstStride, int x, int y,
                             const RECT& rect, std::uint32_t alpha) {
  std::uint16_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride + x;
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (alpha >= kOpaque) {
    Fill565Add(d, dstStride, colour, w, h);
  } else {
    Fill565AddBlend(d, dstStride, colour, w, h, alpha);
  }
  return 1;
}

// Here the rectangle gives the position as well as the size, and it must already lie inside the
// buffer.
void ClearRect565(std::uint16_t* dst, int dstStride, std::uint32_t unused, const RECT& rect) {
  const int w = rect.right - rect.left;
  // A negative width would become a huge byte count in memset. An empty height needs no test, as
  // the loop then does not run.
  if (w <= 0) return;
  for (LONG y = rect.top; y < rect.bottom; ++y) {
    std::memset(dst + static_cast<std::ptrdiff_t>(y) * dstStride + rect.left, 0,
                static_cast<std::size_t>(w) * sizeof(std::uint16_t));
  }
}
