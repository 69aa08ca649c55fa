#include "converter/crx_reader.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "converter/bmp_image.h"
#include "converter/game_lz.h"
#include "platform/kernel/kernel.h"

namespace {

// Bitmaps larger than this are refused: no picture of the game comes near it, and it keeps every
// size the converter derives from a bitmap inside 32 bits.
constexpr std::uint64_t kMaxBitmapBytes = 0x20000000;  // 512 MiB
// Slack the game's own reader adds to the inflate buffer beyond the rows.
constexpr std::uint64_t kInflateSlack = 1048576;
// No deflate stream inflates to more than 1032 times its length (two 1-bit codes for 258 bytes),
// plus its header and trailer.
constexpr std::uint64_t kDeflateMaxRatio = 1032;
constexpr std::uint64_t kDeflateFraming = 64;
constexpr DWORD kV1RingSize = 65536;
// Matches up to this long are copied byte by byte rather than through a library call.
constexpr std::size_t kShortCopy = 32;
constexpr DWORD kMaxPaletteEntries = 256;

enum V2Filter : BYTE {
  kFilterLeft = 0,
  kFilterUp = 1,
  kFilterUpLeft = 2,
  kFilterUpRight = 3,
  kFilterChannelRuns = 4,
};

void WriteBmpHeaders(BYTE* out, DWORD width, DWORD height, DWORD bitsPerPixel, DWORD imageSize,
                     DWORD paletteCount) {
  const DWORD pixelOffset = kBmpHeadersSize + 4 * paletteCount;
  std::memset(out, 0, kBmpHeadersSize);
  out[0] = 'B';
  out[1] = 'M';
  le::Write32(out + 2, pixelOffset + imageSize);
  le::Write32(out + 10, pixelOffset);
  le::Write32(out + 14, 40);
  le::Write32(out + 18, width);
  le::Write32(out + 22, height);
  le::Write16(out + 26, 1);
  le::Write16(out + 28, bitsPerPixel);
  le::Write32(out + 34, imageSize);
  le::Write32(out + 46, paletteCount);
}

// A bounded cursor over the inflated rows of a version-2 picture.
class ByteSource {
 public:
  ByteSource(const BYTE* data, std::size_t size) : data_(data), size_(size) {}
  bool Take(BYTE* value) {
    if (pos_ >= size_) return false;
    *value = data_[pos_++];
    return true;
  }
  bool Peek(BYTE* value) const {
    if (pos_ >= size_) return false;
    *value = data_[pos_];
    return true;
  }
  bool Has(std::size_t count) const { return size_ - pos_ >= count; }
  const BYTE* Here() const { return data_ + pos_; }
  void Skip(std::size_t count) { pos_ += count; }

