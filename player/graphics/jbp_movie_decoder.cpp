/*
 * Decodes one JBP1 frame into RGB565 in two passes over its entropy-coded data. Header, symbol
 * counts and divisors are checked first; then the DC values of the whole frame are read into a
 * shared array, and after that the AC stream is walked macroblock by macroblock, its blocks
 * transformed in place and colour converted. One static work area holds the Huffman tree and its
 * lookups, which serve the DC codes first and are then rebuilt for the AC codes, so the passes
 * cannot be interleaved. A failing exit leaves its reason in the same work area.
 */
#include "player/graphics/jbp_movie_decoder.h"

#include <cstring>

#include "platform/kernel/heap.h"
#include "player/graphics/jbp_bit_reading.h"
#include "player/graphics/jbp_transform_avx2.h"

namespace {

constexpr std::uint32_t kQuantTableBytes = 64;

// The process-wide decoding state of the movie decoder (window thread only).
struct MovieWork {
  JbpTree tree;
  JbpLookup lookup;
  JbpValueLookup values;
  // 7200 values, six for each of 1200 macroblocks; the macroblock limit in DecodeMovieFrame is
  // what keeps the DC pass inside it.
  std::int16_t dc[kJbpMovieDcAreaSize];
  JbpMovieFailure lastFailure = JbpMovieFailure::kNone;
};

MovieWork& Work() {
  static MovieWork work;
  return work;
}

// One 8-point transform with the multiplications of the picture decoder's replaced by sums of
// arithmetic shifts.
inline void MovieIdct8(const std::int32_t x[8], std::int32_t y[8]) {
  // Even half. The shifts stand for fractions: z1 is s times 1/128 + 1/32 + 1/2, about 0.539,
  // where the picture decoder uses 35467/65536, about 0.541. Each shift rounds down on its own, so
  // regrouping terms changes results: s = 31 gives 0 + 0 + 15. The AVX2 form repeats these terms
  // and has to change together with them.
  const std::int32_t s = x[2] + x[6];
  const std::int32_t z1 = (s >> 7) + (s >> 5) + (s >> 1);
  const std::int32_t t2 = z1 - (x[6] >> 4) - (x[6] >> 2) - (x[6] >> 1) - x[6];
  const std::int32_t t3 = z1 + (x[2] >> 7) + (x[2] >> 2) + (x[2] >> 1);
  const std::int32_t t0 = x[0] + x[4];
  const std::int32_t t1 = x[0] - x[4];
  const std::int32_t e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;

  // Odd half, from inputs 1, 3, 5 and 7. z5, p and q are shared between outputs, which saves
  // separate products for each.
  const std::int32_t sum = x[1] + x[3] + x[5] + x[7];
  const std::int32_t z5 = (sum >> 5) + (sum >> 3) + sum;
  const std::int32_t u = x[7] + x[3];
  const std::int32_t za = z5 - (u >> 4) - (u >> 2) - (u >> 1) - u;
  const std::int32_t w = x[5] + x[1];
  const std::int32_t zb = z5 - (w >> 7) - (w >> 3) - (w >> 2);
  const std::int32_t v = x[7] + x[1];
  const std::int32_t p = -((v >> 6) + (v >> 3) + (v >> 2) + (v >> 1));
  const std::int32_t r = x[5] + x[3];
  const std::int32_t q = (r >> 5) + (r >> 1) + 2 * r;
  const std::int32_t o0 = zb + x[1] + (x[1] >> 1) + p;
  const std::int32_t o1 = za + 3 * x[3] + (x[3] >> 4) - q;
  const std::int32_t o2 = zb + 2 * x[5] + (x[5] >> 5) + (x[5] >> 6) - q;
  const std::int32_t o3 = za + (x[7] >> 2) + (x[7] >> 5) + (x[7] >> 6) + p;

  y[0] = e0 + o0;
  y[7] = e0 - o0;
  y[1] = e1 + o1;
  y[6] = e1 - o1;
  y[2] = e2 + o2;
  y[5] = e2 - o2;
  y[3] = e3 + o3;
  y[4] = e3 - o3;
}

// Only records the reason; the caller still has to return 0 itself.
JbpMovieFailure Fail(JbpMovieFailure why) {
  Work().lastFailure = why;
  return why;
}

}  // namespace

JbpMovieFailure JbpMovieLastFailure() { return Work().lastFailure; }

// Replaces the shared tree and prefix lookup but not the value lookup, which still describes the
// previous tree until JbpBuildValueLookup is run again.
std::int32_t JbpBuildMovieTree(const std::int32_t* counts, std::int32_t n) {
  MovieWork& work = Work();
  const std::int32_t nodes = JbpBuildTree(&work.tree, counts, n);
  JbpBuildLookup(work.tree, &work.lookup);
  return nodes;
}

