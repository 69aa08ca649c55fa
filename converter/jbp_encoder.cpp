// JBP1 encoder: a re-coding of the entropy layer of a baseline JPEG made by the JPEG library.
#include "converter/jbp_encoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>
#include <utility>

#include "converter/bmp_image.h"
#include "converter/jpeg_decoder.h"
#include "platform/win32/jpeg_library.h"

namespace {

constexpr int64_t kCountBound = 2099999999;  // counts at or above it take no part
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
  return 32 - __builtin_clz(magnitude);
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
  std::vector<int> parent(static_cast<size_t>(2 * n - 1), 0);  // +node: bit-0 child, -node: bit-1
  // JbpFindTwoSmallest picks the two entries with the smallest (count, index) among those below
  // the bound; a heap ordered the same way gives the same picks without scanning every entry.
  using Entry = std::pair<int64_t, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  for (int i = 0; i < n; ++i) {
    if (symbolCounts[static_cast<size_t>(i)] < kCountBound) {
      open.emplace(symbolCounts[static_cast<size_t>(i)], i);
    }
  }
  int nodeCount = n;
  while (open.size() >= 2) {
    const Entry first = open.top();
    open.pop();
    const Entry second = open.top();
    open.pop();
    parent[static_cast<size_t>(first.second)] = nodeCount;
    parent[static_cast<size_t>(second.second)] = -nodeCount;
    const int64_t sum = first.first + second.first;
    if (sum < kCountBound) open.emplace(sum, nodeCount);
    ++nodeCount;
  }
  root_ = nodeCount - 1;
  parent_ = std::move(parent);
  lengths_.assign(static_cast<size_t>(n), 0);
  packed_.assign(static_cast<size_t>(n), 0);
  for (int symbol = 0; symbol < n; ++symbol) {
    // Up from the leaf the bits come nearest-the-leaf first; the code starts at the root.
    int length = 0;
    for (int node = symbol; node != root_; node = std::abs(parent_[static_cast<size_t>(node)])) {
      ++length;
    }
    uint32_t packed = 0;
    int depth = length;
    for (int node = symbol; node != root_; node = std::abs(parent_[static_cast<size_t>(node)])) {
      --depth;
      if (parent_[static_cast<size_t>(node)] < 0 && depth < kPackedCodeBits) packed |= 1u << depth;
    }
    lengths_[static_cast<size_t>(symbol)] = length;
    packed_[static_cast<size_t>(symbol)] = packed;
  }
  return nodeCount;
}