 private:
  const BYTE* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The four bytes of two words added each on its own (modulo 256, no carry between them).
inline uint32_t AddBytes(uint32_t a, uint32_t b) {
  return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}

// Decodes one filtered row of `width` pixels of `p` bytes into `row`; `above` is the row decoded
// before it, or NULL for the picture's first row, whose references read as zeros.
bool DecodeV2Row(ByteSource& in, DWORD width, DWORD p, const BYTE* above, BYTE* row) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * p;
  BYTE filter;
  if (!in.Take(&filter)) return false;
  switch (filter) {
    case kFilterLeft:
    case kFilterUp:
    case kFilterUpLeft:
    case kFilterUpRight: {
      if (!in.Has(rowBytes)) return false;
      // The stored row, the row above and the row being written never overlap; saying so lets
      // the compiler work on many bytes at once.
      const BYTE* __restrict s = in.Here();
      BYTE* __restrict out = row;
      const BYTE* __restrict up = above;
      // Each filter adds the byte it names to the stored difference; a reference outside the
      // row, or above the first row, reads as zero. One plain loop per filter and per part of
      // the row, so no byte asks which case it is in.
      const std::size_t edge = std::min<std::size_t>(p, rowBytes);
      if (filter == kFilterLeft) {
        std::memcpy(out, s, edge);
        std::size_t i = edge;
        if (p == 3 || p == 4) {
          // A pixel at a time in a 32-bit word, each byte added on its own; the 4-byte loads and
          // stores of 3-byte pixels stop one pixel before the row's end.
          uint32_t left = 0;
          std::memcpy(&left, out, p);
          for (; i + 4 <= rowBytes; i += p) {
            uint32_t stored;
            std::memcpy(&stored, s + i, 4);
            left = AddBytes(left, stored);
            std::memcpy(out + i, &left, 4);
          }
        }
        for (; i < rowBytes; ++i) out[i] = static_cast<BYTE>(out[i - p] + s[i]);
      } else if (up == nullptr) {
        std::memcpy(out, s, rowBytes);
      } else if (filter == kFilterUp) {
        for (std::size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<BYTE>(up[i] + s[i]);
      } else if (filter == kFilterUpLeft) {
        std::memcpy(out, s, edge);
        for (std::size_t i = edge; i < rowBytes; ++i) out[i] = static_cast<BYTE>(up[i - p] + s[i]);
      } else {
        const std::size_t inner = rowBytes - edge;
        for (std::size_t i = 0; i < inner; ++i) out[i] = static_cast<BYTE>(up[i + p] + s[i]);
        std::memcpy(out + inner, s + inner, edge);
      }
      in.Skip(rowBytes);
      return true;
    }
    case kFilterChannelRuns:
      for (DWORD c = 0; c < p; ++c) {
        DWORD x = 0;
        while (x < width) {
          BYTE value;
          if (!in.Take(&value)) return false;
          row[static_cast<std::size_t>(x) * p + c] = value;
          ++x;
          BYTE next;
          if (x < width && in.Peek(&next) && next == value) {
            in.Skip(1);
            BYTE count;
            if (!in.Take(&count)) return false;
            for (DWORD k = 0; k < count && x < width; ++k, ++x) {
              row[static_cast<std::size_t>(x) * p + c] = value;
            }
          }
        }
      }
      return true;
    default:
      // An unknown filter means the stream is damaged: nothing after it can be trusted.
      return false;
  }
}

// Inflates a whole zlib stream into `out`; the inflated size, or 0 when the stream is damaged,
// ends early or does not fit. The stream's Adler-32 check value is verified: a damaged picture
// that still inflates must be reported as a failed item, not converted into a corrupt one. The
// whole stream and its whole output are in memory, so a whole-buffer inflater does the work in
// about half the time of a streaming one. Each converting thread keeps its own.
std::size_t InflateWhole(const BYTE* in, std::size_t inSize, BYTE* out, std::size_t outSize) {
  struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
      libdeflate_alloc_decompressor());
  if (decompressor == nullptr) return 0;
  std::size_t produced = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress(decompressor.get(), in, inSize, out, outSize, &produced);
  return result == LIBDEFLATE_SUCCESS ? produced : 0;
}

}  // namespace

bool ReadCrxHeader(const BYTE* file, DWORD fileSize, CrxHeader* header) {
  if (file == nullptr || fileSize < kCrxHeaderSize) return false;
  header->width = le::Read16(file + 8);
  header->height = le::Read16(file + 10);
  header->version = le::Read16(file + 12);
  header->colourType = static_cast<LONG>(le::Read32(file + 16));
  return true;
}

DWORD CrxV1PaletteCount(const CrxHeader& header) {
  return static_cast<DWORD>(header.colourType) & 0xFFFF;
}

DWORD CrxV1BitmapBlockSize(const CrxHeader& header) {
  const std::uint64_t paddedRow = (static_cast<std::uint64_t>(header.width) + 3) & ~3ULL;
  const DWORD palette = CrxV1PaletteCount(header);
  std::uint64_t size;
  if (palette != 0) {
    size = paddedRow * header.height + palette + 4ULL * palette + kBmpHeadersSize;
  } else {
    size = 3 * paddedRow * header.height + kBmpHeadersSize;
  }
  return size > kMaxBitmapBytes ? 0 : static_cast<DWORD>(size);
}

std::uint64_t CrxV2InflateCapacity(const CrxHeader& header, DWORD fileSize) {
  const bool alpha = header.colourType == 1;
  const DWORD paletteCount = header.colourType > 1 ? static_cast<DWORD>(header.colourType) : 0;
  const DWORD p = paletteCount != 0 ? 1 : (alpha ? 4 : 3);
  const std::uint64_t inputRow = (static_cast<std::uint64_t>(header.width) * p + 3) & ~3ULL;
  const std::uint64_t rowsCapacity = (header.height + 1ULL) * inputRow + kInflateSlack;
  const std::uint64_t dataStart = kCrxHeaderSize + 3ULL * paletteCount;
  const std::uint64_t stream = fileSize > dataStart ? fileSize - dataStart : 0;
  // The stream cannot fill more than this, so a few damaged bytes never reserve the memory of the
  // picture they claim; a stream that could fill the rows gets the game's whole buffer.
  return std::min(rowsCapacity, stream * kDeflateMaxRatio + kDeflateFraming);
}

bool CrxV1InputCanFill(const CrxHeader& header, DWORD fileSize) {
  const DWORD paletteCount = CrxV1PaletteCount(header);
  const std::uint64_t rowBytes =
      paletteCount != 0 ? header.width : 3ULL * static_cast<std::uint64_t>(header.width);
  const std::uint64_t dataStart = kCrxHeaderSize + 3ULL * paletteCount;
  const std::uint64_t input = fileSize > dataStart ? fileSize - dataStart : 0;
  return rowBytes * header.height <= GameLzMaxOutput(input);
}