void JbpMovieIdct(std::int16_t* block) {
  std::int32_t x[8], y[8];
  for (int c = 0; c < 8; ++c) {
    // A column with only its first value transforms to that value eight times, so it is copied
    // down unscaled; the division by 8 waits for the row pass. A lone 80 at index 0 fills column 0
    // with 80, and each row then becomes 80 >> 3 = 10.
    if ((block[8 + c] | block[16 + c] | block[24 + c] | block[32 + c] | block[40 + c] |
         block[48 + c] | block[56 + c]) == 0) {
      for (int r = 1; r < 8; ++r) block[r * 8 + c] = block[c];
      continue;
    }
    for (int r = 0; r < 8; ++r) x[r] = block[r * 8 + c];
    MovieIdct8(x, y);
    for (int r = 0; r < 8; ++r) block[r * 8 + c] = static_cast<std::int16_t>(y[r]);
  }
  for (int r = 0; r < 8; ++r) {
    std::int16_t* row = block + r * 8;
    // With nothing but its first value every sum of the transform is that value: the shifts of
    // 0 add nothing.
    if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
      const std::int16_t value = static_cast<std::int16_t>(row[0] >> 3);
      for (int c = 0; c < 8; ++c) row[c] = value;
      continue;
    }
    for (int c = 0; c < 8; ++c) x[c] = row[c];
    MovieIdct8(x, y);
    // The shift rounds towards minus infinity, so -9 becomes -2; the shortcut above uses the same
    // shift and agrees with it.
    for (int c = 0; c < 8; ++c) row[c] = static_cast<std::int16_t>(y[c] >> 3);
  }
}

void JbpMovieConvertMacroblock(const std::int16_t blocks[kJbpBlocksPerMacroblock][64],
                               std::uint16_t* out, std::uint32_t stride) {
  // The movie's colour conversion is the picture decoder's, value for value.
  JbpConvertMacroblock(blocks, out, stride);
}

void CJbpDecoder::InitMovieTables() {
  // The clamp tables are built at compile time; the state is cleared as for pictures.
  InitPictureTables();
}

