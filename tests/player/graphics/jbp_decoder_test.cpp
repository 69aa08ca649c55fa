#include "player/graphics/jbp_decoder.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/heap.h"
#include "player/graphics/jbp_transform_avx2.h"
#include "tests/player/graphics/jbp_test_writer.h"

namespace {

using jbp_test::Block;
using jbp_test::Bytes;
using jbp_test::Picture;

std::array<std::uint8_t, 64> Flat(std::uint8_t q) {
  std::array<std::uint8_t, 64> t;
  t.fill(q);
  return t;
}

// Decodes into a block the decoder allocates; returns false when it refuses.
bool Decode(const Bytes& bytes, CJbpDecoder* state, std::vector<std::uint16_t>* pixels) {
  state->InitPictureTables();
  state->input = bytes.data();
  state->inputSize = static_cast<std::uint32_t>(bytes.size());
  if (!state->ParseHeader()) return false;
  state->Reset();
  if (!state->DecodePicture()) {
    EXPECT_EQ(state->output, nullptr) << "a refused picture leaves no block behind";
    return false;
  }
  pixels->assign(state->output, state->output + state->outputSize / 2);
  LocalFree(state->output);
  state->output = nullptr;
  return true;
}

std::uint16_t Grey565(int sample) {
  const int v = std::clamp(sample + 128, 0, 255);
  return static_cast<std::uint16_t>(((v & 0xF8) << 8) | ((v & 0xFC) << 3) | (v >> 3));
}

TEST(JbpTreeTest, FollowsTheMergeRule) {
  // Sixteen symbols with equal counts: a full tree rooted at node 30; ties go to the lower
  // index, so the first merge joins symbols 0 and 1.
  JbpTree tree;
  std::vector<std::int32_t> counts(16, 5);
  EXPECT_EQ(JbpBuildTree(&tree, counts.data(), 16), 31);
  EXPECT_EQ(tree.child0[16], 0);
  EXPECT_EQ(tree.child1[16], 1);
  // All counts zero but one: still 256 leaves and 511 nodes.
  std::vector<std::int32_t> ac(256, 0);
  ac[7] = 1000;
  EXPECT_EQ(JbpBuildTree(&tree, ac.data(), 256), 511);
  // A node never loses a tie against a symbol of the same count: counts {1, 1, 2}: symbols 0
  // and 1 merge into node 3 (count 2), then symbol 2 (count 2, lower index) is the first pick.
  std::vector<std::int32_t> three{1, 1, 2};
  EXPECT_EQ(JbpBuildTree(&tree, three.data(), 3), 5);
  EXPECT_EQ(tree.child0[4], 2);
  EXPECT_EQ(tree.child1[4], 3);
  // Forged counts near the 32-bit limit do not overflow and still give a usable tree.
  std::vector<std::int32_t> huge(16, 2000000000);
  huge[3] = -2000000000;
  EXPECT_GT(JbpBuildTree(&tree, huge.data(), 16), 0);
}

// Codes of a built tree, root first, 1 for a second child.
std::vector<std::string> TreeCodes(const JbpTree& tree) {
  std::vector<std::string> codes(tree.symbols);
  std::vector<std::pair<int, std::string>> stack{{tree.nodeCount - 1, ""}};
  while (!stack.empty()) {
    auto [node, prefix] = stack.back();
    stack.pop_back();
    if (node < tree.symbols) {
      codes[node] = prefix;
      continue;
    }
    stack.push_back({tree.child0[node], prefix + "0"});
    stack.push_back({tree.child1[node], prefix + "1"});
  }
  return codes;
}

// The builder against the rule written out as two searches per merge, on counts full of ties.
TEST(JbpTreeTest, SameTreeAsTheTwoSearchRule) {
  std::mt19937 rng(2106);
  for (int round = 0; round < 300; ++round) {
    const int n = round % 2 ? 256 : 16;
    std::vector<std::int32_t> counts(n);
    const std::uint32_t spread = 1u + (round % 4 == 0 ? 2u : (round % 4 == 1 ? 40u : 100000u));
    for (auto& c : counts) c = static_cast<std::int32_t>(rng() % spread);
    JbpTree tree;
    ASSERT_EQ(JbpBuildTree(&tree, counts.data(), n), 2 * n - 1);
    ASSERT_EQ(TreeCodes(tree), jbp_test::Codes(counts)) << "round " << round;
  }
}

// Forged counts (negative, near and at the bound where a count leaves the search): the nodes
// the builder makes, child by child, are those of the rule written out as two searches.
TEST(JbpTreeTest, ForgedCountsMergeAsTheTwoSearchRule) {
  constexpr long long kBound = 2099999999;
  const auto rule = [](const std::vector<std::int32_t>& counts, std::vector<int>* children) {
    const int n = static_cast<int>(counts.size());
    std::vector<long long> work(counts.begin(), counts.end());
    int next = n;
    while (next < 2 * n - 1) {
      int a = -1, b = -1;
      for (int i = 0; i < next; ++i)
        if (work[i] < kBound && (a < 0 || work[i] < work[a])) a = i;
      for (int i = 0; i < next; ++i)
        if (i != a && work[i] < kBound && (b < 0 || work[i] < work[b])) b = i;
      if (a < 0 || b < 0) break;
      children->push_back(a);
      children->push_back(b);
      work.push_back(work[a] + work[b]);
      work[a] = work[b] = kBound + 1;
      ++next;
    }
    return next;
  };
  const std::int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 1000000000,
                                   2099999998, 2099999999, INT32_MAX};
  std::mt19937 rng(2107);
  for (int round = 0; round < 400; ++round) {
    const int n = round % 2 ? 256 : 16;
    std::vector<std::int32_t> counts(n);
    for (auto& c : counts) {
      c = rng() % 3 == 0 ? extremes[rng() % std::size(extremes)] : static_cast<std::int32_t>(rng());
    }
    std::vector<int> expected;
    const int nodes = rule(counts, &expected);
    JbpTree tree;
    ASSERT_EQ(JbpBuildTree(&tree, counts.data(), n), nodes) << "round " << round;
    for (int node = n; node < nodes; ++node) {
      ASSERT_EQ(tree.child0[node], expected[2 * (node - n)]) << "round " << round;
      ASSERT_EQ(tree.child1[node], expected[2 * (node - n) + 1]) << "round " << round;
    }
  }
}

