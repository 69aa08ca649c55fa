/*
 * Turns a finished BMP picture into one block of memory: a fixed little-endian header followed
 * directly by the pixel data. MakeRbpImage is the general entry: it tries the JPEG-based form when
 * the quality type is not 0 and falls back to raw RGB565 when that yields nothing. Both of those
 * forms fill their header through PictureFields, which reads the per-thread source size, so they
 * must run on the thread that scaled the picture and before it starts another. MakeChipImage
 * stands apart: it takes packed rows and records the bitmap's own size. An empty vector means that
 * no image was made.
 */
#include "converter/rbp_writer.h"

#include <cstring>
#include <memory>

#include "converter/bmp_image.h"
#include "converter/jbp_encoder.h"
#include "converter/lzss_packer.h"
#include "converter/picture_pipeline.h"

namespace {

constexpr uint32_t kDataOffset = static_cast<uint32_t>(kRbpWriterHeaderSize);
constexpr BYTE kAlphaLowBits = 3;  // the player reads the top six bits; the low two are set

// Both places that build this fill it by position, so a field added or moved here must be matched
// in PictureFields and MakeChipImage.
struct RbpFields {
  const char* magic;
  uint32_t type;
  int32_t width;
  int32_t height;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t trimLeft;
  int32_t trimTop;
  uint32_t colourSize;
  uint32_t alphaSize;
};

// Writes exactly 36 bytes. The source size and the trims are cut to 16 bits, while width and
// height keep 32.
void WriteHeader(BYTE* p, const RbpFields& f) {
  std::memcpy(p, f.magic, 4);
  le::Write32(p + 4, f.type);
  le::Write32(p + 8, static_cast<uint32_t>(f.width));
  le::Write32(p + 12, static_cast<uint32_t>(f.height));
  le::Write32(p + 16, kDataOffset);
  le::Write16(p + 20, static_cast<uint16_t>(f.sourceWidth));
  le::Write16(p + 22, static_cast<uint16_t>(f.sourceHeight));
  le::Write16(p + 24, static_cast<uint16_t>(f.trimLeft));
  le::Write16(p + 26, static_cast<uint16_t>(f.trimTop));
  le::Write32(p + 28, f.colourSize);
  le::Write32(p + 32, f.alphaSize);
}

RbpFields PictureFields(const char* magic, uint32_t type, const BmpView& view, int32_t trimLeft,
                        int32_t trimTop) {
  // The first two zeros are the source size, filled in on the next line. The last two are the data
  // sizes, which stay 0 for raw pictures and are set later by MakeRbp7Image.
  RbpFields f{magic, type, view.width, view.height, 0, 0, trimLeft, trimTop, 0, 0};
  GetSourceSize(&f.sourceWidth, &f.sourceHeight);
  return f;
}

bool ParsePicture(const BYTE* bmp, size_t size, BmpView* view) {
  return ParseBmp(bmp, size, BmpRows::kPadded, view) &&
         (view->bitsPerPixel == 24 || view->bitsPerPixel == 32);
}

// Entries follow each other without row padding: a 5x2 picture with alpha takes 36 + 10 x 3 = 66
// bytes.
std::vector<BYTE> MakeRbp5Image(const BmpView& view, int32_t trimLeft, int32_t trimTop) {
  const bool withAlpha = view.bitsPerPixel == 32;
  const size_t entryBytes = withAlpha ? 3 : 2;
  const size_t pixelCount = static_cast<size_t>(view.width) * view.height;
  std::vector<BYTE> out(kRbpWriterHeaderSize + pixelCount * entryBytes);
  WriteHeader(out.data(), PictureFields("RBP5", withAlpha ? kRbpTypeRgb565Alpha8 : kRbpTypeRgb565,
                                        view, trimLeft, trimTop));
  BYTE* q = out.data() + kRbpWriterHeaderSize;
  const size_t pixelBytes = static_cast<size_t>(view.bitsPerPixel / 8);
  for (int32_t y = 0; y < view.height; ++y) {
    const BYTE* p = view.TopRow(y);
    for (int32_t x = 0; x < view.width; ++x, p += pixelBytes) {
      le::Write16(q, Rgb565FromBgr(p[0], p[1], p[2]));
      // Alpha is stored unchanged here, unlike in the packed plane of RBP7.
      if (withAlpha) q[2] = p[3];
      q += entryBytes;
    }
  }
  return out;
}

}  // namespace

// MakeRbpImage never passes 0 on, but a direct call of MakeRbp7Image with 0 encodes at 90.
int JpegQualityOfType(int qualityType) {
  switch (qualityType) {
    case 1:
      return 100;
    case 2:
      return 90;
    case 3:
      return 80;
    default:
      return 90;
  }
}

