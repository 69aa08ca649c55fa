// make_crx IN.bmp OUT.crx [--version 1|2] [--filter 0-4|cycle]: writes a picture as the PC game
// keeps it. IN is an uncompressed Windows bitmap of 8 (palette), 24 or 32 bits (alpha kept;
// version 2 only).
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/crx_writer.h"
#include "tools/file_bytes.h"
#include "tools/tool_command_line.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kestrel_tools::ReadLe;

constexpr const char* kUsage =
    "usage: make_crx IN.bmp OUT.crx [--version 1|2] [--filter 0-4|cycle]\n"
    "Writes the uncompressed 8-, 24- or 32-bit bitmap IN.bmp as the picture OUT.crx (version 2 by\n"
    "default; --filter picks version 2's row filter, every row its own by default).\n";

// Fills the picture with tightly packed rows, top row first. On false the picture may be partly
// filled and should not be used.
bool ReadBmp(const Bytes& b, kestrel_tools::CrxPicture* p) {
  // 54 bytes are the 14-byte file header plus the 40-byte info header. The size test comes first
  // so that the field reads below stay inside the data; the field at 30 is the compression, where
  // 0 means none.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || ReadLe(b, 30, 4) != 0) return false;
  const std::uint32_t offset = ReadLe(b, 10, 4);
  const auto width = static_cast<std::int32_t>(ReadLe(b, 18, 4));
  const auto rawHeight = static_cast<std::int32_t>(ReadLe(b, 22, 4));
  const int bits = static_cast<int>(ReadLe(b, 28, 2));
  // In a bitmap a positive height means the bottom row is stored first, a negative one the top
  // row.
  const bool bottomUp = rawHeight > 0;
  const int height = bottomUp ? rawHeight : -rawHeight;
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
  using K = kestrel_tools::CrxPicture::Kind;
  // Other depths fall into kRgb24 here for a moment; the next line turns them away.
  p->kind = bits == 8 ? K::kPalette : bits == 32 ? K::kRgba32 : K::kRgb24;
  if (bits != 8 && bits != 24 && bits != 32) return false;
  p->width = width;
  p->height = height;
  const std::size_t bpp = static_cast<std::size_t>(bits / 8);
  // Stored rows are padded to a multiple of four: five 24-bit pixels take 15 bytes and occupy 16.
  const std::size_t stride = (width * bpp + 3) & ~static_cast<std::size_t>(3);
  // With the whole pixel area known to fit, the row copies below need no check of their own.
  if (offset + stride * height > b.size()) return false;
  if (bits == 8) {
    std::uint32_t colours = ReadLe(b, 46, 4);
    // A count of 0 stands for the full 256 entries.
    if (colours == 0 || colours > 256) colours = 256;
    // The palette has to end before the pixels begin.
    if (54 + 4 * colours > offset) return false;
    for (std::uint32_t i = 0; i < colours; ++i) {
      // Entries are four bytes long: blue, green, red and one that is dropped.
      p->palette.insert(p->palette.end(), &b[54 + 4 * i], &b[54 + 4 * i + 3]);
    }
  }
  for (int y = 0; y < height; ++y) {
    // In a bottom-up bitmap of height 3, output row 0 comes from stored row 2.
    const std::size_t row = offset + stride * (bottomUp ? height - 1 - y : y);
    // Copies width * bpp bytes, not the stride, which leaves the padding behind.
    p->pixels.insert(p->pixels.end(), &b[row], &b[row + width * bpp]);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  kestrel_tools::LetWritesFailPastTheFileSizeLimit();
  kestrel_tools::ToolCommandLine line("make_crx", kUsage, {"IN.bmp", "OUT.crx"}, 2, {},
                                      {"--version", "--filter"});
  line.Read(argc, argv);
  const std::string version = line.Choice("--version", {"1", "2"}, "2");
  using kestrel_tools::CrxFilter;
  CrxFilter filter = CrxFilter::kCycle;
  // "cycle" is not a number, so it is caught before Number parses the value against 0 to 4.
  if (line.Value("--filter") != "cycle") {
    filter = static_cast<CrxFilter>(
        line.Number("--filter", 0, 4, static_cast<int>(CrxFilter::kCycle), "or cycle"));
  }
  // A result of 0 or more is the exit code; the names are used after this point.
  if (const int exit = line.Finish(); exit >= 0) return exit;
  const std::string& in = line.Name(0);
  const std::string& out = line.Name(1);

  Bytes bmp;
  std::string cause;
  if (!kestrel_tools::ReadFileBytes(in, &bmp, &cause)) {
    std::fprintf(stderr, "make_crx: cannot read %s: %s\n", in.c_str(), cause.c_str());
    return 1;
  }
  kestrel_tools::CrxPicture picture;
  if (!ReadBmp(bmp, &picture)) {
    std::fprintf(stderr, "make_crx: %s: not an uncompressed 8-, 24- or 32-bit bitmap\n",
                 in.c_str());
    return 1;
  }
  // An exception from a writer becomes a message and exit code 1 instead of ending the program
  // abruptly.
  try {
    // The filter goes to version 2 alone; with version 1 it has no effect.
    const Bytes crx = version == "1" ? kestrel_tools::WriteCrxV1(picture)
                                     : kestrel_tools::WriteCrxV2(picture, filter);
    if (!kestrel_tools::WriteFileBytes(out, crx, &cause)) {
      std::fprintf(stderr, "make_crx: could not write %s: %s\n", out.c_str(), cause.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_crx: %s\n", e.what());
    return 1;
  }
  return 0;
}