TEST(JbpTreeTest, SymbolsReadBackFromTheirCodes) {
  std::vector<std::int32_t> counts(256);
  std::mt19937 rng(1);
  for (auto& c : counts) c = static_cast<std::int32_t>(rng() % 50);
  const auto codes = jbp_test::Codes(counts);
  jbp_test::BitWriter writer;
  for (int s = 0; s < 256; ++s) writer.PutCode(codes[s]);
  const Bytes stream = writer.Finish();
  JbpTree tree;
  JbpBuildTree(&tree, counts.data(), 256);
  JbpBitReader reader;
  JbpBitReaderStart(&reader, stream.data(), stream.data() + stream.size());
  for (int s = 0; s < 256; ++s) ASSERT_EQ(JbpReadSymbol(tree, &reader), s);
  EXPECT_FALSE(reader.overrun);
}

TEST(JbpValueTest, JpegStyleSigns) {
  struct Case {
    std::uint32_t category, bits;
    std::int32_t value;
  };
  const Case cases[] = {{1, 0, -1}, {1, 1, 1},       {2, 0, -3},         {2, 3, 3},
                        {2, 1, -2}, {15, 0, -32767}, {15, 0x7FFF, 32767}};
  for (const Case& c : cases) {
    jbp_test::BitWriter w;
    w.PutBits(c.bits, c.category);
    const Bytes b = w.Finish();
    JbpBitReader r;
    JbpBitReaderStart(&r, b.data(), b.data() + b.size());
    EXPECT_EQ(JbpReadValue(&r, c.category), c.value) << c.category << "/" << c.bits;
  }
}

TEST(JbpIdctTest, DcOnlyBlocksAreFlat) {
  for (int dc : {-1024, -37, -1, 0, 1, 5, 100, 1023}) {
    Block b{};
    b[0] = static_cast<std::int16_t>(dc);
    std::int16_t quant[64];
    for (int i = 0; i < 64; ++i) quant[i] = static_cast<std::int16_t>(3 + i);
    JbpIdct(b.data(), quant);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(b[i], (dc * 3) >> 3) << dc;
  }
}

