// The JBP1 encoder: the colour part of RBP7 pictures, decoded by the player's CJbpDecoder.
//
// The transform is done by the JPEG library (baseline, YCbCr with 2x2-subsampled chroma, the
// requested quality). The JPEG is read back with CJpegDecoder, its coefficients are divided by
// the JPEG's own tables to get the quantised values again, and those are re-coded the JBP1 way:
// DC differences and AC run/size symbols under two Huffman codes rebuilt by the reader from the
// stored symbol frequencies. Nothing is lost beyond the JPEG step.
//
// Colour order: the player's colour conversion adds chroma block C1 to blue with the factor
// 1.402 and C2 to red with 1.772 - the JPEG factors of Cr and Cb with red and blue exchanged. So
// the encoder hands the library the picture with red and blue exchanged and stores the JPEG's Cr
// block as C1 and its Cb block as C2; the decoder then gives back the source colours.
//
// JBP1 picture: a 44-byte header ("JBP1", table offset 44, flags 0x08000001, quality, u16 width,
// u16 height, 24, 0, DC stream size, AC stream size, 0, 0), 16 DC counts (i32), the 256 AC
// counts zero-run coded and padded to 4 bytes, the luma and chroma divisors (64 bytes each,
// natural order), the DC stream and the AC stream (32-bit little-endian words filled from bit 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "converter/jpeg_decoder.h"
#include "platform/kernel/wintypes.h"

constexpr size_t kJbpWriterHeaderSize = 44;
// Flags written: quantisation tables present (bit 27) and bit 0.
constexpr uint32_t kJbpWriterFlags = (1u << 27) | 1u;
constexpr int kJbpWriterDcSymbols = 16;
constexpr int kJbpWriterAcSymbols = 256;

// Largest side the encoder takes: the JPEG step's limit, which also fits the 16-bit width and
// height fields.
constexpr int32_t kJbpMaxSide = 65500;

// Encodes a 24-bit picture (blue, green, red bytes; top row first; rows `stride` bytes apart) at
// the given JPEG quality (1..100). Empty on failure (a size out of range or the JPEG step
// failing).
std::vector<BYTE> EncodeJbp1(const BYTE* pixels, int32_t width, int32_t height, size_t stride,
                             int quality);

// The encoder's building blocks, open for tests.

// Category of a value: 0 for 0, else the bit count of its magnitude, but 15 for every magnitude
// of 16384 or more.
int JbpCategory(int32_t value);
// The category and the `category` low bits that code the value (for negative values the low
// bits of value - 1).
void JbpValueBits(int32_t value, int* category, uint32_t* bits);

// Token list of one encoding: pairs (category, bits) for a coefficient, (kJbpRunToken, zeros)
// before a coefficient that follows zeros, (kJbpEndToken, 0) for the end of a block.
constexpr int32_t kJbpRunToken = 100;
constexpr int32_t kJbpEndToken = 101;
using JbpTokenList = std::vector<int32_t>;

// Appends the AC tokens of one block (quantised coefficients in natural order).
void JbpTokenizeBlock(const int32_t block[64], JbpTokenList* tokens);

// One AC symbol with the extra bits that follow its code.
struct JbpAcSymbolInfo {
  int symbol = 0;
  int extraBitCount = 0;
  uint32_t extraBits = 0;
};

// Walks a token list symbol by symbol without changing it. Runs of 15 to 30 zeros become the
// symbols 0xF0..0xFF, longer runs take 0xFF (30 zeros) first.
class JbpAcSymbolReader {
 public:
  explicit JbpAcSymbolReader(const JbpTokenList& tokens) : tokens_(tokens) {}
  bool AtEnd() const { return position_ >= tokens_.size(); }
  // Reads the next symbol; false at the end of the list or for a malformed list.
  bool Next(JbpAcSymbolInfo* out);

 private:
  const JbpTokenList& tokens_;
  size_t position_ = 0;
  int32_t runTaken_ = 0;  // zeros of the current run token already given out as 0xFF
};

// Huffman code built by the same rule as the player's tree builder: every symbol is a leaf (zero
// counts too); repeatedly the two smallest counts below 2099999999 are merged, the lowest index
// winning ties, the first pick becoming the bit-0 child. Codes are written root first.
class JbpCodeTree {
 public:
  // `counts` holds one count a symbol (16 or 256 symbols). Returns the node count (2n - 1).
  int Build(const std::vector<int32_t>& counts);
  // The code of a symbol, root first, one entry (0 or 1) a bit.
  std::vector<uint8_t> Code(int symbol) const;

  // The same code in stream order (the bit nearest the root in bit 0) and its length; codes
  // longer than kPackedCodeBits are only available through Code.
  static constexpr int kPackedCodeBits = 32;
  uint32_t PackedCode(int symbol) const { return packed_[symbol]; }
  int CodeLength(int symbol) const { return lengths_[static_cast<size_t>(symbol)]; }

 private:
  std::vector<int> parent_;  // +node: bit-0 child of node, -node: bit-1 child
  int root_ = 0;
  std::vector<int> lengths_;
  std::vector<uint32_t> packed_;
};

// The two smallest entries of counts[0..m-1] below the bound; -100 where there is none.
void JbpFindTwoSmallest(const std::vector<int64_t>& counts, int m, int* first, int* second);

// Bit writer of the JBP1 streams: 32-bit little-endian words, the first bit in bit 0.
class JbpBitWriter {
 public:
  void PutBit(uint32_t bit);
  // The `count` low bits of value, most significant first.
  void PutBits(uint32_t value, int count);
  void PutCode(const std::vector<uint8_t>& code);
  // The code of `symbol`, through the packed form when it fits.
  void PutCode(const JbpCodeTree& tree, int symbol);
  // `count` (at most 32) bits already in stream order: bit 0 goes first.
  void PutStreamBits(uint32_t bits, int count);
  // Completes a partly filled word with zero bits; nothing is written when nothing is pending.
  void Flush();
  const std::vector<BYTE>& Bytes() const { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
  uint64_t pending_ = 0;  // bits not yet stored, the first in bit 0
  int pendingCount_ = 0;
};

// The zero-run coding of the 1024 bytes of AC counts, padded to a multiple of 4 bytes.
std::vector<BYTE> JbpPackAcCounts(const std::vector<int32_t>& acCounts);

// The JPEG step: the same picture through the JPEG library into a baseline JPEG (YCbCr, 2x2
// chroma, the given quality), with red and blue exchanged as explained above. The library
// receives the rows exactly as given; the first row is the top of the JPEG. Empty on failure.
std::vector<BYTE> CompressJpeg(const BYTE* pixels, int32_t width, int32_t height, size_t stride,
                               int quality);
