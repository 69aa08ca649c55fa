// Writer of the PC game's CRX pictures, versions 1 and 2, for the sample game and the tests.
// Written from the format description, independently of the converter's readers.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrel_tools {

// A picture to write. Pixels are top row first, in the byte order a Windows bitmap keeps them:
// blue, green, red (and alpha for 32-bit pictures, 255 opaque); palette pictures hold one index
// byte a pixel and the palette as blue, green, red triples.
struct CrxPicture {
  int width = 0;
  int height = 0;
  enum class Kind { kRgb24, kRgba32, kPalette } kind = Kind::kRgb24;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> palette;  // kPalette: 3 bytes an entry, blue, green, red

  int BytesPerPixel() const { return kind == Kind::kRgb24 ? 3 : kind == Kind::kRgba32 ? 4 : 1; }
};

// Row filters of version 2. kCycle uses 0, 1, 2, 3, 4 in turn (0 or 4 on the first row, which has
// no row above).
enum class CrxFilter { kLeft = 0, kUp = 1, kUpLeft = 2, kUpRight = 3, kChannelRuns = 4, kCycle };

// Version 2: filtered rows (direct colour) or padded index rows (palette), zlib-compressed.
std::vector<std::uint8_t> WriteCrxV2(const CrxPicture& picture,
                                     CrxFilter filter = CrxFilter::kCycle);

// Version 1: 24-bit or palette pictures under the ring LZ code.
std::vector<std::uint8_t> WriteCrxV1(const CrxPicture& picture);

// The filtered bytes of one version-2 row (filter byte first); `above` is the previous row or
// NULL. Exposed so that tests can assemble rows by hand.
std::vector<std::uint8_t> FilterCrxRow(const std::uint8_t* row, const std::uint8_t* above,
                                       int width, int bytesPerPixel, int filter);

}  // namespace kestrel_tools