TEST(JbpIdctTest, AgreesWithTheExactTransform) {
  // The fixed-point transform against the double-precision definition, 8 times scaled
  // (samples = IDCT / 8 with the JPEG normalisation times 8, as the final shift by 3 implies).
  std::mt19937 rng(106);
  std::int16_t quant[64];
  for (int i = 0; i < 64; ++i) quant[i] = static_cast<std::int16_t>(1 + i % 7);
  double worst = 0, total = 0;
  for (int round = 0; round < 300; ++round) {
    Block b{};
    for (int i = 0; i < 64; ++i) {
      if (rng() % 3 == 0) b[i] = static_cast<std::int16_t>(static_cast<int>(rng() % 61) - 30);
    }
    Block out = b;
    JbpIdct(out.data(), quant);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        double sum = 0;
        for (int v = 0; v < 8; ++v) {
          for (int u = 0; u < 8; ++u) {
            const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
            const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
            sum += cu * cv * b[v * 8 + u] * quant[v * 8 + u] *
                   std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
          }
        }
        const double error = std::fabs(sum / 4 - out[y * 8 + x]);
        worst = std::max(worst, error);
        total += error;
      }
    }
  }
  // Truncating fixed point: a few levels at worst, well under one on average.
  EXPECT_LT(worst, 5.0);
  EXPECT_LT(total / (300 * 64), 1.0);
}

TEST(JbpIdctTest, FastTransformEqualsThePlainOneBitForBit) {
  std::mt19937 rng(1061);
  for (int round = 0; round < 8000; ++round) {
    Block b{};
    std::int16_t quant[64];
    // Kinds 5 and 6: only the first four rows, or the top left 4x4, hold coefficients (the
    // plain form's shorter transform of columns and rows whose last four values are 0). Kind 7:
    // only the first coefficient, full range (its dequantised value wraps in 16 bits).
    const int kind = round % 8;
    const bool fullRange = kind == 4 || kind == 7;
    for (int i = 0; i < 64; ++i) {
      quant[i] = static_cast<std::int16_t>(fullRange ? 255 : 1 + rng() % 64);
      const bool set = kind == 0 || kind == 7 ? i == 0
                       : kind == 1            ? i % 8 == 0
                       : kind == 5            ? i < 32 && rng() % 2 == 0
                       : kind == 6            ? i < 32 && i % 8 < 4
                                              : rng() % (kind + 1) == 0;
      if (!set) continue;
      // Kinds 4 and 7: full-range values (kind 4's sums wrap in 32 bits).
      b[i] = static_cast<std::int16_t>(fullRange ? static_cast<std::int16_t>(rng())
                                                 : static_cast<int>(rng() % 401) - 200);
    }
    Block plain = b, fast = b, wide = b;
    JbpIdct(plain.data(), quant);
    JbpIdctFast(fast.data(), quant);
    ASSERT_EQ(fast, plain) << "round " << round;
    if (JbpAvx2Supported()) {
      JbpIdctAvx2(wide.data(), quant);
      ASSERT_EQ(wide, plain) << "AVX2, round " << round;
    }
  }
}

TEST(JbpTreeTest, FastSymbolReaderEqualsThePlainOne) {
  std::mt19937 rng(42);
  for (int round = 0; round < 200; ++round) {
    const int n = round % 2 ? 256 : 16;
    std::vector<std::int32_t> counts(n);
    for (auto& c : counts) c = static_cast<std::int32_t>(rng() % (round % 3 == 0 ? 3 : 5000));
    JbpTree tree;
    JbpBuildTree(&tree, counts.data(), n);
    JbpLookup lookup;
    JbpBuildLookup(tree, &lookup);
    // Random streams of odd lengths, read until both readers run past their end.
    Bytes stream(rng() % 23);
    for (auto& b : stream) b = static_cast<std::uint8_t>(rng());
    JbpBitReader plain, fast;
    JbpBitReaderStart(&plain, stream.data(), stream.data() + stream.size());
    JbpBitReaderStart(&fast, stream.data(), stream.data() + stream.size());
    for (int i = 0; i < 300 && !(plain.overrun && fast.overrun); ++i) {
      ASSERT_EQ(JbpReadSymbolFast(tree, lookup, &fast), JbpReadSymbol(tree, &plain)) << round;
      ASSERT_EQ(fast.overrun, plain.overrun) << round;
      const std::uint32_t category = rng() % 16;
      ASSERT_EQ(JbpReadValue(&fast, category), JbpReadValue(&plain, category)) << round;
    }
  }
}

