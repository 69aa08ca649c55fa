#include "converter/jpeg_decoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

const uint8_t kJpegZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

constexpr int kMarkerSoi = 0xD8;
constexpr int kMarkerEoi = 0xD9;
constexpr int kMarkerSof0 = 0xC0;  // baseline
constexpr int kMarkerSof1 = 0xC1;  // extended sequential
constexpr int kMarkerSof2 = 0xC2;  // progressive: headers read, blocks not
constexpr int kMarkerDht = 0xC4;
constexpr int kMarkerDqt = 0xDB;
constexpr int kMarkerSos = 0xDA;
constexpr int kMarkerDri = 0xDD;
constexpr int kMarkerRst0 = 0xD0;
constexpr int kMarkerRst7 = 0xD7;
constexpr int kMarkerTem = 0x01;

constexpr int kMaxCodeLength = 16;
// T.81 limits one MCU of an interleaved scan to ten blocks.
constexpr int kMaxBlocksPerMcu = 10;
// A block costs at least two bits (a DC code and an AC code, each at least one bit long), so a
// frame cannot hold more blocks than four per byte of input left; this bounds the coefficient
// store by the input before anything is allocated. The absolute cap keeps the store below
// 512 MiB whatever the input.
constexpr size_t kBlocksPerInputByte = 4;
constexpr size_t kMaxBlocks = size_t{1} << 21;
// A DC prediction outside this range cannot come from 8-bit samples.
constexpr int32_t kMaxDcPrediction = 32767;

bool IsRestartMarker(int marker) { return marker >= kMarkerRst0 && marker <= kMarkerRst7; }

int32_t Extend(int32_t bits, int size) {
  return bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
}

bool ScaledCoefficient(int32_t value, uint16_t divisor, int32_t* out) {
  int64_t product = static_cast<int64_t>(value) * divisor;
  if (product > std::numeric_limits<int32_t>::max() ||
      product < std::numeric_limits<int32_t>::min()) {
    return false;
  }
  *out = static_cast<int32_t>(product);
  return true;
}

}  // namespace

void CJpegSource::OpenMemory(const BYTE* data, size_t size) {
  data_ = data;
  size_ = data == nullptr ? 0 : size;
  position_ = 0;
}

size_t CJpegSource::Read(BYTE* buffer, size_t count) {
  size_t n = std::min(count, size_ - position_);
  if (n > 0) std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  return n;
}

CJpegDecoder::CJpegDecoder() = default;

size_t CJpegDecoder::InputRemaining() const {
  return (chunkFilled_ - chunkPosition_) + (source_ != nullptr ? source_->Remaining() : 0);
}

bool CJpegDecoder::NextByte(BYTE* b) {
  if (chunkPosition_ >= chunkFilled_) {
    chunkFilled_ = source_->Read(chunk_.data(), chunk_.size());
    chunkPosition_ = 0;
    if (chunkFilled_ == 0) return false;
  }
  *b = chunk_[chunkPosition_++];
  return true;
}

bool CJpegDecoder::ReadSegment(std::vector<BYTE>* segment) {
  BYTE high, low;
  if (!NextByte(&high) || !NextByte(&low)) return false;
  size_t length = static_cast<size_t>(high) << 8 | low;
  if (length < 2) return false;
  segment->resize(length - 2);
  for (BYTE& b : *segment) {
    if (!NextByte(&b)) return false;
  }
  return true;
}

bool CJpegDecoder::ParseFrame(const std::vector<BYTE>& s) {
  if (componentCount_ != 0 || s.size() < 6) return false;  // one frame a picture
  precision_ = s[0];
  height_ = s[1] << 8 | s[2];
  width_ = s[3] << 8 | s[4];
  int count = s[5];
  if (count < 1 || count > kMaxComponents || s.size() < 6 + 3 * static_cast<size_t>(count)) {
    return false;
  }
  // A height of 0 would be announced later by a DNL segment; no writer we read does that.
  if (width_ == 0 || height_ == 0) return false;
  maxHorizontal_ = maxVertical_ = 1;
  for (int i = 0; i < count; ++i) {
    JpegFrameComponent& c = components_[i];
    c.id = s[6 + 3 * i];
    c.horizontal = s[7 + 3 * i] >> 4;
    c.vertical = s[7 + 3 * i] & 15;
    c.quantTable = s[8 + 3 * i];
    if (c.horizontal < 1 || c.horizontal > 4 || c.vertical < 1 || c.vertical > 4 ||
        c.quantTable > 3) {
      return false;
    }
    for (int j = 0; j < i; ++j) {
      if (components_[j].id == c.id) return false;
    }
    maxHorizontal_ = std::max(maxHorizontal_, c.horizontal);
    maxVertical_ = std::max(maxVertical_, c.vertical);
  }
  componentCount_ = count;
  return true;
}

