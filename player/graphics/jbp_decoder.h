// JBP1, the data set's own transform picture coding: 16x16 macroblocks of four luma and two
// chroma 8x8 blocks, quantised coefficients coded as DC differences and run/size AC symbols
// under two Huffman codes that the reader rebuilds from symbol counts stored in the picture.
// Used for the colour part of RBP pictures and for every movie frame.
//
// Every reader here knows the size of its input: counts, offsets, stream sizes and Huffman
// symbols are checked against it, and damaged data makes the decode fail instead of reading or
// writing outside its buffers.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kJbp1HeaderSize = 44;
inline constexpr std::uint32_t kJbpFlagQuantTables = 1u << 27;
inline constexpr std::uint32_t kJbpFlag30 = 1u << 30;
inline constexpr std::uint32_t kJbpFlag31 = 1u << 31;
inline constexpr int kJbpBlocksPerMacroblock = 6;  // Y0 Y1 Y2 Y3 C1 C2
inline constexpr int kJbpDcSymbols = 16;
inline constexpr int kJbpAcSymbols = 256;
inline constexpr int kJbpMaxNodes = 2 * kJbpAcSymbols - 1;
// Largest picture accepted (aligned pixels). Far above anything the data set holds, low enough
// that a forged header cannot make the decoder allocate or loop over gigabytes.
inline constexpr std::uint64_t kJbpMaxAlignedPixels = 4096ull * 4096ull;

// The 44-byte picture header, read field by field.
struct Jbp1Header {
  char magic[4];  // "JBP1"; not checked
  std::uint32_t tableOffset;
  std::uint32_t flags;
  std::uint32_t quality;
  std::uint16_t width;
  std::uint16_t height;
  std::uint32_t bitsPerPixel;
  std::uint32_t reserved24;
  std::uint32_t dcSize;
  std::uint32_t acSize;
  std::uint32_t reserved36;
  std::uint32_t reserved40;
};

// False when fewer than 44 bytes are given.
bool Jbp1ParseHeader(const std::uint8_t* bytes, std::uint32_t size, Jbp1Header* header);

// The two count tables at `*pos` (the header's table offset) that the Huffman codes are rebuilt
// from: the DC symbols' counts, then the AC symbols' counts zero-run coded (a zero byte and a
// count n stand for n+1 zero bytes; a run past the table's end stops there) and padded to four
// bytes, all 32-bit little-endian. Moves `*pos` past them; false when they run past `size`.
bool JbpReadSymbolCounts(const std::uint8_t* bytes, std::uint32_t size, std::uint64_t* pos,
                         std::int32_t dcCounts[kJbpDcSymbols],
                         std::int32_t acCounts[kJbpAcSymbols]);

// A Huffman tree rebuilt from symbol counts: leaves 0..symbols-1, internal nodes above them.
struct JbpTree {
  std::int16_t child0[kJbpMaxNodes];  // indexed by internal node number
  std::int16_t child1[kJbpMaxNodes];
  std::int32_t symbols;
  std::int32_t nodeCount;  // root = nodeCount - 1
};

// Reads a stream of 32-bit little-endian words from the least significant bit up. Reading past
// `end` yields zero bits and sets `overrun`. A partial last word reads as if padded with zeros.
struct JbpBitReader {
  const std::uint8_t* next;
  const std::uint8_t* end;
  std::uint64_t buffer;  // bits not yet taken, the next one at bit 0
  std::uint32_t count;   // number of them
  bool overrun;
};

void JbpBitReaderStart(JbpBitReader* reader, const std::uint8_t* begin, const std::uint8_t* end);
std::uint32_t JbpReadBit(JbpBitReader* reader);
// Category n value: n extra bits, most significant first, the JPEG way signed.
std::int32_t JbpReadValue(JbpBitReader* reader, std::uint32_t category);

// Builds the tree of n symbols (16 or 256) from their counts with the encoder's rule: every
// symbol is a leaf (zero counts too), the two smallest entries below 2099999999 merge, ties go to
// the lower index. Returns the node count (2n-1 for a full tree).
std::int32_t JbpBuildTree(JbpTree* tree, const std::int32_t* counts, std::int32_t n);
// One symbol; a tree whose root is a leaf yields it without reading a bit.
std::int32_t JbpReadSymbol(const JbpTree& tree, JbpBitReader* reader);