// The combined lookup against a symbol read bit by bit and its value read after it, for both
// kinds of code, over short random streams (so that codes and values run past the end) and long
// ones, with trees of every shape the counts give.
TEST(JbpTreeTest, CombinedSymbolAndValueLookupEqualsTheSeparateReads) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 400; ++round) {
    const bool acCode = round % 2 == 1;
    const int n = acCode ? 256 : 16;
    std::vector<std::int32_t> counts(n);
    const std::uint32_t spread = round % 4 == 0 ? 3 : (round % 4 == 1 ? 100000 : 5000);
    for (auto& c : counts) c = static_cast<std::int32_t>(rng() % spread);
    JbpTree tree;
    JbpBuildTree(&tree, counts.data(), n);
    JbpLookup lookup;
    JbpBuildLookup(tree, &lookup);
    JbpValueLookup values;
    JbpBuildValueLookup(tree, acCode, &values);
    Bytes stream(round % 5 == 0 ? 2000 : rng() % 23);
    for (auto& b : stream) b = static_cast<std::uint8_t>(rng());
    JbpBitReader plain, combined;
    JbpBitReaderStart(&plain, stream.data(), stream.data() + stream.size());
    JbpBitReaderStart(&combined, stream.data(), stream.data() + stream.size());
    for (int i = 0; i < 3000 && !(plain.overrun && combined.overrun); ++i) {
      const std::int32_t symbol = JbpReadSymbol(tree, &plain);
      const std::uint32_t category =
          acCode ? (symbol == 0 || symbol >= 240 ? 0 : symbol & 15) : static_cast<std::uint32_t>(symbol);
      const std::int32_t value = JbpReadValue(&plain, category);
      std::int32_t combinedValue = 12345;
      ASSERT_EQ(JbpReadSymbolValue(tree, lookup, values, acCode, &combined, &combinedValue), symbol)
          << "round " << round << " read " << i;
      ASSERT_EQ(combinedValue, value) << "round " << round << " read " << i;
      ASSERT_EQ(combined.overrun, plain.overrun) << "round " << round << " read " << i;
      // The same number of bits taken (the buffers may hold different amounts read ahead).
      const auto taken = [&stream](const JbpBitReader& r) {
        return (static_cast<std::size_t>(r.next - stream.data()) + 3) / 4 * 32 - r.count;
      };
      ASSERT_EQ(taken(combined), taken(plain)) << "round " << round << " read " << i;
    }
  }
}

TEST(JbpColourTest, FastConversionEqualsThePlainOne) {
  std::mt19937 rng(2106);
  // Luma samples at and past the bounds of the plain form's unclamped way (-512..511).
  const std::int16_t edges[] = {-513, -512, 511, 512, -1000, 1000};
  for (int round = 0; round < 6000; ++round) {
    std::int16_t blocks[6][64];
    // Full-range samples that drive every clamp; samples of a real picture; luma up to the
    // bounds with chroma whose red and blue terms reach about +-256, the other bound, with or
    // without one luma sample at an edge; chroma all within -128..127, whose macroblocks skip
    // the test per chroma sample; chroma up to +-250 (terms far past the bounds); and each
    // chroma block one value throughout (a block of only its first coefficient), up to +-300.
    const int kind = round % 7;
    const int lumaRange = kind == 0 ? 65536 : (kind == 1 ? 600 : 1024);
    const int chromaRanges[] = {65536, 600, 2 * 146, 2 * 146, 256, 500, 600};
    const int chromaRange = chromaRanges[kind];
    for (int b = 0; b < 6; ++b) {
      const int range = b < 4 ? lumaRange : chromaRange;
      for (auto& v : blocks[b]) {
        v = static_cast<std::int16_t>(static_cast<int>(rng() % range) - range / 2);
      }
    }
    if (kind == 3) blocks[rng() % 4][rng() % 64] = edges[rng() % std::size(edges)];
    if (kind == 6) {
      for (int b = 4; b < 6; ++b) std::fill(blocks[b], blocks[b] + 64, blocks[b][0]);
    }
    std::vector<std::uint16_t> plain(24 * 16, 0xAAAA), fast(24 * 16, 0xAAAA),
        wide(24 * 16, 0xAAAA);
    JbpConvertMacroblock(blocks, plain.data() + 3, 24);
    JbpConvertMacroblockFast(blocks, fast.data() + 3, 24);
    ASSERT_EQ(fast, plain) << "round " << round;
    if (JbpAvx2Supported()) {
      JbpConvertMacroblockAvx2(blocks, wide.data() + 3, 24);
      ASSERT_EQ(wide, plain) << "AVX2, round " << round;
    }
  }
}