bool CJpegDecoder::ParseHuffman(const std::vector<BYTE>& s) {
  size_t pos = 0;
  while (pos < s.size()) {
    if (s.size() - pos < 17) return false;
    int tableClass = s[pos] >> 4;
    int id = s[pos] & 15;
    if (tableClass > 1 || id > 3) return false;
    HuffmanTable& table = tableClass == 0 ? dcTables_[id] : acTables_[id];
    size_t total = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) total += s[pos + l];
    if (total == 0 || total > 256 || s.size() - pos - 17 < total) return false;
    table.symbols.assign(s.begin() + static_cast<ptrdiff_t>(pos + 17),
                         s.begin() + static_cast<ptrdiff_t>(pos + 17 + total));
    int32_t code = 0;
    int32_t index = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) {
      int count = s[pos + l];
      table.minCode[l] = code;
      table.firstIndex[l] = index;
      code += count;
      index += count;
      // More codes of a length than that length can hold: not a prefix code.
      if (code > (1 << l)) return false;
      table.maxCode[l] = count > 0 ? code - 1 : -1;
      code <<= 1;
    }
    table.defined = true;
    BuildFastLookup(&table);
    pos += 17 + total;
  }
  return true;
}

bool CJpegDecoder::ParseQuant(const std::vector<BYTE>& s) {
  size_t pos = 0;
  while (pos < s.size()) {
    int wide = s[pos] >> 4;
    int id = s[pos] & 15;
    if (id > 3) return false;
    size_t entryBytes = wide != 0 ? 2 : 1;
    if (s.size() - pos - 1 < 64 * entryBytes) return false;
    for (int k = 0; k < 64; ++k) {
      const BYTE* e = &s[pos + 1 + k * entryBytes];
      quant_[id][k] = static_cast<uint16_t>(wide != 0 ? (e[0] << 8 | e[1]) : e[0]);
    }
    quantDefined_[id] = true;
    pos += 1 + 64 * entryBytes;
  }
  return true;
}

bool CJpegDecoder::ParseScan(const std::vector<BYTE>& s) {
  if (s.empty()) return false;
  int count = s[0];
  if (count < 1 || count > kMaxComponents || s.size() < 4 + 2 * static_cast<size_t>(count)) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    int id = s[1 + 2 * i];
    int frameIndex = -1;
    for (int j = 0; j < componentCount_; ++j) {
      if (components_[j].id == id) frameIndex = j;
    }
    if (frameIndex < 0) return false;
    for (int j = 0; j < i; ++j) {
      if (scanComponents_[j] == frameIndex) return false;
    }
    int dc = s[2 + 2 * i] >> 4;
    int ac = s[2 + 2 * i] & 15;
    if (dc > 3 || ac > 3) return false;
    components_[frameIndex].dcTable = dc;
    components_[frameIndex].acTable = ac;
    scanComponents_[i] = frameIndex;
  }
  scanComponentCount_ = count;
  spectralStart_ = s[1 + 2 * count];
  spectralEnd_ = s[2 + 2 * count];
  approximation_ = s[3 + 2 * count];
  scanSeen_ = true;
  return true;
}

bool CJpegDecoder::ReadHeaders() {
  // Find the start of the image.
  BYTE b = 0;
  BYTE previous = 0;
  for (;;) {
    if (!NextByte(&b)) return false;
    if (previous == 0xFF && b == kMarkerSoi) break;
    previous = b;
  }
  std::vector<BYTE> segment;
  for (;;) {
    // Markers start with 0xFF; fill bytes 0xFF may precede the marker byte.
    if (!NextByte(&b)) return false;
    if (b != 0xFF) continue;
    do {
      if (!NextByte(&b)) return false;
    } while (b == 0xFF);
    int marker = b;
    if (marker == 0) continue;
    if (marker == kMarkerSoi || marker == kMarkerEoi) return false;
    if (marker == kMarkerTem || IsRestartMarker(marker)) continue;  // no length
    if (!ReadSegment(&segment)) return false;
    bool ok = true;
    switch (marker) {
      case kMarkerSof0:
      case kMarkerSof1:
      case kMarkerSof2:
        frameMarker_ = marker;
        ok = ParseFrame(segment);
        break;
      case kMarkerDht:
        ok = ParseHuffman(segment);
        break;
      case kMarkerDqt:
        ok = ParseQuant(segment);
        break;
      case kMarkerDri:
        ok = segment.size() == 2;
        if (ok) restartInterval_ = segment[0] << 8 | segment[1];
        break;
      case kMarkerSos:
        return componentCount_ != 0 && ParseScan(segment);
      default:
        // APPn, COM, DNL and every other segment: skipped by its length.
        break;
    }
    if (!ok) return false;
  }
}