std::vector<uint8_t> JbpCodeTree::Code(int symbol) const {
  std::vector<uint8_t> code;
  for (int node = symbol; node != root_; node = std::abs(parent_[static_cast<size_t>(node)])) {
    code.push_back(parent_[static_cast<size_t>(node)] < 0 ? 1 : 0);
  }
  std::reverse(code.begin(), code.end());
  return code;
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
  // The library reads rows padded to 4 bytes; rows that already lie so are handed over as they
  // are, others are copied into that layout.
  std::vector<BYTE> block;
  const BYTE* rows = pixels;
  if (stride != paddedRow) {
    block.assign(paddedRow * static_cast<size_t>(height), 0);
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(&block[paddedRow * y], pixels + stride * y, rowBytes);
    }
    rows = block.data();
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
    properties.bitmapPixels = rows;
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

namespace {

// Bits reversed within a byte: extra bits go into the streams most significant first, the
// reverse of the streams' own order.
constexpr std::array<uint8_t, 256> kReversedBytes = [] {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    for (int b = 0; b < 8; ++b) table[static_cast<size_t>(i)] |= ((i >> b) & 1) << (7 - b);
  }
  return table;
}();

// The `count` (0..15) low bits of `bits` in stream order.
inline uint32_t StreamOrder(uint32_t bits, int count) {
  const uint32_t reversed16 =
      static_cast<uint32_t>(kReversedBytes[bits & 0xFF]) << 8 | kReversedBytes[(bits >> 8) & 0xFF];
  return reversed16 >> (16 - count);
}

// The JBP1 symbols of a JPEG's blocks, taken while the JPEG is read: the JPEG's own run, size
// and bits of every coefficient give the JBP1 symbols and extra bits directly, with no
// coefficients, divisions or token list in between. The symbols come out exactly as
// JbpTokenizeBlock and JbpAcSymbolReader would give them for the quantised blocks.
class JbpTranscoder final : public JpegBlockSink {
 public:
  // A symbol as kept: the symbol in bits 0-7, its extra bit count in bits 8-11 and the extra
  // bits in stream order from bit 16 on.
  static constexpr int kCountShift = 8;
  static constexpr int kBitsShift = 16;

  explicit JbpTranscoder(size_t macroblocks) {
    dc_.reserve(macroblocks * kBlocksPerMacroblock);
    // About ten symbols a block at the usual qualities; the list grows when a picture needs more.
    ac_.reserve(macroblocks * kBlocksPerMacroblock * 12);
  }

  bool TakeMcu(const JpegCodedBlock* blocks, int count) override {
    if (count != kBlocksPerMacroblock) return false;
    // JBP1 order Y0 Y1 Y2 Y3 C1 C2 with C1 = the JPEG's Cr (block 5), C2 = its Cb (block 4).
    static constexpr int kJpegBlockOfJbpBlock[kBlocksPerMacroblock] = {0, 1, 2, 3, 5, 4};
    for (int b : kJpegBlockOfJbpBlock) Take(blocks[b]);
    return true;
  }

  std::vector<int32_t>& DcValues() { return dc_; }
  const std::vector<uint32_t>& AcSymbols() const { return ac_; }
  const std::vector<int32_t>& AcCounts() const { return acCounts_; }
  uint64_t AcExtraBits() const { return acExtraBits_; }

 private:
  void Put(uint32_t symbol) {
    ac_.push_back(symbol);
    ++acCounts_[symbol];
  }
  void Take(const JpegCodedBlock& block) {
    dc_.push_back(block.dc);
    for (int i = 0; i < block.count; ++i) {
      const JpegCodedBlock::Ac& a = block.ac[i];
      int zeros = a.zeros;
      for (; zeros > kLongRunStep; zeros -= kLongRunStep) Put(0xFF);
      if (zeros >= kShortRunLimit) {
        Put(static_cast<uint32_t>(kRunSymbolBase | (zeros - kShortRunLimit)));
        zeros = 0;
      }
      const uint32_t symbol = static_cast<uint32_t>(zeros << 4 | a.size);
      ac_.push_back(symbol | static_cast<uint32_t>(a.size) << kCountShift |
                    StreamOrder(a.bits, a.size) << kBitsShift);
      ++acCounts_[symbol];
      acExtraBits_ += a.size;
    }
    // A block that ends with a non-zero coefficient needs no end: the reader stops at position 63.
    if (block.lastPosition < 63) Put(0);
  }

  std::vector<int32_t> dc_;
  std::vector<uint32_t> ac_;
  std::vector<int32_t> acCounts_ = std::vector<int32_t>(kJbpWriterAcSymbols, 0);
  uint64_t acExtraBits_ = 0;
};

// A code tree's codes as the streams take them.
struct StreamCodes {
  explicit StreamCodes(const JbpCodeTree& tree, int symbols) : tree(tree) {
    for (int s = 0; s < symbols; ++s) {
      length[static_cast<size_t>(s)] = tree.CodeLength(s);
      code[static_cast<size_t>(s)] = tree.PackedCode(s);
    }
  }
  // Bits of `counts[s]` codes of every symbol s.
  uint64_t Bits(const std::vector<int32_t>& counts) const {
    uint64_t bits = 0;
    for (size_t s = 0; s < counts.size(); ++s) {
      bits += static_cast<uint64_t>(counts[s]) * static_cast<uint64_t>(length[s]);
    }
    return bits;
  }
  const JbpCodeTree& tree;
  std::array<int, kJbpWriterAcSymbols> length{};
  std::array<uint32_t, kJbpWriterAcSymbols> code{};
};

// Writes 32-bit little-endian words into a block sized beforehand, the first bit in bit 0; never
// past the block's end.
class StreamWriter {
 public:
  StreamWriter(BYTE* out, BYTE* end) : out_(out), end_(end) {}
  // `count` (0..32) bits already in stream order and without bits above them.
  void Put(uint32_t bits, int count) {
    pending_ |= static_cast<uint64_t>(bits) << pendingCount_;
    pendingCount_ += count;
    if (pendingCount_ >= 32) Store();
  }
  void PutCode(const StreamCodes& codes, int symbol, uint32_t extra, int extraCount) {
    const int length = codes.length[static_cast<size_t>(symbol)];
    if (length + extraCount <= 32) {
      Put(codes.code[static_cast<size_t>(symbol)] | extra << length, length + extraCount);
      return;
    }
    if (length <= JbpCodeTree::kPackedCodeBits) {
      Put(codes.code[static_cast<size_t>(symbol)], length);
    } else {
      for (uint8_t bit : codes.tree.Code(symbol)) Put(bit, 1);
    }
    Put(extra, extraCount);
  }
  // Completes a partly filled word with zero bits. True when the block was filled exactly.
  bool Finish() {
    if (pendingCount_ > 0) Store();
    return !overrun_ && out_ == end_;
  }

 private:
  void Store() {
    if (end_ - out_ >= 4) {
      le::Write32(out_, static_cast<uint32_t>(pending_));
      out_ += 4;
    } else {
      overrun_ = true;
    }
    pending_ >>= 32;
    pendingCount_ = pendingCount_ > 32 ? pendingCount_ - 32 : 0;
  }
  BYTE* out_;
  BYTE* end_;
  uint64_t pending_ = 0;
  int pendingCount_ = 0;
  bool overrun_ = false;
};

size_t StreamBytes(uint64_t bits) { return static_cast<size_t>((bits + 31) / 32 * 4); }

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
  const size_t expectedMacroblocks = ((static_cast<size_t>(width) + kMacroblockSide - 1) >> 4) *
                                     ((static_cast<size_t>(height) + kMacroblockSide - 1) >> 4);
  JbpTranscoder coded(expectedMacroblocks);
  if (!jpeg.DecodeCoded(source, &coded) || !HasMacroblockLayout(jpeg) || jpeg.Width() != width ||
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

  // One running DC difference through all blocks of all components.
  std::vector<int32_t>& dcList = coded.DcValues();
  std::vector<int32_t> dcCounts(kJbpWriterDcSymbols, 0);
  for (size_t i = dcList.size(); i-- > 1;) dcList[i] -= dcList[i - 1];
  uint64_t dcExtraBits = 0;
  for (int32_t d : dcList) {
    const int category = JbpCategory(d);
    ++dcCounts[static_cast<size_t>(category)];
    dcExtraBits += static_cast<uint64_t>(category);
  }
  const std::vector<int32_t>& acCounts = coded.AcCounts();
  JbpCodeTree dcTree;
  dcTree.Build(dcCounts);
  JbpCodeTree acTree;
  acTree.Build(acCounts);
  const StreamCodes dcCodes(dcTree, kJbpWriterDcSymbols);
  const StreamCodes acCodes(acTree, kJbpWriterAcSymbols);
  const size_t dcSize = StreamBytes(dcCodes.Bits(dcCounts) + dcExtraBits);
  const size_t acSize = StreamBytes(acCodes.Bits(acCounts) + coded.AcExtraBits());

  std::vector<BYTE> packedAc = JbpPackAcCounts(acCounts);
  std::vector<BYTE> out(kJbpWriterHeaderSize + 4 * kJbpWriterDcSymbols + packedAc.size() + 128 +
                        dcSize + acSize);
  BYTE* p = out.data();
  std::memcpy(p, "JBP1", 4);
  le::Write32(p + 4, static_cast<uint32_t>(kJbpWriterHeaderSize));
  le::Write32(p + 8, kJbpWriterFlags);
  le::Write32(p + 12, static_cast<uint32_t>(jpeg.quality));
  le::Write16(p + 16, static_cast<uint16_t>(jpeg.Width()));
  le::Write16(p + 18, static_cast<uint16_t>(jpeg.Height()));
  le::Write32(p + 20, 24);
  le::Write32(p + 28, static_cast<uint32_t>(dcSize));
  le::Write32(p + 32, static_cast<uint32_t>(acSize));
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

  StreamWriter dcStream(p, p + dcSize);
  for (int32_t d : dcList) {
    int category;
    uint32_t bits;
    JbpValueBits(d, &category, &bits);
    dcStream.PutCode(dcCodes, category, StreamOrder(bits, category), category);
  }
  StreamWriter acStream(p + dcSize, p + dcSize + acSize);
  for (uint32_t symbol : coded.AcSymbols()) {
    acStream.PutCode(acCodes, static_cast<int>(symbol & 0xFF), symbol >> JbpTranscoder::kBitsShift,
                     static_cast<int>((symbol >> JbpTranscoder::kCountShift) & 0xF));
  }
  // The sizes come from the same counts the streams are written from; a difference is a fault.
  if (!dcStream.Finish() || !acStream.Finish()) return none;
  return out;
}