// The first eight steps of every code walked in advance: for each 8-bit prefix (first bit in
// bit 0), the node it leads to and the bits that took (fewer when a leaf comes first).
struct JbpLookup {
  std::int16_t node[256];
  std::uint8_t length[256];
};
void JbpBuildLookup(const JbpTree& tree, JbpLookup* lookup);
// The same symbol as JbpReadSymbol, eight bits at a time where the stream has them.
std::int32_t JbpReadSymbolFast(const JbpTree& tree, const JbpLookup& lookup, JbpBitReader* reader);
// Symbol and value together: for each 10-bit prefix (first bit in bit 0), the symbol its code
// leads to and, when the code and the symbol's extra bits both fit the prefix, the value as well.
// An entry is symbol | bits taken << 8 | kJbpValueIncluded | value << 16; bits taken 0 means a
// code longer than the prefix.
inline constexpr int kJbpValueLookupBits = 10;
inline constexpr std::uint32_t kJbpValueIncluded = 0x8000;
struct JbpValueLookup {
  std::uint32_t entry[1u << kJbpValueLookupBits];
};
// `acCode`: symbols carry run and category (category s & 15; 0 and 240..255 carry no value);
// otherwise the symbol is the category.
void JbpBuildValueLookup(const JbpTree& tree, bool acCode, JbpValueLookup* lookup);
// JbpReadSymbol followed by JbpReadValue of the symbol's category, with the same bits taken and
// the same overrun rule; the symbol is returned and the value stored at `value`.
std::int32_t JbpReadSymbolValue(const JbpTree& tree, const JbpLookup& lookup,
                                const JbpValueLookup& values, bool acCode, JbpBitReader* reader,
                                std::int32_t* value);

// Dequantises one 8x8 block (natural order) with `quant` and inverse-transforms it in place into
// samples centred on 0.
void JbpIdct(std::int16_t* block, const std::int16_t* quant);
// The same transform, bit for bit, eight columns (then rows) at a time; the picture decoder uses
// it.
void JbpIdctFast(std::int16_t* block, const std::int16_t* quant);

// Colour conversion of one macroblock's transformed samples (Y0 Y1 Y2 Y3 C1 C2) into RGB565 at
// `out` (stride in pixels), through the clamp tables; the Fast form does the same eight pixels
// at a time and gives the same pixels.
void JbpConvertMacroblock(const std::int16_t blocks[kJbpBlocksPerMacroblock][64],
                          std::uint16_t* out, std::uint32_t stride);
void JbpConvertMacroblockFast(const std::int16_t blocks[kJbpBlocksPerMacroblock][64],
                              std::uint16_t* out, std::uint32_t stride);

// The forms the picture decoder runs its transform and colour conversion in.
enum class JbpTransformPath { kPlain, kSse2, kAvx2 };
// The forms in use: the widest the processor has, or the plain scalar ones when the environment
// variable KESTREL_PLAIN_DECODER is set to a non-empty value other than "0" at the first decode.
JbpTransformPath JbpActiveTransformPath();
// Forces the forms (tests and benchmarks compare them); one the processor lacks falls back to
// the widest it has.
void JbpUseTransformPath(JbpTransformPath path);

// The standard JPEG zigzag order: natural index of zigzag position k.
extern const std::uint8_t kJbpZigzag[64];

class CJbpDecoder {
 public:
  CJbpDecoder();

  // Builds the clamp tables and clears the state; the quantisation tables stay.
  void InitPictureTables();
  // Reads the header at `input` into the state. 0 when there is no input, it is shorter than a
  // header, or the picture is empty or larger than kJbpMaxAlignedPixels.
  std::uint32_t ParseHeader();
  void Reset();
  // Decodes `input` into `output` as RGB565, alignedWidth x alignedHeight, rows top-down.
  // When `output` is null a LocalAlloc block is allocated (the caller frees it); otherwise
  // `outputCapacity` must hold at least alignedWidth*alignedHeight*2 bytes. Returns 1, or 0 for
  // damaged data, missing quantisation tables or a too small output (the output may then be
  // partly written; an allocated block is freed and `output` stays null).
  std::uint32_t DecodePicture();

