// make_crx IN.bmp OUT.crx [--version 1|2] [--filter 0-4|cycle]: writes a picture as the PC game
// keeps it. IN is an uncompressed Windows bitmap of 8 (palette), 24 or 32 bits (alpha kept;
// version 2 only).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/crx_writer.h"
#include "tools/file_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kestrel_tools::ReadLe;

bool ReadBmp(const Bytes& b, kestrel_tools::CrxPicture* p) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || ReadLe(b, 30, 4) != 0) return false;
  const std::uint32_t offset = ReadLe(b, 10, 4);
  const auto width = static_cast<std::int32_t>(ReadLe(b, 18, 4));
  const auto rawHeight = static_cast<std::int32_t>(ReadLe(b, 22, 4));
  const int bits = static_cast<int>(ReadLe(b, 28, 2));
  const bool bottomUp = rawHeight > 0;
  const int height = bottomUp ? rawHeight : -rawHeight;
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
  using K = kestrel_tools::CrxPicture::Kind;
  p->kind = bits == 8 ? K::kPalette : bits == 32 ? K::kRgba32 : K::kRgb24;
  if (bits != 8 && bits != 24 && bits != 32) return false;
  p->width = width;
  p->height = height;
  const std::size_t bpp = static_cast<std::size_t>(bits / 8);
  const std::size_t stride = (width * bpp + 3) & ~static_cast<std::size_t>(3);
  if (offset + stride * height > b.size()) return false;
  if (bits == 8) {
    std::uint32_t colours = ReadLe(b, 46, 4);
    if (colours == 0 || colours > 256) colours = 256;
    if (54 + 4 * colours > offset) return false;
    for (std::uint32_t i = 0; i < colours; ++i) {
      p->palette.insert(p->palette.end(), &b[54 + 4 * i], &b[54 + 4 * i + 3]);
    }
  }
  for (int y = 0; y < height; ++y) {
    const std::size_t row = offset + stride * (bottomUp ? height - 1 - y : y);
    p->pixels.insert(p->pixels.end(), &b[row], &b[row + width * bpp]);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IN.bmp OUT.crx [--version 1|2] [--filter 0-4|cycle]\n",
                 argv[0]);
    return 2;
  }
  int version = 2;
  kestrel_tools::CrxFilter filter = kestrel_tools::CrxFilter::kCycle;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--version") == 0) {
      version = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--filter") == 0 && std::strcmp(argv[i + 1], "cycle") != 0) {
      filter = static_cast<kestrel_tools::CrxFilter>(std::atoi(argv[i + 1]) % 5);
    }
  }
  Bytes bmp;
  kestrel_tools::CrxPicture picture;
  if (!kestrel_tools::ReadFileBytes(argv[1], &bmp) || !ReadBmp(bmp, &picture)) {
    std::fprintf(stderr, "%s: not an uncompressed 8-, 24- or 32-bit bitmap\n", argv[1]);
    return 1;
  }
  try {
    const Bytes crx = version == 1 ? kestrel_tools::WriteCrxV1(picture)
                                   : kestrel_tools::WriteCrxV2(picture, filter);
    std::string cause;
    if (!kestrel_tools::WriteFileBytes(argv[2], crx, &cause)) {
      std::fprintf(stderr, "%s: cannot write: %s\n", argv[2], cause.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