BYTE* ReadCrxV2(const BYTE* file, DWORD* size) {
  if (size == nullptr) return nullptr;
  const DWORD fileSize = *size;
  CrxHeader header;
  if (!ReadCrxHeader(file, fileSize, &header)) return nullptr;
  const DWORD width = header.width;
  const DWORD height = header.height;
  if (width == 0 || height == 0 || header.colourType < 0) return nullptr;

  const bool alpha = header.colourType == 1;
  const DWORD paletteCount = header.colourType > 1 ? static_cast<DWORD>(header.colourType) : 0;
  if (paletteCount > kMaxPaletteEntries) return nullptr;
  const DWORD p = paletteCount != 0 ? 1 : (alpha ? 4 : 3);
  const std::uint64_t inputRow = (static_cast<std::uint64_t>(width) * p + 3) & ~3ULL;

  std::uint64_t offset = kCrxHeaderSize;
  const BYTE* palette = file + offset;
  offset += 3ULL * paletteCount;
  if (offset > fileSize) return nullptr;

  const std::uint64_t outStride = alpha ? 4ULL * width : ((3ULL * width + 3) & ~3ULL);
  const std::uint64_t imageSize = outStride * height;
  const std::uint64_t rowsCapacity = (height + 1ULL) * inputRow + kInflateSlack;
  if (imageSize + kBmpHeadersSize > kMaxBitmapBytes || rowsCapacity > kMaxBitmapBytes) {
    return nullptr;
  }
  const std::uint64_t inflateCapacity = CrxV2InflateCapacity(header, fileSize);

  // Not cleared: only the bytes the stream fills are ever read.
  std::unique_ptr<BYTE[]> inflated(new (std::nothrow) BYTE[inflateCapacity]);
  if (inflated == nullptr) return nullptr;
  const std::size_t inflatedSize =
      InflateWhole(file + offset, fileSize - offset, inflated.get(), inflateCapacity);
  if (inflatedSize == 0) return nullptr;

  const DWORD bitmapSize = static_cast<DWORD>(imageSize + kBmpHeadersSize);
  // Not cleared: every row is written whole below, and only the padding is left to zero.
  BYTE* bitmap = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, bitmapSize));
  if (bitmap == nullptr) return nullptr;
  WriteBmpHeaders(bitmap, width, height, alpha ? 32 : 24, static_cast<DWORD>(imageSize), 0);
  BYTE* pixels = bitmap + kBmpHeadersSize;
  // Picture row y lies at bottom-up position height - 1 - y. Its padding is cleared when the row
  // is reached, so a damaged stream that claims a huge picture and ends early never touches the
  // memory of the rows it does not have.
  const std::size_t padding = static_cast<std::size_t>(outStride) - width * (alpha ? 4 : 3);
  auto outRow = [&](DWORD y) {
    BYTE* row = pixels + (height - 1 - y) * outStride;
    if (padding != 0) std::memset(row + outStride - padding, 0, padding);
    return row;
  };

  ByteSource in(inflated.get(), inflatedSize);
  if (paletteCount != 0) {
    for (DWORD y = 0; y < height; ++y) {
      if (!in.Has(static_cast<std::size_t>(inputRow))) {
        LocalFree(bitmap);
        return nullptr;
      }
      const BYTE* indexes = in.Here();
      BYTE* row = outRow(y);
      for (DWORD x = 0; x < width; ++x) {
        const DWORD index = indexes[x];
        if (index >= paletteCount) {
          LocalFree(bitmap);
          return nullptr;
        }
        std::memcpy(row + 3 * x, palette + 3 * index, 3);
      }
      in.Skip(static_cast<std::size_t>(inputRow));
    }
  } else {
    const BYTE* above = nullptr;
    for (DWORD y = 0; y < height; ++y) {
      BYTE* row = outRow(y);
      if (!DecodeV2Row(in, width, p, above, row)) {
        LocalFree(bitmap);
        return nullptr;
      }
      above = row;
    }
    if (alpha) {
      // The file keeps the inverted alpha in front of the colour: (a, b, g, r) -> (b, g, r, 255-a).
      for (std::uint64_t i = 0; i < imageSize; i += 4) {
        BYTE* px = pixels + i;
        const BYTE a = px[0];
        px[0] = px[1];
        px[1] = px[2];
        px[2] = px[3];
        px[3] = static_cast<BYTE>(255 - a);
      }
    }
  }
  *size = bitmapSize;
  return bitmap;
}