  // Movie frames (jbp_movie_decoder.cpp). InitMovieTables clears the state as InitPictureTables
  // does; the quantisation tables are then kept in zigzag order. DecodeMovieFrame decodes
  // `input` (set, then ParseHeader, as for a picture) into `output` (a caller-supplied one must
  // hold `outputCapacity` >= the aligned frame) with the faster, approximate
  // transform; 1, or 0 for a frame it cannot decode.
  void InitMovieTables();
  std::uint32_t DecodeMovieFrame();

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerPixel = 24;
  std::uint32_t flag31 = 0;
  std::uint32_t quality = 80;
  std::uint32_t flag30 = 0;
  std::int16_t lumaQuant[64] = {};  // natural order; kept between pictures
  std::int16_t chromaQuant[64] = {};
  std::uint32_t aligned = 1;
  const std::uint8_t* input = nullptr;
  std::uint32_t inputSize = 0;
  std::uint16_t* output = nullptr;
  std::uint32_t outputSize = 0;
  std::uint32_t outputStride = 0;
  std::uint32_t alignedWidth = 0;
  std::uint32_t alignedHeight = 0;
  std::uint32_t firstFrame = 0;
  // Bytes available at a caller-supplied `output`.
  std::uint32_t outputCapacity = 0;
  // 1 once a picture has brought quantisation tables; a picture without tables is refused
  // before that.
  std::uint32_t quantLoaded = 0;
};

// The entropy stage on its own: yields every macroblock's six blocks of quantised coefficients
// (natural order, DC at index 0) exactly as the encoder coded them. DecodePicture runs on it; the
// converter's tests compare it with the JPEG the encoder started from.
class JbpCoefficientReader {
 public:
  explicit JbpCoefficientReader(CJbpDecoder* state);
  ~JbpCoefficientReader();
  JbpCoefficientReader(const JbpCoefficientReader&) = delete;
  JbpCoefficientReader& operator=(const JbpCoefficientReader&) = delete;

  // Checks the tables and streams against the input, takes the quantisation tables into the
  // state and runs the DC pass. False for damaged data or missing quantisation tables.
  // The state's header fields must have been set by ParseHeader.
  bool Start();
  // The next macroblock in raster order; false for damaged data or when all have been read.
  bool ReadMacroblock(std::int16_t blocks[kJbpBlocksPerMacroblock][64]);

  std::uint32_t MacroblockColumns() const { return columns_; }
  std::uint32_t MacroblockRows() const { return rows_; }

 private:
  CJbpDecoder* state_;
  std::uint32_t columns_ = 0;
  std::uint32_t rows_ = 0;
  std::uint32_t nextMacroblock_ = 0;
  std::int16_t* dcValues_ = nullptr;  // 6 per macroblock
  const std::uint8_t* acBegin_ = nullptr;
  struct Code;
  Code* code_ = nullptr;  // the AC tree and its lookup
  JbpBitReader acReader_{};
};

// The picture decoder one macroblock row (16 pixel rows) at a time, so that a large picture can
// be decoded over several frames. The state (its input, header and quantisation tables) must
// outlive it; `output` must be set, holding alignedWidth x alignedHeight pixels, before the first
// row is decoded. Rows come out exactly as DecodePicture gives them.
class JbpPictureRows {
 public:
  explicit JbpPictureRows(CJbpDecoder* state);
  // Checks the picture as JbpCoefficientReader::Start does and sets the state's geometry
  // (alignedWidth, alignedHeight, outputStride). False for damaged data.
  bool Start();
  // The next macroblock row; false for damaged data or when all rows are done.
  bool DecodeRow();
  std::uint32_t RowsDone() const { return row_; }
  std::uint32_t Rows() const { return reader_.MacroblockRows(); }

 private:
  using Idct = void (*)(std::int16_t*, const std::int16_t*);
  using Convert = void (*)(const std::int16_t[kJbpBlocksPerMacroblock][64], std::uint16_t*,
                           std::uint32_t);
  CJbpDecoder* state_;
  JbpCoefficientReader reader_;
  Idct idct_ = nullptr;
  Convert convert_ = nullptr;
  std::uint32_t row_ = 0;
};