std::uint32_t CJbpDecoder::DecodeMovieFrame() {
  MovieWork& work = Work();
  work.lastFailure = JbpMovieFailure::kNone;
  Jbp1Header h;
  if (input == nullptr || !Jbp1ParseHeader(input, inputSize, &h)) {
    Fail(JbpMovieFailure::kNoInput);
    return 0;
  }
  if (h.width == 0 || h.height == 0) {
    Fail(JbpMovieFailure::kEmpty);
    return 0;
  }
  // Rounds up to whole macroblocks: a width of 321 becomes 336, or 21 columns.
  const std::uint32_t alignedW = (h.width + 15u) & ~15u;
  const std::uint32_t alignedH = (h.height + 15u) & ~15u;
  const std::uint32_t columns = alignedW / 16;
  const std::uint32_t rows = alignedH / 16;
  // Besides protecting the DC area, this limit keeps the later 32-bit size products small: at most
  // 1200 * 256 * 2 = 614400 bytes.
  if (columns * rows > kJbpMovieMaxMacroblocks) {
    Fail(JbpMovieFailure::kTooManyMacroblocks);
    return 0;
  }

  // Tables: DC counts, zero-run coded AC counts, then (when flagged) the divisors.
  const std::uint8_t* const begin = input;
  const std::uint8_t* const end = input + inputSize;
  // 64 bits wide, so adding sizes taken from the frame cannot wrap around before they are compared
  // with inputSize.
  std::uint64_t pos = h.tableOffset;
  std::int32_t dcCounts[kJbpDcSymbols], acCounts[kJbpAcSymbols];
  if (!JbpReadSymbolCounts(begin, inputSize, &pos, dcCounts, acCounts)) {
    Fail(JbpMovieFailure::kDamagedTables);
    return 0;
  }
  if (h.flags & kJbpFlagQuantTables) {
    if (pos + 2 * kQuantTableBytes > inputSize) {
      Fail(JbpMovieFailure::kDamagedTables);
      return 0;
    }
    // Stored in natural order; kept in zigzag order so that placement multiplies by entry k.
    for (std::uint32_t k = 0; k < kQuantTableBytes; ++k) {
      // Zigzag position 2 is natural index 8, so lumaQuant[2] takes byte 8, the first divisor of
      // the second row.
      lumaQuant[k] = begin[pos + kJbpZigzag[k]];
      chromaQuant[k] = begin[pos + kQuantTableBytes + kJbpZigzag[k]];
    }
    pos += 2 * kQuantTableBytes;
    // Set before the streams are checked: a frame that fails later still leaves its divisors for
    // the frames that follow.
    quantLoaded = 1;
  } else if (!quantLoaded) {
    Fail(JbpMovieFailure::kNoQuantTables);
    return 0;
  }
  if (pos + h.dcSize > inputSize) {
    Fail(JbpMovieFailure::kDamagedTables);
    return 0;
  }
  const std::uint32_t blockCount = columns * rows * kJbpBlocksPerMacroblock;
  const std::uint8_t* const dcBegin = begin + pos;
  const std::uint8_t* const acBegin = dcBegin + h.dcSize;

  // The output: the caller's (frame buffer or screen memory) or a new block.
  const std::uint32_t bytes = alignedW * alignedH * 2;
  // Tested before any pixel is written, so a too small buffer is left untouched.
  if (output != nullptr && outputCapacity < bytes) {
    Fail(JbpMovieFailure::kOutputTooSmall);
    return 0;
  }

  // DC pass into the fixed area: one running sum through all blocks.
  if (JbpBuildMovieTree(dcCounts, kJbpDcSymbols) != 2 * kJbpDcSymbols - 1) {
    Fail(JbpMovieFailure::kDamagedTables);
    return 0;
  }
  JbpBuildValueLookup(work.tree, false, &work.values);
  JbpBitReader reader;
  // Ending the reader at acBegin makes a DC stream longer than dcSize an overrun instead of
  // letting it take AC bits.
  JbpBitReaderStart(&reader, dcBegin, acBegin);
  if (!jbp_bits::ReadDcValues(work.tree, work.lookup, work.values, &reader, work.dc, blockCount)) {
    Fail(JbpMovieFailure::kDamagedStream);
    return 0;
  }
  // Overwrites the DC tree, which is no longer needed because the DC values are already in
  // work.dc.
  if (JbpBuildMovieTree(acCounts, kJbpAcSymbols) != 2 * kJbpAcSymbols - 1) {
    Fail(JbpMovieFailure::kDamagedTables);
    return 0;
  }
  JbpBuildValueLookup(work.tree, true, &work.values);

  // Allocated only after the tables and DC stream have passed, so those failures leave no block
  // behind. The block stays in `output` with its capacity recorded, even if the AC pass then
  // fails.
  if (output == nullptr) {
    output = static_cast<std::uint16_t*>(LocalAlloc(LMEM_FIXED, bytes));
    if (output == nullptr) {
      Fail(JbpMovieFailure::kOutOfMemory);
      return 0;
    }
    outputCapacity = bytes;
  }
  width = h.width;
  height = h.height;
  alignedWidth = alignedW;
  alignedHeight = alignedH;
  bitsPerPixel = 16;
  // In bytes, while the colour conversion below is given its stride in pixels.
  outputStride = alignedW * 2;

  // The transform and colour conversion in the forms the picture decoder uses.
  using Idct = void (*)(std::int16_t*);
  using Convert = void (*)(const std::int16_t[kJbpBlocksPerMacroblock][64], std::uint16_t*,
                           std::uint32_t);
  Idct idct = JbpMovieIdct;
  Convert convert = JbpConvertMacroblock;
  switch (JbpActiveTransformPath()) {
    case JbpTransformPath::kPlain:
      break;
    // The transform stays scalar here; only the colour conversion has a wider form at this level.
    case JbpTransformPath::kSse2:
      convert = JbpConvertMacroblockFast;
      break;
    case JbpTransformPath::kAvx2:
      idct = JbpMovieIdctAvx2;
      convert = JbpConvertMacroblockAvx2;
      break;
  }

  // AC pass, macroblock by macroblock: coefficients are placed already dequantised.
  JbpBitReaderStart(&reader, acBegin, end);
  alignas(32) std::int16_t blocks[kJbpBlocksPerMacroblock][64];
  // Advances once per block, so the loops below must visit blocks in the order the DC pass stored
  // them.
  const std::int16_t* dcValue = work.dc;
  for (std::uint32_t row = 0; row < rows; ++row) {
    for (std::uint32_t column = 0; column < columns; ++column) {
      for (int b = 0; b < kJbpBlocksPerMacroblock; ++b) {
        const std::int16_t* quant = b < 4 ? lumaQuant : chromaQuant;
        std::int16_t* block = blocks[b];
        // The buffer still holds the previous macroblock's samples, since the transform works in
        // place.
        std::memset(block, 0, 64 * sizeof(std::int16_t));
        // A DC of 12 with divisor 16 gives 192; without AC values the whole block becomes 192 >> 3
        // = 24.
        block[0] = static_cast<std::int16_t>(*dcValue++ * quant[0]);
        // Placed already dequantised, with the table in zigzag order.
        jbp_bits::ReadBlockAc(work.tree, work.lookup, work.values, &reader, block,
                              [quant](int k, std::int32_t value) {
                                return static_cast<std::int16_t>(value * quant[k]);
                              });
        idct(block);
      }
      // One test per macroblock is enough because an exhausted reader supplies zero bits. The
      // damaged macroblock is not converted, but earlier ones are already in the output.
      if (reader.overrun) {
        Fail(JbpMovieFailure::kDamagedStream);
        return 0;
      }
      // The offset counts pixels: row 2, column 3 at an aligned width of 320 starts at 2 * 16 *
      // 320 + 48 = 10288.
      convert(
          blocks, output + static_cast<std::size_t>(row) * 16 * alignedW + column * 16, alignedW);
    }
  }
  outputSize = bytes;
  return 1;
}