std::vector<BYTE> MakeRbp7Image(const BYTE* bmp, size_t size, int qualityType, int32_t trimLeft,
                                int32_t trimTop) {
  BmpView view;
  if (!ParsePicture(bmp, size, &view)) return {};
  if (view.width < kRbpMinJbpSide || view.height < kRbpMinJbpSide) return {};
  const bool withAlpha = view.bitsPerPixel == 32;
  const size_t pixelBytes = static_cast<size_t>(view.bitsPerPixel / 8);
  // The encoder gets 24-bit rows even from a 32-bit picture, so the stride is worked out for 24
  // bits and not taken from the input.
  const size_t stride = BmpStride(view.width, 24, BmpRows::kPadded);
  // Not cleared: the JPEG step reads the pixels of each row and never its padding.
  std::unique_ptr<BYTE[]> colour(new BYTE[stride * view.height]);
  const size_t rowBytes = static_cast<size_t>(view.width) * 3;
  for (int32_t y = 0; y < view.height; ++y) {
    const BYTE* p = view.TopRow(y);
    BYTE* q = &colour[stride * y];
    if (!withAlpha) {
      std::memcpy(q, p, rowBytes);
      continue;
    }
    // Drops every fourth byte; the alpha goes into its own plane below.
    for (int32_t x = 0; x < view.width; ++x, p += pixelBytes, q += 3) std::memcpy(q, p, 3);
  }
  std::vector<BYTE> jbp =
      EncodeJbp1(colour.get(), view.width, view.height, stride, JpegQualityOfType(qualityType));
  if (jbp.empty()) return {};

  std::vector<BYTE> packedAlpha;
  if (withAlpha) {
    std::vector<BYTE> plane(static_cast<size_t>(view.width) * view.height);
    BYTE* q = plane.data();
    for (int32_t y = 0; y < view.height; ++y) {
      const BYTE* p = view.TopRow(y);
      // Zero stays zero so that fully transparent pixels remain so; 1 becomes 3, 128 becomes 131
      // and 252 becomes 255.
      for (int32_t x = 0; x < view.width; ++x, p += 4) *q++ = p[3] != 0 ? p[3] | kAlphaLowBits : 0;
    }
    packedAlpha = LzssEncode(plane.data(), plane.size());
    // The plane holds at least 8 x 8 bytes at this point, so an empty result can only mean that
    // packing failed.
    if (packedAlpha.empty()) return {};
  }
  RbpFields f =
      PictureFields("RBP7", withAlpha ? kRbpTypeJbpAlpha : kRbpTypeJbp, view, trimLeft, trimTop);
  // The alpha plane has no offset of its own in the header: it starts at 36 + colourSize.
  f.colourSize = static_cast<uint32_t>(jbp.size());
  f.alphaSize = static_cast<uint32_t>(packedAlpha.size());
  std::vector<BYTE> out(kRbpWriterHeaderSize + jbp.size() + packedAlpha.size());
  WriteHeader(out.data(), f);
  std::memcpy(&out[kRbpWriterHeaderSize], jbp.data(), jbp.size());
  // Without alpha the index below would be one past the end of the vector.
  if (!packedAlpha.empty()) {
    std::memcpy(&out[kRbpWriterHeaderSize + jbp.size()], packedAlpha.data(), packedAlpha.size());
  }
  return out;
}

std::vector<BYTE> MakeRbpImage(const BYTE* bmp, size_t size, int qualityType, int32_t trimLeft,
                               int32_t trimTop) {
  BmpView view;
  if (!ParsePicture(bmp, size, &view)) return {};
  if (qualityType != 0) {
    std::vector<BYTE> rbp7 = MakeRbp7Image(bmp, size, qualityType, trimLeft, trimTop);
    if (!rbp7.empty()) return rbp7;
  }
  return MakeRbp5Image(view, trimLeft, trimTop);
}

std::vector<BYTE> MakeChipImage(const BYTE* bmp, size_t size) {
  BmpView view;
  if (!ParseBmp(bmp, size, BmpRows::kPacked, &view)) return {};
  if (view.bitsPerPixel != 8 && view.bitsPerPixel != 24) return {};
  const size_t pixelCount = static_cast<size_t>(view.width) * view.height;
  std::vector<BYTE> out(kRbpWriterHeaderSize + pixelCount * 2);
  RbpFields f{"KBP1", kRbpTypeRgb565, view.width, view.height, view.width, view.height, 0, 0, 0, 0};
  WriteHeader(out.data(), f);
  BYTE* q = out.data() + kRbpWriterHeaderSize;
  static constexpr BYTE kBlack[3] = {0, 0, 0};
  for (int32_t y = 0; y < view.height; ++y) {
    const BYTE* row = view.TopRow(y);
    for (int32_t x = 0; x < view.width; ++x, q += 2) {
      const BYTE* bgr;
      if (view.bitsPerPixel == 8) {
        // Palette entries are four bytes apart, so index 5 starts at byte 20; with 16 entries,
        // index 200 gives black.
        bgr = row[x] < view.paletteEntries ? view.palette + 4 * row[x] : kBlack;
      } else {
        bgr = row + 3 * x;
      }
      // Magenta comes out as 0xF81F, the key the player's blitters skip.
      le::Write16(q, Rgb565FromBgr(bgr[0], bgr[1], bgr[2]));
    }
  }
  return out;
}
