/*
 * Builds CRX files in memory from a CrxPicture. Both writers check the picture first, since the
 * later steps index its pixels without checks, then lay down a 20-byte header, the palette if
 * there is one, and the packed pixels. Version 2 filters direct-colour rows or pads index rows
 * before zlib packs them; version 1 hands the pixels to the ring coder as they stand. Bad input
 * and zlib failures are reported by exceptions, so no partial file is returned.
 */
#include "tools/crx_writer.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "tools/file_bytes.h"
#include "tools/lz_ring_encoder.h"

namespace kestrel_tools {

namespace {

// Little-endian fields: width at byte 8, height at 10, version at 12, two zero bytes, then the
// colour type at 16. Validate's limit of 65535 is what lets the sizes fit two bytes.
void PutHeader(std::vector<std::uint8_t>& out, const CrxPicture& picture, int version,
               std::uint32_t colourType) {
  const char magic[8] = {'C', 'R', 'X', ' ', 0, 0, 0, 0};
  out.insert(out.end(), magic, magic + 8);
  AppendLe(out, static_cast<std::uint32_t>(picture.width), 2);
  AppendLe(out, static_cast<std::uint32_t>(picture.height), 2);
  AppendLe(out, static_cast<std::uint32_t>(version), 2);
  AppendLe(out, 0, 2);
  AppendLe(out, colourType, 4);
}

void Validate(const CrxPicture& picture) {
  // The sizes must be known to be positive before they are turned into unsigned numbers for the
  // product below.
  if (picture.width <= 0 || picture.height <= 0 || picture.width > 65535 ||
      picture.height > 65535) {
    throw std::invalid_argument("CRX picture size out of range");
  }
  const std::size_t expected =
      static_cast<std::size_t>(picture.width) * picture.height * picture.BytesPerPixel();
  if (picture.pixels.size() != expected) throw std::invalid_argument("CRX pixel count");
  // One index byte can name at most 256 entries.
  if (picture.kind == CrxPicture::Kind::kPalette &&
      (picture.palette.empty() || picture.palette.size() % 3 != 0 ||
       picture.palette.size() / 3 > 256)) {
    throw std::invalid_argument("CRX palette");
  }
}

// Channel-by-channel run coding: a value, and when the next pixel repeats it, the value again and
// a count of further pixels (at most 255) that take it.
void AppendChannelRuns(std::vector<std::uint8_t>& out, const std::uint8_t* row, int width, int p) {
  // Each channel is coded across the whole row before the next begins, so a run never passes from
  // one channel to another.
  for (int c = 0; c < p; ++c) {
    int x = 0;
    while (x < width) {
      const std::uint8_t value = row[x * p + c];
      out.push_back(value);
      ++x;
      if (x < width && row[x * p + c] == value) {
        // The count includes the pixel that was just compared, so it is at least 1. Five pixels of
        // 7 become 7, 7, 4; a pair becomes 7, 7, 1; 300 of them become 7, 7, 255 and then 7, 7,
        // 43.
        int run = 0;
        while (x + run < width && run < 255 && row[(x + run) * p + c] == value) ++run;
        out.push_back(value);
        out.push_back(static_cast<std::uint8_t>(run));
        x += run;
      }
    }
  }
}

}  // namespace

// Filters 0 to 3 store each byte minus the same channel of a neighbouring pixel, modulo 256: 3
// after 5 is stored as 254, and adding 5 gives 3 again. Neighbours are taken from the unfiltered
// rows, and one outside the picture counts as 0.
std::vector<std::uint8_t> FilterCrxRow(const std::uint8_t* row, const std::uint8_t* above,
                                       int width, int p, int filter) {
  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>(filter));
  const int rowBytes = width * p;
  auto up = [&](int i) -> std::uint8_t { return above != nullptr ? above[i] : 0; };
  switch (filter) {
    case 0:
      for (int i = 0; i < rowBytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(row[i] - (i >= p ? row[i - p] : 0)));
      }
      break;
    case 1:
      for (int i = 0; i < rowBytes; ++i) out.push_back(static_cast<std::uint8_t>(row[i] - up(i)));
      break;
    case 2:
      for (int i = 0; i < rowBytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(row[i] - (i >= p ? up(i - p) : 0)));
      }
      break;
    case 3:
      for (int i = 0; i < rowBytes; ++i) {
        // The last pixel has no neighbour above to the right.
        out.push_back(static_cast<std::uint8_t>(row[i] - (i + p < rowBytes ? up(i + p) : 0)));
      }
      break;
    case 4:
      AppendChannelRuns(out, row, width, p);
      break;
    default:
      throw std::invalid_argument("CRX filter");
  }
  return out;
}