TEST(JbpDecoderTest, DcOnlyPictureDecodesToFlatSquares) {
  Picture p;
  p.lumaQuant = Flat(2);
  p.chromaQuant = Flat(4);
  const std::int16_t dcs[4] = {-40, 0, 25, 60};
  for (int i = 0; i < 4; ++i) {
    Block b{};
    b[0] = dcs[i];
    p.blocks.push_back(b);
  }
  p.blocks.push_back(Block{});
  p.blocks.push_back(Block{});
  CJbpDecoder state;
  std::vector<std::uint16_t> pixels;
  ASSERT_TRUE(Decode(jbp_test::Write(p), &state, &pixels));
  ASSERT_EQ(pixels.size(), 256u);
  EXPECT_EQ(state.outputStride, 32u);
  EXPECT_EQ(state.bitsPerPixel, 16u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int block = (y / 8) * 2 + x / 8;
      ASSERT_EQ(pixels[y * 16 + x], Grey565((dcs[block] * 2) >> 3)) << x << "," << y;
    }
  }
}

TEST(JbpDecoderTest, ChromaFollowsTheColourEquations) {
  // One macroblock, luma 0, C1 and C2 flat: every pixel from the integer equations.
  Picture p;
  p.lumaQuant = Flat(1);
  p.chromaQuant = Flat(8);
  for (int i = 0; i < 4; ++i) p.blocks.push_back(Block{});
  Block c1{}, c2{};
  c1[0] = 7;    // sample 7
  c2[0] = -12;  // sample -12
  p.blocks.push_back(c1);
  p.blocks.push_back(c2);
  CJbpDecoder state;
  std::vector<std::uint16_t> pixels;
  ASSERT_TRUE(Decode(jbp_test::Write(p), &state, &pixels));
  const int u = 7, v = -12;
  const int red = std::clamp(128 + ((v * 116129) >> 16), 0, 255);
  const int green = std::clamp(128 - ((v * 22553 + u * 46801) >> 16), 0, 255);
  const int blue = std::clamp(128 + ((u * 91881) >> 16), 0, 255);
  const std::uint16_t expected =
      static_cast<std::uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
  for (std::uint16_t px : pixels) ASSERT_EQ(px, expected);
}

// Random coefficients of all kinds (long zero runs, the last coefficient set, big values) come
// back from the entropy stage exactly.
TEST(JbpDecoderTest, EntropyStageReturnsEveryCoefficient) {
  std::mt19937 rng(2106);
  Picture p;
  p.width = 20;  // 2x1 macroblocks
  p.height = 10;
  p.lumaQuant = Flat(1);
  p.chromaQuant = Flat(1);
  for (int i = 0; i < 12; ++i) {
    Block b{};
    b[0] = static_cast<std::int16_t>(static_cast<int>(rng() % 4001) - 2000);
    const int kind = i % 4;
    for (int k = 1; k < 64; ++k) {
      const bool set = kind == 0 ? rng() % 2 == 0 : (kind == 1 ? k == 63 : rng() % 20 == 0);
      if (set) b[kJbpZigzag[k]] = static_cast<std::int16_t>(static_cast<int>(rng() % 2001) - 1000);
    }
    if (kind == 3) b[kJbpZigzag[45]] = 16383;  // after a run of more than 30 zeros
    p.blocks.push_back(b);
  }
  const Bytes bytes = jbp_test::Write(p);
  CJbpDecoder state;
  state.input = bytes.data();
  state.inputSize = static_cast<std::uint32_t>(bytes.size());
  ASSERT_EQ(state.ParseHeader(), 1u);
  JbpCoefficientReader reader(&state);
  ASSERT_TRUE(reader.Start());
  EXPECT_EQ(reader.MacroblockColumns(), 2u);
  EXPECT_EQ(reader.MacroblockRows(), 1u);
  std::int16_t blocks[6][64];
  for (int mb = 0; mb < 2; ++mb) {
    ASSERT_TRUE(reader.ReadMacroblock(blocks));
    for (int b = 0; b < 6; ++b) {
      for (int i = 0; i < 64; ++i) ASSERT_EQ(blocks[b][i], p.blocks[mb * 6 + b][i]) << mb << b;
    }
  }
  EXPECT_FALSE(reader.ReadMacroblock(blocks));

  // The whole picture: 32x16 pixels with a 64-byte stride.
  std::vector<std::uint16_t> pixels;
  ASSERT_TRUE(Decode(bytes, &state, &pixels));
  EXPECT_EQ(pixels.size(), 32u * 16u);
  EXPECT_EQ(state.outputStride, 64u);
  EXPECT_EQ(state.alignedWidth, 32u);
  EXPECT_EQ(state.alignedHeight, 16u);
}