bool CJpegDecoder::Decode(CJpegSource& source) {
  // Each picture starts from nothing: no frame, tables or restart interval of an earlier one.
  const int keptQuality = quality;
  std::vector<int32_t> store = std::move(coefficients_);
  *this = CJpegDecoder();
  quality = keptQuality;
  coefficients_ = std::move(store);  // its capacity serves the next picture
  source_ = &source;
  coefficients_.clear();
  if (!ReadHeaders()) return false;
  if (frameMarker_ != kMarkerSof0 && frameMarker_ != kMarkerSof1) return false;
  if (precision_ != 8 || componentCount_ != 3) return false;
  // One interleaved scan of every component over the whole spectrum.
  if (scanComponentCount_ != componentCount_ || spectralStart_ != 0 || spectralEnd_ != 63 ||
      approximation_ != 0) {
    return false;
  }
  blocksPerMcu_ = 0;
  for (int i = 0; i < componentCount_; ++i) {
    const JpegFrameComponent& c = components_[i];
    if (!quantDefined_[c.quantTable] || !dcTables_[c.dcTable].defined ||
        !acTables_[c.acTable].defined) {
      return false;
    }
    // Factors that do not divide the largest one have no whole-block layout in an MCU.
    if (maxHorizontal_ % c.horizontal != 0 || maxVertical_ % c.vertical != 0) return false;
    blocksPerMcu_ += c.horizontal * c.vertical;
  }
  if (blocksPerMcu_ > kMaxBlocksPerMcu) return false;
  mcuColumns_ = (width_ + 8 * maxHorizontal_ - 1) / (8 * maxHorizontal_);
  mcuRows_ = (height_ + 8 * maxVertical_ - 1) / (8 * maxVertical_);
  size_t blocks = static_cast<size_t>(mcuColumns_) * static_cast<size_t>(mcuRows_) *
                  static_cast<size_t>(blocksPerMcu_);
  if (blocks > kMaxBlocks || blocks > InputRemaining() * kBlocksPerInputByte) return false;
  coefficients_.assign(blocks * kBlockSize, 0);
  return DecodeScan();
}

void CJpegDecoder::BuildFastLookup(HuffmanTable* table) {
  table->fast.fill(0);
  // Shorter codes first: the first length at which the bits match is the one the stream means.
  for (int l = 1; l <= kFastBits; ++l) {
    if (table->maxCode[l] < 0) continue;
    for (int32_t code = table->minCode[l]; code <= table->maxCode[l]; ++code) {
      const size_t index = static_cast<size_t>(table->firstIndex[l] + code - table->minCode[l]);
      const int span = 1 << (kFastBits - l);
      for (int k = 0; k < span; ++k) {
        uint16_t& entry = table->fast[static_cast<size_t>(code) * span + k];
        if (entry != 0) continue;
        // A code past the symbol list is damage; the bit-by-bit walk refuses it.
        if (index < table->symbols.size()) {
          entry = static_cast<uint16_t>(l << 8 | table->symbols[index]);
        }
      }
    }
  }
}

void CJpegDecoder::Fill() {
  while (bitCount_ <= 56 && pendingMarker_ == 0) {
    BYTE b;
    if (!NextByte(&b)) return;
    if (b == 0xFF) {
      BYTE next;
      do {
        if (!NextByte(&next)) return;
      } while (next == 0xFF);
      if (next != 0) {
        pendingMarker_ = next;  // held back for the restart handling
        return;
      }
    }
    bits_ |= static_cast<uint64_t>(b) << (56 - bitCount_);
    bitCount_ += 8;
  }
}

void CJpegDecoder::DropBits() {
  bits_ = 0;
  bitCount_ = 0;
}

