// The converter's own baseline JPEG reader. It does not make pixels: it decodes the entropy
// layer of a baseline (sequential, Huffman, 8-bit) JPEG with one interleaved scan and keeps every
// block's coefficients, dequantised and in natural order, together with the quantisation tables.
// The JBP1 encoder re-codes those coefficients.
//
// It reads outside data and trusts none of it: every segment length, table id, sampling factor
// and Huffman code is checked, the coefficient store is sized from the frame header only after
// that size has been checked against the input, and a damaged stream makes Decode fail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/kernel/wintypes.h"

// The zigzag order of ITU-T T.81: entry k is the natural index (row * 8 + column) of the k-th
// coefficient along the zigzag. JBP1 uses the same order.
extern const uint8_t kJpegZigzag[64];

// Input of the reader: a block in memory. A read copies the next bytes and never passes the end.
class CJpegSource {
 public:
  void OpenMemory(const BYTE* data, size_t size);
  // Copies up to `count` bytes; returns how many were copied (0 at the end).
  size_t Read(BYTE* buffer, size_t count);
  bool AtEnd() const { return position_ >= size_; }
  size_t Remaining() const { return size_ - position_; }

 private:
  const BYTE* data_ = nullptr;
  size_t position_ = 0;
  size_t size_ = 0;
};

struct JpegFrameComponent {
  int id = 0;
  int horizontal = 0;  // sampling factors 1..4
  int vertical = 0;
  int quantTable = 0;  // 0..3
  int dcTable = 0;     // from the scan header
  int acTable = 0;
};

class CJpegDecoder {
 public:
  static constexpr int kMaxComponents = 4;
  static constexpr int kBlockSize = 64;
  // The input is taken from the source in pieces of this size.
  static constexpr size_t kInputChunk = 2048;

  CJpegDecoder();

  // Reads the headers and the first scan's blocks. True when the picture is a baseline JPEG of 3
  // components with 8-bit samples whose blocks were all decoded. A picture of another kind
  // (progressive, 12-bit, grey) still has its headers read and gives false. Every call starts
  // afresh, so one decoder may read one picture after another.
  bool Decode(CJpegSource& source);

  // The quality the caller encoded with; carried into the JBP1 header.
  int quality = 0;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int ComponentCount() const { return componentCount_; }
  const JpegFrameComponent& Component(int i) const { return components_[i]; }
  int RestartInterval() const { return restartInterval_; }

  // Blocks in decoding order: for each MCU, each component in frame order, its vertical x
  // horizontal blocks row by row. 64 coefficients each, dequantised, natural order.
  size_t BlockCount() const { return blockCount_; }
  const int32_t* Block(size_t i) const { return &coefficients_[i * kBlockSize]; }

  // Quantisation table `id` (0..3) in stored (zigzag) order; false when the JPEG defined none.
  bool HasQuantTable(int id) const { return quantDefined_[id & 3]; }
  const std::array<uint16_t, 64>& QuantTable(int id) const { return quant_[id & 3]; }

  // MCU geometry of the decoded frame.
  int McuColumns() const { return mcuColumns_; }
  int McuRows() const { return mcuRows_; }
  int BlocksPerMcu() const { return blocksPerMcu_; }

 private:
  struct HuffmanTable {
    bool defined = false;
    // Canonical code: for each length 1..16 the smallest code, the largest code (-1 when none)
    // and the index of its first symbol in `symbols`.
    std::array<int32_t, 17> minCode{};
    std::array<int32_t, 17> maxCode{};
    std::array<int32_t, 17> firstIndex{};
    std::vector<uint8_t> symbols;
    // The symbol of every code of up to kFastBits bits, looked up by the next kFastBits bits of
    // the stream: (length << 8) | symbol, 0 where the code is longer (or names no symbol).
    std::array<uint16_t, 1 << 9> fast{};
  };
  static constexpr int kFastBits = 9;
  void BuildFastLookup(HuffmanTable* table);

  bool ReadHeaders();
  bool ReadSegment(std::vector<BYTE>* segment);
  bool ParseFrame(const std::vector<BYTE>& s);
  bool ParseHuffman(const std::vector<BYTE>& s);
  bool ParseQuant(const std::vector<BYTE>& s);
  bool ParseScan(const std::vector<BYTE>& s);
  bool DecodeScan();
  bool DecodeBlock(int component, int32_t* block);
  bool ReadRestartMarker();

  // Byte input.
  bool NextByte(BYTE* b);
  size_t InputRemaining() const;
  // Entropy-coded bits: false when a marker or the end of the input stands where bits should be.
  // Fill takes whole bytes (stuffed 0xFF 0x00 pairs as 0xFF) into the bit buffer up to the next
  // marker, which it holds back in pendingMarker_.
  void Fill();
  void DropBits();
  bool ReadBits(int count, int32_t* value);
  bool DecodeHuffman(const HuffmanTable& table, int* symbol);

  CJpegSource* source_ = nullptr;
  std::array<BYTE, kInputChunk> chunk_{};
  size_t chunkPosition_ = 0;
  size_t chunkFilled_ = 0;

  // Bit reader.
  uint64_t bits_ = 0;  // the next bit in bit 63
  int bitCount_ = 0;
  int pendingMarker_ = 0;  // a marker met inside the entropy data, held back

  int frameMarker_ = 0;
  int precision_ = 0;
  int width_ = 0;
  int height_ = 0;
  int componentCount_ = 0;
  std::array<JpegFrameComponent, kMaxComponents> components_{};
  std::array<HuffmanTable, 4> dcTables_{};
  std::array<HuffmanTable, 4> acTables_{};
  std::array<std::array<uint16_t, 64>, 4> quant_{};
  std::array<bool, 4> quantDefined_{};
  int scanComponentCount_ = 0;
  std::array<int, kMaxComponents> scanComponents_{};  // frame indexes, in scan order
  int spectralStart_ = 0;
  int spectralEnd_ = 0;
  int approximation_ = 0;
  bool scanSeen_ = false;
  int restartInterval_ = 0;
  std::array<int32_t, kMaxComponents> dcPredictor_{};

  int maxHorizontal_ = 1;
  int maxVertical_ = 1;
  int mcuColumns_ = 0;
  int mcuRows_ = 0;
  int blocksPerMcu_ = 0;
  std::vector<int32_t> coefficients_;
  size_t blockCount_ = 0;
};