int ReadCrxV1(BYTE* bitmap, const BYTE* file, DWORD blockSize, DWORD dataLength) {
  CrxHeader header;
  if (bitmap == nullptr || !ReadCrxHeader(file, dataLength, &header)) return -1;
  const DWORD width = header.width;
  const DWORD height = header.height;
  if (width == 0 || height == 0) return -1;
  const DWORD paletteCount = CrxV1PaletteCount(header);
  if (paletteCount > kMaxPaletteEntries) return -1;
  const DWORD needed = CrxV1BitmapBlockSize(header);
  if (needed == 0 || blockSize < needed || !CrxV1InputCanFill(header, dataLength)) return -1;

  const DWORD rowBytes = paletteCount != 0 ? width : width * 3;
  const DWORD imageSize = rowBytes * height;  // fits: bounded by CrxV1BitmapBlockSize
  const std::uint64_t dataStart = kCrxHeaderSize + 3ULL * paletteCount;
  if (dataStart > dataLength) return -1;

  WriteBmpHeaders(bitmap, width, height, paletteCount != 0 ? 8 : 24, imageSize, paletteCount);
  BYTE* palette = bitmap + kBmpHeadersSize;
  for (DWORD i = 0; i < paletteCount; ++i) {
    const BYTE* entry = file + kCrxHeaderSize + 3 * i;
    palette[4 * i + 0] = entry[2];
    palette[4 * i + 1] = entry[1];
    palette[4 * i + 2] = entry[0];
    palette[4 * i + 3] = 0;
  }
  BYTE* pixels = palette + 4 * paletteCount;

  // The picture is decoded top row first straight into the pixel area and turned bottom-up at
  // the end. A ring position the game reads, write position - distance modulo 64 KiB, holds the
  // byte written `reach` = ((distance - 1) mod 65536) + 1 bytes before (1 to 65536), or, when the
  // picture has not written that many, the ring's initial zero.
  const std::size_t total = imageSize;
  std::size_t at = 0;
  const BYTE* in = file + dataStart;
  const BYTE* const end = file + dataLength;
  DWORD flags = 0;
  int flagBitsLeft = 0;
  while (at < total) {
    if (flagBitsLeft == 0) {
      if (in >= end) return -1;
      flags = *in++;
      flagBitsLeft = 8;
      // Eight literals in a row, the common case in busy pictures: one copy.
      if (flags == 0xFF && end - in >= 8 && total - at >= 8) {
        std::memcpy(pixels + at, in, 8);
        in += 8;
        at += 8;
        flagBitsLeft = 0;
        continue;
      }
    }
    const bool literal = (flags & 1) != 0;
    flags >>= 1;
    --flagBitsLeft;
    if (literal) {
      if (in >= end) return -1;
      pixels[at++] = *in++;
      continue;
    }
    GameLzMatch match;
    if (!ReadGameLzMatch(in, end, &match)) return -1;
    const std::size_t reach = ((match.distance - 1) & (kV1RingSize - 1)) + 1;
    const std::size_t count = std::min<std::size_t>(match.length, total - at);
    if (reach > at) {
      for (std::size_t k = 0; k < count; ++k, ++at)
        pixels[at] = at >= reach ? pixels[at - reach] : 0;
    } else if (reach >= count && count > kShortCopy) {
      std::memcpy(pixels + at, pixels + at - reach, count);
      at += count;
    } else if (reach == 1) {
      // A run of the last byte.
      std::memset(pixels + at, pixels[at - 1], count);
      at += count;
    } else {
      // Short copies, and copies that overlap the bytes they make: eight bytes at a time when
      // the source lies at least eight back, so no load reads a byte of its own copy.
      // A nearer source repeats with the period `reach`: after the first stride - reach bytes,
      // the bytes a whole number of periods (at least eight) back are the same.
      static constexpr std::size_t kPeriodsOfEight[8] = {0, 8, 8, 9, 8, 10, 12, 14};
      const std::size_t stride = reach >= 8 ? reach : kPeriodsOfEight[reach];
      std::size_t k = 0;
      for (; k < count && k < stride - reach; ++k, ++at) pixels[at] = pixels[at - reach];
      if (at >= stride) {
        for (; k + 8 <= count; k += 8, at += 8) {
          std::memcpy(pixels + at, pixels + at - stride, 8);
        }
      }
      for (; k < count; ++k, ++at) pixels[at] = pixels[at - reach];
    }
  }
  if (paletteCount != 0) {
    BYTE largest = 0;
    for (std::size_t i = 0; i < total; ++i) largest = std::max(largest, pixels[i]);
    if (largest >= paletteCount) return -1;
  }
  // Top row first -> bottom-up.
  std::vector<BYTE> swap(rowBytes);
  for (DWORD top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    BYTE* a = pixels + static_cast<std::size_t>(top) * rowBytes;
    BYTE* b = pixels + static_cast<std::size_t>(bottom) * rowBytes;
    std::memcpy(swap.data(), a, rowBytes);
    std::memcpy(a, b, rowBytes);
    std::memcpy(b, swap.data(), rowBytes);
  }
  return 0;
}