TEST(JbpDecoderTest, QuantisationTablesCarryOverAndAreRequiredOnce) {
  Picture p;
  p.lumaQuant = Flat(6);
  p.chromaQuant = Flat(6);
  for (int i = 0; i < 6; ++i) {
    Block b{};
    b[0] = i < 4 ? 20 : 0;
    p.blocks.push_back(b);
  }
  Picture bare = p;
  bare.withTables = false;
  const Bytes withTables = jbp_test::Write(p), withoutTables = jbp_test::Write(bare);

  CJbpDecoder fresh;
  std::vector<std::uint16_t> pixels;
  EXPECT_FALSE(Decode(withoutTables, &fresh, &pixels)) << "no tables anywhere";

  CJbpDecoder state;
  ASSERT_TRUE(Decode(withTables, &state, &pixels));
  std::vector<std::uint16_t> again;
  ASSERT_TRUE(Decode(withoutTables, &state, &again));
  EXPECT_EQ(again, pixels);
  EXPECT_EQ(again[0], Grey565((20 * 6) >> 3));
}

TEST(JbpDecoderTest, AcCountTableZeroRuns) {
  // The writer codes runs of up to 256 zero bytes; a picture whose AC counts are almost all zero
  // exercises "00 FF" pairs and a run that stops at byte 1024.
  Picture p;
  p.lumaQuant = Flat(1);
  p.chromaQuant = Flat(1);
  for (int i = 0; i < 6; ++i) p.blocks.push_back(Block{});
  const Bytes bytes = jbp_test::Write(p);
  // Only symbol 0 has a count (6): the bytes 06 and then 1023 zeros, coded 00 FF three times
  // and 00 FE.
  const std::size_t acStart = 44 + 64;
  const Bytes expected{6, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFE, 0, 0, 0};
  EXPECT_EQ(Bytes(bytes.begin() + acStart, bytes.begin() + acStart + 12), expected);
  CJbpDecoder state;
  std::vector<std::uint16_t> pixels;
  ASSERT_TRUE(Decode(bytes, &state, &pixels));

  // A pair promising more zeros than the table has left ends the table there.
  Bytes longRun = bytes;
  longRun[acStart + 8] = 0xFF;  // promises 256 zeros where 255 remain
  ASSERT_TRUE(Decode(longRun, &state, &pixels));
}

