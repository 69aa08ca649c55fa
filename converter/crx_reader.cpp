#include "converter/crx_reader.h"

#include <zlib.h>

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
      const BYTE* s = in.Here();
      // Each filter adds the byte it names to the stored difference; a reference outside the
      // row, or above the first row, reads as zero. One plain loop per filter and per part of
      // the row, so no byte asks which case it is in.
      const std::size_t edge = std::min<std::size_t>(p, rowBytes);
      if (filter == kFilterLeft) {
        std::memcpy(row, s, edge);
        for (std::size_t i = edge; i < rowBytes; ++i) row[i] = static_cast<BYTE>(row[i - p] + s[i]);
      } else if (above == nullptr) {
        std::memcpy(row, s, rowBytes);
      } else if (filter == kFilterUp) {
        for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<BYTE>(above[i] + s[i]);
      } else if (filter == kFilterUpLeft) {
        std::memcpy(row, s, edge);
        for (std::size_t i = edge; i < rowBytes; ++i) {
          row[i] = static_cast<BYTE>(above[i - p] + s[i]);
        }
      } else {
        const std::size_t inner = rowBytes - edge;
        for (std::size_t i = 0; i < inner; ++i) row[i] = static_cast<BYTE>(above[i + p] + s[i]);
        std::memcpy(row + inner, s + inner, edge);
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
  uLongf inflatedSize = static_cast<uLongf>(inflateCapacity);
  if (uncompress(inflated.get(), &inflatedSize, file + offset,
                 static_cast<uLong>(fileSize - offset)) != Z_OK) {
    return nullptr;
  }

  const DWORD bitmapSize = static_cast<DWORD>(imageSize + kBmpHeadersSize);
  BYTE* bitmap = static_cast<BYTE*>(LocalAlloc(LPTR, bitmapSize));
  if (bitmap == nullptr) return nullptr;
  WriteBmpHeaders(bitmap, width, height, alpha ? 32 : 24, static_cast<DWORD>(imageSize), 0);
  BYTE* pixels = bitmap + kBmpHeadersSize;
  // Picture row y lies at bottom-up position height - 1 - y.
  auto outRow = [&](DWORD y) { return pixels + (height - 1 - y) * outStride; };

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

  // The ring lives only as long as one picture, so no picture sees another's bytes.
  std::vector<BYTE> ring(kV1RingSize, 0);
  DWORD ringPos = 0;
  const BYTE* in = file + dataStart;
  const BYTE* const end = file + dataLength;
  DWORD y = 0;
  DWORD column = 0;
  BYTE* row = pixels + (height - 1) * rowBytes;
  bool complete = false;

  // Each decoded byte goes to the ring and straight into the current output row: the same bytes
  // the game copies out of the ring when a row is full, without limiting rows to the ring's size.
  auto emit = [&](BYTE value) -> bool {
    ring[ringPos] = value;
    ringPos = (ringPos + 1) & (kV1RingSize - 1);
    if (paletteCount != 0 && value >= paletteCount) return false;
    row[column++] = value;
    if (column == rowBytes) {
      column = 0;
      if (++y == height) {
        complete = true;
      } else {
        row -= rowBytes;
      }
    }
    return true;
  };

  DWORD flags = 0;
  int flagBitsLeft = 0;
  while (!complete) {
    if (flagBitsLeft == 0) {
      if (in >= end) return -1;
      flags = *in++;
      flagBitsLeft = 8;
    }
    const bool literal = (flags & 1) != 0;
    flags >>= 1;
    --flagBitsLeft;
    if (literal) {
      if (in >= end || !emit(*in++)) return -1;
      continue;
    }
    GameLzMatch match;
    if (!ReadGameLzMatch(in, end, &match)) return -1;
    for (DWORD k = 0; k < match.length && !complete; ++k) {
      if (!emit(ring[(ringPos - match.distance) & (kV1RingSize - 1)])) return -1;
    }
  }
  return 0;
}
