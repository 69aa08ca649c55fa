// JBP1 encoder: a re-coding of the entropy layer of a baseline JPEG made by the JPEG library.
#include "converter/jbp_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "converter/bmp_image.h"
#include "converter/jpeg_decoder.h"
#include "platform/win32/jpeg_library.h"

namespace {

constexpr int64_t kCountBound = 2099999999;   // counts at or above it take no part
constexpr int64_t kMergedCount = 2100000000;  // the count a merged entry gets
constexpr int kNone = -100;
constexpr int kMagnitudeCap = 16384;  // magnitudes from here on get category 15
constexpr int kLongestCategory = 15;
constexpr int kRunSymbolBase = 0xF0;  // 0xF0..0xFF: 15..30 zeros
constexpr int kShortRunLimit = 15;    // runs below this share a symbol with the value
constexpr int kLongRunStep = 30;      // zeros that one 0xFF stands for
constexpr int kBlocksPerMacroblock = 6;
constexpr int kMacroblockSide = 16;
constexpr size_t kAcCountBytes = 1024;
constexpr size_t kLongestZeroRun = 256;
// Room for the JPEG's headers (JFIF segment, two quantisation tables, four Huffman tables, frame
// and scan headers) on top of the coded blocks.
constexpr size_t kJpegHeaderAllowance = 4096;
constexpr int kJpegBufferAttempts = 4;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Values and tokens.

int JbpCategory(int32_t value) {
  if (value == 0) return 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  if (magnitude >= kMagnitudeCap) return kLongestCategory;
  int n = 0;
  while (magnitude != 0) {
    ++n;
    magnitude >>= 1;
  }
  return n;
}

void JbpValueBits(int32_t value, int* category, uint32_t* bits) {
  int n = JbpCategory(value);
  uint32_t mask = (1u << n) - 1;
  uint32_t v = static_cast<uint32_t>(value);
  *category = n;
  *bits = (value < 0 ? v - 1 : v) & mask;
}

void JbpTokenizeBlock(const int32_t block[64], JbpTokenList* tokens) {
  int32_t zeros = 0;
  for (int k = 1; k < 64; ++k) {
    int32_t value = block[kJpegZigzag[k]];
    if (value == 0) {
      ++zeros;
      continue;
    }
    if (zeros > 0) {
      tokens->push_back(kJbpRunToken);
      tokens->push_back(zeros);
    }
    int category;
    uint32_t bits;
    JbpValueBits(value, &category, &bits);
    tokens->push_back(category);
    tokens->push_back(static_cast<int32_t>(bits));
    zeros = 0;
  }
  // A block that ends with a non-zero coefficient needs no end: the reader stops at position 63.
  if (zeros > 0) {
    tokens->push_back(kJbpEndToken);
    tokens->push_back(0);
  }
}

bool JbpAcSymbolReader::Next(JbpAcSymbolInfo* out) {
  if (position_ + 1 >= tokens_.size()) return false;
  int32_t kind = tokens_[position_];
  int32_t value = tokens_[position_ + 1];
  *out = JbpAcSymbolInfo{};
  if (kind == kJbpEndToken) {
    out->symbol = 0;
    position_ += 2;
    return true;
  }
  if (kind != kJbpRunToken) {
    if (kind < 1 || kind > kLongestCategory) return false;
    out->symbol = kind;
    out->extraBitCount = kind;
    out->extraBits = static_cast<uint32_t>(value);
    position_ += 2;
    return true;
  }
  int32_t remaining = value - runTaken_;
  if (remaining > kLongRunStep) {
    out->symbol = 0xFF;
    runTaken_ += kLongRunStep;
    return true;
  }
  if (remaining >= kShortRunLimit) {
    out->symbol = kRunSymbolBase | (remaining - kShortRunLimit);
    position_ += 2;
    runTaken_ = 0;
    return true;
  }
  if (remaining < 1 || position_ + 3 >= tokens_.size()) return false;
  int32_t category = tokens_[position_ + 2];
  if (category < 1 || category > kLongestCategory) return false;
  out->symbol = remaining << 4 | category;
  out->extraBitCount = category;
  out->extraBits = static_cast<uint32_t>(tokens_[position_ + 3]);
  position_ += 4;
  runTaken_ = 0;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Huffman codes.

void JbpFindTwoSmallest(const std::vector<int64_t>& counts, int m, int* first, int* second) {
  *first = kNone;
  *second = kNone;
  for (int i = 0; i < m; ++i) {
    if (counts[i] < kCountBound && (*first == kNone || counts[i] < counts[*first])) *first = i;
  }
  if (*first == kNone) return;
  for (int i = 0; i < m; ++i) {
    if (i != *first && counts[i] < kCountBound &&
        (*second == kNone || counts[i] < counts[*second])) {
      *second = i;
    }
  }
}

int JbpCodeTree::Build(const std::vector<int32_t>& symbolCounts) {
  int n = static_cast<int>(symbolCounts.size());
  std::vector<int64_t> counts(static_cast<size_t>(2 * n - 1), 0);
  std::copy(symbolCounts.begin(), symbolCounts.end(), counts.begin());
  std::vector<int> parent(counts.size(), 0);  // +node: bit-0 child, -node: bit-1 child
  int nodeCount = n;
  for (;;) {
    int first, second;
    JbpFindTwoSmallest(counts, nodeCount, &first, &second);
    if (first == kNone || second == kNone) break;
    parent[first] = nodeCount;
    parent[second] = -nodeCount;
    counts[nodeCount] = counts[first] + counts[second];
    counts[first] = counts[second] = kMergedCount;
    ++nodeCount;
  }
  int root = nodeCount - 1;
  codes_.assign(static_cast<size_t>(n), {});
  for (int symbol = 0; symbol < n; ++symbol) {
    std::vector<uint8_t>& code = codes_[symbol];
    for (int node = symbol; node != root;) {
      int link = parent[node];
      code.push_back(link < 0 ? 1 : 0);
      node = std::abs(link);
    }
    std::reverse(code.begin(), code.end());
  }
  packed_.assign(static_cast<size_t>(n), 0);
  for (int symbol = 0; symbol < n; ++symbol) {
    const std::vector<uint8_t>& code = codes_[symbol];
    for (size_t i = 0; i < code.size() && i < kPackedCodeBits; ++i) {
      packed_[symbol] |= static_cast<uint32_t>(code[i]) << i;
    }
  }
  return nodeCount;
}

// A word is complete after 32 bits; the first bit written is bit 0 of its word, as the reader
// takes the bits from the least significant up.
void JbpBitWriter::PutStreamBits(uint32_t bits, int count) {
  if (count <= 0) return;
  if (count < 32) bits &= (1u << count) - 1;
  pending_ |= static_cast<uint64_t>(bits) << pendingCount_;
  pendingCount_ += count;
  if (pendingCount_ >= 32) {
    size_t at = bytes_.size();
    bytes_.resize(at + 4);
    le::Write32(&bytes_[at], static_cast<uint32_t>(pending_));
    pending_ >>= 32;
    pendingCount_ -= 32;
  }
}

void JbpBitWriter::PutBit(uint32_t bit) { PutStreamBits(bit & 1u, 1); }

void JbpBitWriter::PutBits(uint32_t value, int count) {
  // Most significant first: reverse the bits into stream order.
  uint32_t reversed = 0;
  for (int i = 0; i < count; ++i) reversed |= ((value >> (count - 1 - i)) & 1u) << i;
  PutStreamBits(reversed, count);
}

void JbpBitWriter::PutCode(const std::vector<uint8_t>& code) {
  for (uint8_t bit : code) PutBit(bit);
}

void JbpBitWriter::PutCode(const JbpCodeTree& tree, int symbol) {
  int length = tree.CodeLength(symbol);
  if (length <= JbpCodeTree::kPackedCodeBits) {
    PutStreamBits(tree.PackedCode(symbol), length);
  } else {
    PutCode(tree.Code(symbol));
  }
}

void JbpBitWriter::Flush() {
  if (pendingCount_ == 0) return;
  PutStreamBits(0, 32 - pendingCount_);
}

std::vector<BYTE> JbpPackAcCounts(const std::vector<int32_t>& acCounts) {
  BYTE raw[kAcCountBytes] = {};
  for (size_t i = 0; i < acCounts.size() && i < kAcCountBytes / 4; ++i) {
    le::Write32(&raw[4 * i], static_cast<uint32_t>(acCounts[i]));
  }
  std::vector<BYTE> out;
  for (size_t i = 0; i < kAcCountBytes;) {
    if (raw[i] != 0) {
      out.push_back(raw[i++]);
      continue;
    }
    size_t run = 1;
    while (i + run < kAcCountBytes && run < kLongestZeroRun && raw[i + run] == 0) ++run;
    out.push_back(0);
    out.push_back(static_cast<BYTE>(run - 1));
    i += run;
  }
  out.resize((out.size() + 3) & ~static_cast<size_t>(3), 0);
  return out;
}

// ---------------------------------------------------------------------------------------------
// The JPEG step.

std::vector<BYTE> CompressJpeg(const BYTE* pixels, int32_t width, int32_t height, size_t stride,
                               int quality) {
  std::vector<BYTE> none;
  if (pixels == nullptr || width <= 0 || height <= 0 || width > kJbpMaxSide ||
      height > kJbpMaxSide || quality < 1 || quality > 100 ||
      stride < static_cast<size_t>(width) * 3) {
    return none;
  }
  size_t rowBytes = static_cast<size_t>(width) * 3;
  size_t paddedRow = (rowBytes + 3) & ~static_cast<size_t>(3);
  std::vector<BYTE> block(paddedRow * static_cast<size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(&block[paddedRow * y], pixels + stride * y, rowBytes);
  }
  // The coded blocks cover the picture raised to whole macroblocks; noise at quality 100 can
  // take more than the raw bytes, so a buffer that turns out too small is doubled and the write
  // repeated.
  size_t alignedWidth = (static_cast<size_t>(width) + kMacroblockSide - 1) & ~size_t{15};
  size_t alignedHeight = (static_cast<size_t>(height) + kMacroblockSide - 1) & ~size_t{15};
  size_t capacity = alignedWidth * alignedHeight * 3 + kJpegHeaderAllowance;
  for (int attempt = 0; attempt < kJpegBufferAttempts; ++attempt, capacity *= 2) {
    // Left uninitialised: the library writes what it uses and only that is copied out.
    std::unique_ptr<BYTE[]> buffer(new BYTE[capacity]);
    JpegCoreProperties properties;
    if (JpegInit(&properties) != kJpegOk) return none;
    properties.bitmapPixels = block.data();
    properties.bitmapWidth = width;
    properties.bitmapHeight = height;
    properties.bitmapPadBytes = static_cast<int32_t>(paddedRow - rowBytes);
    properties.bitmapChannels = 3;
    // The rows hold blue, green, red; announcing them as red, green, blue hands the library the
    // picture with red and blue exchanged, which is what the player's colour conversion expects
    // (see jbp_encoder.h).
    properties.bitmapColour = kJpegColourRgb;
    properties.jpegWidth = width;
    properties.jpegHeight = height;
    properties.jpegChannels = 3;
    properties.jpegColour = kJpegColourYcbcr;
    properties.jpegSubsampling = kJpegSubsampling2x2;
    properties.quality = quality;
    properties.jpegBuffer = buffer.get();
    properties.jpegBufferSize = capacity;
    int result = JpegWrite(&properties, kJpegWriteWholeImage);
    size_t used = properties.jpegUsedSize;
    JpegFree(&properties);
    if (result == kJpegOk) return std::vector<BYTE>(buffer.get(), buffer.get() + used);
    if (result != kJpegErrorBufferTooSmall) return none;
  }
  return none;
}

// ---------------------------------------------------------------------------------------------
// The encoder.

namespace {

// Divisors of one table in natural order, from the JPEG's zigzag order. JBP1 stores bytes: a
// table with a divisor of 0 or above 255 cannot be carried.
bool NaturalTable(const std::array<uint16_t, 64>& zigzag, BYTE natural[64]) {
  for (int l = 0; l < 64; ++l) {
    if (zigzag[l] == 0 || zigzag[l] > 255) return false;
    natural[kJpegZigzag[l]] = static_cast<BYTE>(zigzag[l]);
  }
  return true;
}

// The JPEG must have JBP1's macroblock layout: Y 2x2, then two chroma components 1x1 sharing
// one table.
bool HasMacroblockLayout(const CJpegDecoder& jpeg) {
  if (jpeg.ComponentCount() != 3 || jpeg.BlocksPerMcu() != kBlocksPerMacroblock) return false;
  const JpegFrameComponent& y = jpeg.Component(0);
  const JpegFrameComponent& cb = jpeg.Component(1);
  const JpegFrameComponent& cr = jpeg.Component(2);
  return y.horizontal == 2 && y.vertical == 2 && cb.horizontal == 1 && cb.vertical == 1 &&
         cr.horizontal == 1 && cr.vertical == 1 && cb.quantTable == cr.quantTable;
}

}  // namespace

std::vector<BYTE> EncodeJbp1(const BYTE* pixels, int32_t width, int32_t height, size_t stride,
                             int quality) {
  std::vector<BYTE> none;
  std::vector<BYTE> jpegBytes = CompressJpeg(pixels, width, height, stride, quality);
  if (jpegBytes.empty()) return none;
  CJpegSource source;
  source.OpenMemory(jpegBytes.data(), jpegBytes.size());
  CJpegDecoder jpeg;
  jpeg.quality = quality;
  if (!jpeg.Decode(source) || !HasMacroblockLayout(jpeg) || jpeg.Width() != width ||
      jpeg.Height() != height) {
    return none;
  }
  BYTE lumaQ[64], chromaQ[64];
  if (!NaturalTable(jpeg.QuantTable(jpeg.Component(0).quantTable), lumaQ) ||
      !NaturalTable(jpeg.QuantTable(jpeg.Component(1).quantTable), chromaQ)) {
    return none;
  }
  size_t macroblocks = static_cast<size_t>(jpeg.McuColumns()) * jpeg.McuRows();
  if (jpeg.BlockCount() != macroblocks * kBlocksPerMacroblock) return none;

  // JBP1 order Y0 Y1 Y2 Y3 C1 C2 with C1 = the JPEG's Cr (block 5), C2 = its Cb (block 4).
  static constexpr int kJpegBlockOfJbpBlock[kBlocksPerMacroblock] = {0, 1, 2, 3, 5, 4};
  std::vector<int32_t> dcList;
  dcList.reserve(macroblocks * kBlocksPerMacroblock);
  JbpTokenList tokens;
  tokens.reserve(macroblocks * kBlocksPerMacroblock * 8);
  int32_t quantised[64];
  for (size_t m = 0; m < macroblocks; ++m) {
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      const int32_t* block = jpeg.Block(m * kBlocksPerMacroblock + kJpegBlockOfJbpBlock[b]);
      const BYTE* q = b < 4 ? lumaQ : chromaQ;
      // Most coefficients are 0; the others are exact multiples of their divisor.
      for (int i = 0; i < 64; ++i) quantised[i] = block[i] == 0 ? 0 : block[i] / q[i];
      dcList.push_back(quantised[0]);
      JbpTokenizeBlock(quantised, &tokens);
    }
  }

  // One running DC difference through all blocks of all components.
  std::vector<int32_t> dcCounts(kJbpWriterDcSymbols, 0);
  for (size_t i = dcList.size(); i-- > 1;) dcList[i] -= dcList[i - 1];
  for (int32_t d : dcList) ++dcCounts[JbpCategory(d)];
  std::vector<int32_t> acCounts(kJbpWriterAcSymbols, 0);
  {
    JbpAcSymbolReader reader(tokens);
    JbpAcSymbolInfo info;
    while (reader.Next(&info)) ++acCounts[info.symbol];
    if (!reader.AtEnd()) return none;
  }

  JbpBitWriter dcStream;
  {
    JbpCodeTree tree;
    tree.Build(dcCounts);
    for (int32_t d : dcList) {
      int category;
      uint32_t bits;
      JbpValueBits(d, &category, &bits);
      dcStream.PutCode(tree, category);
      if (category > 0) dcStream.PutBits(bits, category);
    }
    dcStream.Flush();
  }
  JbpBitWriter acStream;
  {
    JbpCodeTree tree;
    tree.Build(acCounts);
    JbpAcSymbolReader reader(tokens);
    JbpAcSymbolInfo info;
    while (reader.Next(&info)) {
      acStream.PutCode(tree, info.symbol);
      if (info.extraBitCount > 0) acStream.PutBits(info.extraBits, info.extraBitCount);
    }
    acStream.Flush();
  }

  std::vector<BYTE> packedAc = JbpPackAcCounts(acCounts);
  const std::vector<BYTE>& dc = dcStream.Bytes();
  const std::vector<BYTE>& ac = acStream.Bytes();
  std::vector<BYTE> out(kJbpWriterHeaderSize + 4 * kJbpWriterDcSymbols + packedAc.size() + 128 +
                        dc.size() + ac.size());
  BYTE* p = out.data();
  std::memcpy(p, "JBP1", 4);
  le::Write32(p + 4, static_cast<uint32_t>(kJbpWriterHeaderSize));
  le::Write32(p + 8, kJbpWriterFlags);
  le::Write32(p + 12, static_cast<uint32_t>(jpeg.quality));
  le::Write16(p + 16, static_cast<uint16_t>(jpeg.Width()));
  le::Write16(p + 18, static_cast<uint16_t>(jpeg.Height()));
  le::Write32(p + 20, 24);
  le::Write32(p + 28, static_cast<uint32_t>(dc.size()));
  le::Write32(p + 32, static_cast<uint32_t>(ac.size()));
  p += kJbpWriterHeaderSize;
  for (int32_t c : dcCounts) {
    le::Write32(p, static_cast<uint32_t>(c));
    p += 4;
  }
  std::memcpy(p, packedAc.data(), packedAc.size());
  p += packedAc.size();
  std::memcpy(p, lumaQ, 64);
  std::memcpy(p + 64, chromaQ, 64);
  p += 128;
  if (!dc.empty()) std::memcpy(p, dc.data(), dc.size());
  p += dc.size();
  if (!ac.empty()) std::memcpy(p, ac.data(), ac.size());
  return out;
}