// The header's colour type carries two things: 0 and 1 mean 24-bit and 32-bit pixels, and from 2
// upwards it is the number of palette entries.
std::vector<std::uint8_t> WriteCrxV2(const CrxPicture& picture, CrxFilter filter) {
  Validate(picture);
  const int p = picture.BytesPerPixel();
  const int w = picture.width;
  std::vector<std::uint8_t> raw;
  std::uint32_t colourType = 0;
  if (picture.kind == CrxPicture::Kind::kPalette) {
    colourType = static_cast<std::uint32_t>(picture.palette.size() / 3);
    // A palette of one entry would read as a colour type; keep such pictures at two entries.
    if (colourType < 2) colourType = 2;
    // Index rows are filled with zeros to a multiple of four: a width of 5 takes 8 bytes, a width
    // of 8 stays. They carry no filter byte, and `filter` has no effect on them.
    const int inputRow = (w + 3) & ~3;
    for (int y = 0; y < picture.height; ++y) {
      const std::uint8_t* row = &picture.pixels[static_cast<std::size_t>(y) * w];
      raw.insert(raw.end(), row, row + w);
      raw.insert(raw.end(), inputRow - w, 0);
    }
  } else {
    colourType = picture.kind == CrxPicture::Kind::kRgba32 ? 1 : 0;
    // The file keeps (255 - alpha, blue, green, red) for 32-bit pixels.
    std::vector<std::uint8_t> stored = picture.pixels;
    if (p == 4) {
      for (std::size_t i = 0; i < stored.size(); i += 4) {
        // Read from the picture, not from `stored`, whose blue byte is overwritten by the alpha
        // first.
        const std::uint8_t* px = &picture.pixels[i];
        stored[i] = static_cast<std::uint8_t>(255 - px[3]);
        stored[i + 1] = px[0];
        stored[i + 2] = px[1];
        stored[i + 3] = px[2];
      }
    }
    const std::size_t rowBytes = static_cast<std::size_t>(w) * p;
    for (int y = 0; y < picture.height; ++y) {
      // kCycle is no filter number itself and FilterCrxRow would refuse it, so it is turned into 0
      // to 4 here.
      int f = filter == CrxFilter::kCycle ? y % 5 : static_cast<int>(filter);
      // The first row has nothing above it, so a fixed filter of 1 to 3 falls back to 0 there.
      if (y == 0 && f >= 1 && f <= 3) f = 0;
      const std::uint8_t* row = &stored[y * rowBytes];
      const std::uint8_t* above = y > 0 ? row - rowBytes : nullptr;
      std::vector<std::uint8_t> coded = FilterCrxRow(row, above, w, p, f);
      raw.insert(raw.end(), coded.begin(), coded.end());
    }
  }
  // The worst-case size goes in as the buffer's room; compress2 puts the size really used in its
  // place.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) !=
      Z_OK) {
    throw std::runtime_error("zlib compress failed");
  }
  std::vector<std::uint8_t> out;
  PutHeader(out, picture, 2, colourType);
  if (picture.kind == CrxPicture::Kind::kPalette) {
    out.insert(out.end(), picture.palette.begin(), picture.palette.end());
    // Adds bytes only for a palette of one entry: 2 x 3 - 3 = 3 zeros, matching the count of two
    // in the header.
    out.insert(out.end(), colourType * 3 - picture.palette.size(), 0);
  }
  // The buffer is larger than the data, so only the part zlib filled is taken.
  out.insert(out.end(), packed.begin(), packed.begin() + packedSize);
  return out;
}

std::vector<std::uint8_t> WriteCrxV1(const CrxPicture& picture) {
  Validate(picture);
  if (picture.kind == CrxPicture::Kind::kRgba32) {
    throw std::invalid_argument("version-1 CRX has no alpha");
  }
  std::vector<std::uint8_t> out;
  const bool hasPalette = picture.kind == CrxPicture::Kind::kPalette;
  // The palette count is written as it is, with no raising of one entry to two as in version 2.
  PutHeader(out, picture, 1,
            hasPalette ? static_cast<std::uint32_t>(picture.palette.size() / 3) : 0);
  if (hasPalette) {
    // Version 1 keeps palette entries as red, green, blue.
    for (std::size_t i = 0; i < picture.palette.size(); i += 3) {
      // The picture holds blue first, so each triple is turned round; version 2 writes it
      // unturned.
      out.push_back(picture.palette[i + 2]);
      out.push_back(picture.palette[i + 1]);
      out.push_back(picture.palette[i]);
    }
  }
  // The pixels go in as one stream, with no filter bytes and no row padding.
  std::vector<std::uint8_t> coded = EncodeRingLz(picture.pixels);
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

}  // namespace kestrel_tools