bool CJpegDecoder::ReadBits(int count, int32_t* value) {
  if (count == 0) {
    *value = 0;
    return true;
  }
  if (bitCount_ < count) {
    Fill();
    if (bitCount_ < count) return false;
  }
  *value = static_cast<int32_t>(bits_ >> (64 - count));
  bits_ <<= count;
  bitCount_ -= count;
  return true;
}

bool CJpegDecoder::DecodeHuffman(const HuffmanTable& table, int* symbol) {
  if (bitCount_ < kMaxCodeLength) Fill();
  const uint16_t entry = table.fast[bits_ >> (64 - kFastBits)];
  const int length = entry >> 8;
  if (length != 0 && length <= bitCount_) {
    *symbol = entry & 0xFF;
    bits_ <<= length;
    bitCount_ -= length;
    return true;
  }
  // Longer codes, and the last bits before a marker or the end: one length after another.
  for (int l = 1; l <= kMaxCodeLength; ++l) {
    if (l > bitCount_) return false;
    const int32_t code = static_cast<int32_t>(bits_ >> (64 - l));
    if (table.maxCode[l] >= 0 && code <= table.maxCode[l] && code >= table.minCode[l]) {
      size_t index = static_cast<size_t>(table.firstIndex[l] + code - table.minCode[l]);
      if (index >= table.symbols.size()) return false;
      *symbol = table.symbols[index];
      bits_ <<= l;
      bitCount_ -= l;
      return true;
    }
  }
  return false;  // a code that no symbol has: the data are damaged
}

bool CJpegDecoder::DecodeBlock(int component, int32_t* block) {
  const JpegFrameComponent& c = components_[component];
  const std::array<uint16_t, 64>& q = quant_[c.quantTable];
  int size;
  if (!DecodeHuffman(dcTables_[c.dcTable], &size)) return false;
  if (size > 15) return false;
  int32_t diff = 0;
  if (size > 0) {
    if (!ReadBits(size, &diff)) return false;
    diff = Extend(diff, size);
  }
  int32_t prediction = dcPredictor_[component] + diff;
  if (prediction > kMaxDcPrediction || prediction < -kMaxDcPrediction) return false;
  dcPredictor_[component] = prediction;
  if (!ScaledCoefficient(prediction, q[0], &block[0])) return false;
  for (int k = 1; k < 64;) {
    int symbol;
    if (!DecodeHuffman(acTables_[c.acTable], &symbol)) return false;
    int run = symbol >> 4;
    size = symbol & 15;
    if (size == 0) {
      if (symbol == 0) break;       // end of block
      if (run != 15) return false;  // end-of-band runs belong to progressive scans
      k += 16;                      // sixteen zeros
      if (k > 63) return false;     // a run of zeros must be followed by a coefficient
      continue;
    }
    k += run;
    if (k > 63) return false;
    int32_t bits;
    if (!ReadBits(size, &bits)) return false;
    if (!ScaledCoefficient(Extend(bits, size), q[k], &block[kJpegZigzag[k]])) return false;
    ++k;
  }
  return true;
}

bool CJpegDecoder::ReadRestartMarker() {
  // The buffer holds no marker (Fill stops at one), so the bytes dropped with it are scan data.
  DropBits();
  int marker = pendingMarker_;
  pendingMarker_ = 0;
  if (marker == 0) {
    BYTE b;
    BYTE previous = 0;
    for (;;) {
      if (!NextByte(&b)) return false;
      if (previous == 0xFF && b != 0 && b != 0xFF) break;
      previous = b;
    }
    marker = b;
  }
  if (!IsRestartMarker(marker)) return false;
  dcPredictor_.fill(0);
  return true;
}

bool CJpegDecoder::DecodeScan() {
  dcPredictor_.fill(0);
  DropBits();
  pendingMarker_ = 0;
  size_t mcuCount = static_cast<size_t>(mcuColumns_) * static_cast<size_t>(mcuRows_);
  int32_t* out = coefficients_.data();
  for (size_t mcu = 0; mcu < mcuCount; ++mcu) {
    if (restartInterval_ > 0 && mcu > 0 && mcu % static_cast<size_t>(restartInterval_) == 0 &&
        !ReadRestartMarker()) {
      return false;
    }
    for (int i = 0; i < scanComponentCount_; ++i) {
      int component = scanComponents_[i];
      int count = components_[component].horizontal * components_[component].vertical;
      for (int b = 0; b < count; ++b) {
        if (!DecodeBlock(component, out)) return false;
        out += kBlockSize;
        ++blockCount_;
      }
    }
  }
  return true;
}