// Damaged pictures: every truncation and a table of corruptions give a refusal, never a crash
// (the sanitizer builds run this too).
TEST(JbpDecoderTest, DamagedPicturesAreRefused) {
  Picture p;
  p.width = 33;
  p.height = 17;
  p.lumaQuant = Flat(3);
  p.chromaQuant = Flat(5);
  std::mt19937 rng(5);
  for (int i = 0; i < 6 * 3 * 2; ++i) {
    Block b{};
    for (int k = 0; k < 64; k += 1 + static_cast<int>(rng() % 9)) {
      b[k] = static_cast<std::int16_t>(static_cast<int>(rng() % 41) - 20);
    }
    p.blocks.push_back(b);
  }
  const Bytes good = jbp_test::Write(p);
  CJbpDecoder state;
  std::vector<std::uint16_t> pixels;
  ASSERT_TRUE(Decode(good, &state, &pixels));

  // Every cut before the last stream word loses bits the decoder needs.
  for (std::size_t cut = 0; cut + 4 <= good.size(); ++cut) {
    const Bytes shorter(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    CJbpDecoder s;
    EXPECT_FALSE(Decode(shorter, &s, &pixels)) << "cut at " << cut;
  }

  struct Corruption {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
  };
  const Corruption corruptions[] = {
      {"table offset past the end", 4, 0xFFFFFFF0u},
      {"table offset near the end", 4, static_cast<std::uint32_t>(good.size() - 10)},
      {"DC stream past the end", 28, 0x7FFFFFFFu},
      {"DC stream size wrapping", 28, 0xFFFFFFFCu},
      {"width 0", 16, 0x00110000u},
      {"huge size", 16, 0xFFFFFFFFu},
  };
  for (const Corruption& c : corruptions) {
    Bytes bad = good;
    jbp_test::PutU32(&bad, c.offset, c.value);
    CJbpDecoder s;
    EXPECT_FALSE(Decode(bad, &s, &pixels)) << c.what;
  }

  // Random byte damage anywhere: decoded or refused, never outside the buffers.
  for (int round = 0; round < 300; ++round) {
    Bytes bad = good;
    for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
    CJbpDecoder s;
    Decode(bad, &s, &pixels);
  }
}

TEST(JbpDecoderTest, CallerOutputMustBeLargeEnough) {
  Picture p;
  p.width = 20;
  p.height = 10;
  p.lumaQuant = Flat(1);
  p.chromaQuant = Flat(1);
  for (int i = 0; i < 12; ++i) p.blocks.push_back(Block{});
  const Bytes bytes = jbp_test::Write(p);
  std::vector<std::uint16_t> out(32 * 16 + 1, 0xBEEF);
  for (std::uint32_t capacity : {32u * 16u * 2u - 2u, 32u * 16u * 2u}) {
    CJbpDecoder s;
    s.InitPictureTables();
    s.input = bytes.data();
    s.inputSize = static_cast<std::uint32_t>(bytes.size());
    ASSERT_EQ(s.ParseHeader(), 1u);
    s.output = out.data();
    s.outputCapacity = capacity;
    EXPECT_EQ(s.DecodePicture(), capacity >= 32u * 16u * 2u ? 1u : 0u);
  }
  EXPECT_EQ(out.back(), 0xBEEF);
}

// --- Against libjpeg-turbo ---

struct Jpeg {
  Bytes bytes;
  int width = 0, height = 0;
};

std::vector<std::uint8_t> NaturalPicture(int w, int h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* px = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      const double fx = w > 1 ? static_cast<double>(x) / (w - 1) : 0.5;
      const double fy = h > 1 ? static_cast<double>(y) / (h - 1) : 0.5;
      const bool disc = (fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4) < 0.04;
      px[0] = static_cast<std::uint8_t>(disc ? 230 : 40 + 180 * fx);
      px[1] = static_cast<std::uint8_t>(disc ? 40 : 60 + 120 * fy + 20 * std::sin(x * 0.3));
      px[2] =
          static_cast<std::uint8_t>(std::clamp<double>(200 - 150 * fx * fy + rng() % 17, 0, 255));
    }
  }
  return rgb;
}

Jpeg Compress(const std::vector<std::uint8_t>& rgb, int w, int h, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  c.comp_info[0].h_samp_factor = 2;
  c.comp_info[0].v_samp_factor = 2;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<std::size_t>(c.next_scanline) * w * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Jpeg out{Bytes(mem, mem + size), w, h};
  free(mem);
  return out;
}

// The JPEG's coefficients as a JBP1 picture: its Cr block as C1 and its Cb block as C2.
Picture FromJpegCoefficients(const Jpeg& jpeg) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.bytes.data(), static_cast<unsigned long>(jpeg.bytes.size()));
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
  Picture p;
  p.width = static_cast<std::uint16_t>(jpeg.width);
  p.height = static_cast<std::uint16_t>(jpeg.height);
  for (int i = 0; i < 64; ++i) {
    p.lumaQuant[i] = static_cast<std::uint8_t>(d.comp_info[0].quant_table->quantval[i]);
    p.chromaQuant[i] = static_cast<std::uint8_t>(d.comp_info[1].quant_table->quantval[i]);
  }
  const int columns = (jpeg.width + 15) / 16, rows = (jpeg.height + 15) / 16;
  auto take = [&](int component, int bx, int by) {
    JBLOCKARRAY row =
        (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[component],
                                     static_cast<JDIMENSION>(by), 1, FALSE);
    Block b;
    for (int i = 0; i < 64; ++i) b[i] = row[0][bx][i];
    return b;
  };
  for (int my = 0; my < rows; ++my) {
    for (int mx = 0; mx < columns; ++mx) {
      p.blocks.push_back(take(0, 2 * mx, 2 * my));
      p.blocks.push_back(take(0, 2 * mx + 1, 2 * my));
      p.blocks.push_back(take(0, 2 * mx, 2 * my + 1));
      p.blocks.push_back(take(0, 2 * mx + 1, 2 * my + 1));
      p.blocks.push_back(take(2, mx, my));
      p.blocks.push_back(take(1, mx, my));
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return p;
}

std::vector<std::uint8_t> LibjpegDecode(const Jpeg& jpeg) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.bytes.data(), static_cast<unsigned long>(jpeg.bytes.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;  // each chroma sample serves its 2x2 pixels, as in JBP1
  jpeg_start_decompress(&d);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(jpeg.width) * jpeg.height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &rgb[static_cast<std::size_t>(d.output_scanline) * jpeg.width * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return rgb;
}

TEST(JbpDecoderTest, AgreesWithLibjpegOnTheSameCoefficients) {
  struct Case {
    int w, h, quality;
  };
  const Case cases[] = {{1, 1, 90}, {7, 9, 70}, {17, 33, 85}, {48, 32, 100}, {640, 480, 90}};
  for (const Case& c : cases) {
    const Jpeg jpeg = Compress(NaturalPicture(c.w, c.h, 3), c.w, c.h, c.quality);
    const Picture picture = FromJpegCoefficients(jpeg);
    const Bytes jbp = jbp_test::Write(picture);
    CJbpDecoder state;
    std::vector<std::uint16_t> ours;
    ASSERT_TRUE(Decode(jbp, &state, &ours)) << c.w << "x" << c.h;
    // The libjpeg picture has red and blue exchanged against ours (the chroma blocks are in the
    // order JBP1's colour equations give them).
    const std::vector<std::uint8_t> ref = LibjpegDecode(jpeg);
    int worst = 0;
    double total = 0;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const std::uint16_t p = ours[static_cast<std::size_t>(y) * state.alignedWidth + x];
        const std::uint8_t* r = &ref[(static_cast<std::size_t>(y) * c.w + x) * 3];
        const int dr = std::abs(static_cast<int>((p >> 11) << 3) - (r[2] & 0xF8));
        const int dg = std::abs(static_cast<int>(((p >> 5) & 63) << 2) - (r[1] & 0xFC));
        const int db = std::abs(static_cast<int>((p & 31) << 3) - (r[0] & 0xF8));
        worst = std::max({worst, dr, dg, db});
        total += dr + dg + db;
      }
    }
    // In 8-bit units: at most two RGB565 steps anywhere, a fraction of a step on average (both
    // sides truncate to RGB565; libjpeg rounds where this transform truncates).
    EXPECT_LE(worst, 16) << c.w << "x" << c.h << " q" << c.quality;
    EXPECT_LT(total / (3.0 * c.w * c.h), 2.5) << c.w << "x" << c.h << " q" << c.quality;
  }
}

// The whole decoder under each of its transform forms gives the same pixels, picture by picture.
TEST(JbpDecoderTest, EveryTransformPathDecodesThePictureSetAlike) {
  struct Case {
    int w, h, quality;
  };
  const Case cases[] = {{1, 1, 90}, {7, 9, 70}, {17, 33, 85}, {48, 32, 100}, {640, 480, 90},
                        {200, 120, 30}};
  const JbpTransformPath before = JbpActiveTransformPath();
  for (const Case& c : cases) {
    const Jpeg jpeg = Compress(NaturalPicture(c.w, c.h, 3), c.w, c.h, c.quality);
    const Bytes jbp = jbp_test::Write(FromJpegCoefficients(jpeg));
    std::vector<std::uint16_t> plain;
    JbpUseTransformPath(JbpTransformPath::kPlain);
    CJbpDecoder plainState;
    ASSERT_TRUE(Decode(jbp, &plainState, &plain)) << c.w << "x" << c.h;
    for (JbpTransformPath path : {JbpTransformPath::kSse2, JbpTransformPath::kAvx2}) {
      JbpUseTransformPath(path);
      CJbpDecoder state;
      std::vector<std::uint16_t> pixels;
      ASSERT_TRUE(Decode(jbp, &state, &pixels)) << c.w << "x" << c.h;
      ASSERT_EQ(pixels, plain) << c.w << "x" << c.h << " path " << static_cast<int>(path);
    }
  }
  JbpUseTransformPath(before);
}

}  // namespace
