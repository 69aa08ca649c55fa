#include "player/graphics/jbp_movie_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "converter/jbp_encoder.h"
#include "platform/kernel/heap.h"
#include "player/graphics/jbp_transform_avx2.h"
#include "tests/player/graphics/jbp_test_writer.h"
#include "tools/sample_movie.h"

namespace {

using jbp_test::Block;
using jbp_test::Bytes;
using jbp_test::Picture;

std::array<std::uint8_t, 64> Flat(std::uint8_t q) {
  std::array<std::uint8_t, 64> t;
  t.fill(q);
  return t;
}

std::uint16_t Grey565(int sample) {
  const int v = std::clamp(sample + 128, 0, 255);
  return static_cast<std::uint16_t>(((v & 0xF8) << 8) | ((v & 0xFC) << 3) | (v >> 3));
}

// Decodes one movie frame with `state` into a buffer of its aligned size (filled with a marker
// first). The state keeps its tables between calls, as the movie player's does.
std::uint32_t DecodeFrame(const Bytes& bytes, CJbpDecoder* state, std::vector<std::uint16_t>* out,
                          std::size_t pixels) {
  out->assign(pixels, 0xABCD);
  state->input = bytes.data();
  state->inputSize = static_cast<std::uint32_t>(bytes.size());
  state->output = out->data();
  state->outputCapacity = static_cast<std::uint32_t>(pixels * 2);
  if (state->ParseHeader() == 0) return 0;
  return state->DecodeMovieFrame();
}

std::vector<std::uint16_t> DecodeAsPicture(const Bytes& bytes) {
  CJbpDecoder state;
  state.InitPictureTables();
  state.input = bytes.data();
  state.inputSize = static_cast<std::uint32_t>(bytes.size());
  EXPECT_EQ(state.ParseHeader(), 1u);
  EXPECT_EQ(state.DecodePicture(), 1u);
  std::vector<std::uint16_t> pixels(state.output, state.output + state.outputSize / 2);
  LocalFree(state.output);
  return pixels;
}

// A DC-only block of value d under divisor q has the sample (d*q) >> 3 everywhere, in the movie
// decoder as in the picture decoder.
TEST(JbpMovieDecoderTest, DcOnlyBlocksAreFlatInBothDecoders) {
  Picture p;
  p.lumaQuant = Flat(3);
  p.chromaQuant = Flat(5);
  const std::int16_t dcs[4] = {-41, 0, 27, 60};
  for (std::int16_t dc : dcs) {
    Block b{};
    b[0] = dc;
    p.blocks.push_back(b);
  }
  p.blocks.push_back(Block{});
  p.blocks.push_back(Block{});
  const Bytes bytes = jbp_test::Write(p);
  CJbpDecoder state;
  state.InitMovieTables();
  std::vector<std::uint16_t> movie;
  ASSERT_EQ(DecodeFrame(bytes, &state, &movie, 256), 1u);
  EXPECT_EQ(state.outputStride, 32u);
  EXPECT_EQ(state.bitsPerPixel, 16u);
  EXPECT_EQ(movie, DecodeAsPicture(bytes));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int block = (y / 8) * 2 + x / 8;
      ASSERT_EQ(movie[y * 16 + x], Grey565((dcs[block] * 3) >> 3)) << x << "," << y;
    }
  }
}

// Divisors are stored in natural order and kept in zigzag order; a frame without tables decodes
// with the previous frame's, and a first frame without tables cannot be decoded.
TEST(JbpMovieDecoderTest, QuantisationTablesCarryOverInZigzagOrder) {
  Picture p;
  for (int i = 0; i < 64; ++i) p.lumaQuant[i] = static_cast<std::uint8_t>(1 + i);
  p.chromaQuant = Flat(2);
  Block y0{};
  y0[0] = 4;
  y0[1] = 3;  // natural 1: zigzag position 1
  y0[8] = -2; // natural 8: zigzag position 2
  y0[63] = 1; // the last coefficient
  p.blocks = {y0, Block{}, Block{}, Block{}, Block{}, Block{}};
  const Bytes withTables = jbp_test::Write(p);
  CJbpDecoder state;
  state.InitMovieTables();
  std::vector<std::uint16_t> first, second, fresh;
  ASSERT_EQ(DecodeFrame(withTables, &state, &first, 256), 1u);
  for (int k = 0; k < 64; ++k) {
    ASSERT_EQ(state.lumaQuant[k], 1 + kJbpZigzag[k]) << k;
    ASSERT_EQ(state.chromaQuant[k], 2) << k;
  }
  Picture q = p;
  q.withTables = false;
  const Bytes withoutTables = jbp_test::Write(q);
  ASSERT_EQ(DecodeFrame(withoutTables, &state, &second, 256), 1u);
  EXPECT_EQ(second, first);

  CJbpDecoder newState;
  newState.InitMovieTables();
  EXPECT_EQ(DecodeFrame(withoutTables, &newState, &fresh, 256), 0u);
  EXPECT_EQ(JbpMovieLastFailure(), JbpMovieFailure::kNoQuantTables);
  EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](std::uint16_t v) { return v == 0xABCD; }));
}

// The transform with shifts against the picture decoder's on random blocks: the approximation
// stays within a few levels of every sample.
TEST(JbpMovieDecoderTest, ShiftTransformStaysCloseToThePictureTransform) {
  std::mt19937 rng(2107);
  std::uniform_int_distribution<int> small(-60, 60), position(1, 63);
  int worst = 0;
  for (int round = 0; round < 2000; ++round) {
    alignas(16) std::int16_t movie[64] = {}, picture[64] = {};
    std::int16_t ones[64];
    std::fill(std::begin(ones), std::end(ones), 1);
    movie[0] = picture[0] = static_cast<std::int16_t>(small(rng) * 8);
    for (int i = 0, n = round % 12; i < n; ++i) {
      const int at = position(rng);
      movie[at] = picture[at] = static_cast<std::int16_t>(small(rng) * (1 + round % 4));
    }
    JbpMovieIdct(movie);
    JbpIdct(picture, ones);
    for (int i = 0; i < 64; ++i) worst = std::max(worst, std::abs(movie[i] - picture[i]));
  }
  // Measured worst: 25 levels for coefficients up to 480. The coarsest factor is za's, 1.8125
  // for 1.9616 (8% of x3 + x7); the shift sums also drop each term's fraction. A transform
  // with a wrong sign or a missing term is off by hundreds.
  EXPECT_LE(worst, 28);
}

// Frames written by the tool at the movie sizes and qualities 70-100 decode with the same layout
// as the picture decoder gives, and samples that differ only slightly.
TEST(JbpMovieDecoderTest, ToolFramesAgreeWithThePictureDecoder) {
  struct Case {
    int width, height, quality;
  };
  const Case cases[] = {{320, 240, 70}, {320, 240, 85}, {320, 240, 100},
                        {480, 640, 70}, {480, 640, 90}, {480, 640, 100}};
  for (const Case& c : cases) {
    const kestrel_tools::MoviePicture picture = kestrel_tools::SampleMoviePicture(c.width, c.height, 7);
    const std::vector<BYTE> coded = EncodeJbp1(picture.bgr.data(), c.width, c.height,
                                               static_cast<std::size_t>(c.width) * 3, c.quality);
    ASSERT_FALSE(coded.empty());
    const Bytes bytes(coded.begin(), coded.end());
    const std::vector<std::uint16_t> still = DecodeAsPicture(bytes);
    CJbpDecoder state;
    state.InitMovieTables();
    std::vector<std::uint16_t> movie;
    ASSERT_EQ(DecodeFrame(bytes, &state, &movie, still.size()), 1u);
    ASSERT_EQ(state.alignedWidth * state.alignedHeight, still.size());
    EXPECT_EQ(state.outputStride, static_cast<std::uint32_t>(c.width) * 2);
    // Per-field differences in 8-bit steps (a field's lowest bit is 8 or 4 levels).
    double sum = 0;
    int worst = 0;
    for (std::size_t i = 0; i < still.size(); ++i) {
      const int fields[3][2] = {{(still[i] >> 11) << 3, (movie[i] >> 11) << 3},
                                {((still[i] >> 5) & 63) << 2, ((movie[i] >> 5) & 63) << 2},
                                {(still[i] & 31) << 3, (movie[i] & 31) << 3}};
      for (const auto& f : fields) {
        const int d = std::abs(f[0] - f[1]);
        sum += d;
        worst = std::max(worst, d);
      }
    }
    const double mean = sum / (3.0 * still.size());
    // Measured on these frames: mean 0.6 to 1.3 levels (highest at quality 100, whose large
    // high-frequency coefficients meet the approximated factors most), worst 8 to 24 levels at a
    // few samples next to the counter bar's sharp edges. A misplaced coefficient or divisor
    // gives means of tens of levels.
    EXPECT_LT(mean, 1.5) << c.width << "x" << c.height << " q" << c.quality;
    EXPECT_LE(worst, 32) << c.width << "x" << c.height << " q" << c.quality;
  }
}

TEST(JbpMovieDecoderTest, FrameSizeLimits) {
  struct Case {
    std::uint16_t width, height;
    std::uint32_t result;
  };
  // 1200 macroblocks decode; one row or column more does not, and leaves the output alone.
  const Case cases[] = {{480, 640, 1}, {640, 480, 1}, {496, 640, 0}, {480, 656, 0}, {20, 10, 1}};
  for (const Case& c : cases) {
    Picture p;
    p.width = c.width;
    p.height = c.height;
    p.lumaQuant = Flat(1);
    p.chromaQuant = Flat(1);
    const std::size_t macroblocks = ((c.width + 15) / 16) * ((c.height + 15) / 16);
    p.blocks.assign(macroblocks * 6, Block{});
    const std::size_t pixels = macroblocks * 256;
    CJbpDecoder state;
    state.InitMovieTables();
    std::vector<std::uint16_t> out;
    EXPECT_EQ(DecodeFrame(jbp_test::Write(p), &state, &out, pixels), c.result) << c.width;
    if (c.result == 1) {
      EXPECT_EQ(state.outputStride, ((c.width + 15u) & ~15u) * 2);
      EXPECT_EQ(out[0], Grey565(0));
    } else {
      EXPECT_EQ(JbpMovieLastFailure(), JbpMovieFailure::kTooManyMacroblocks);
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint16_t v) { return v == 0xABCD; }));
    }
  }
}

// Damaged frames give 0 (the player then skips them), never a read or write outside the buffers.
TEST(JbpMovieDecoderTest, DamagedFramesAreNotDecoded) {
  const kestrel_tools::MoviePicture picture = kestrel_tools::SampleMoviePicture(64, 48, 3);
  const std::vector<BYTE> coded = EncodeJbp1(picture.bgr.data(), 64, 48, 64 * 3, 80);
  const Bytes good(coded.begin(), coded.end());
  auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + n); };
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t capacity;
    JbpMovieFailure why;
  };
  Bytes farTables = good;
  farTables[4] = 0xF0;  // table offset far past the end
  Bytes hugeDc = good;
  hugeDc[31] = 0x7F;  // DC stream size past the end
  Bytes emptyFrame = good;
  emptyFrame[16] = emptyFrame[17] = 0;
  const Case cases[] = {
      {"shorter than a header", cut(40), 64 * 48, JbpMovieFailure::kNoInput},
      {"cut in the tables", cut(200), 64 * 48, JbpMovieFailure::kDamagedTables},
      {"cut in the streams", cut(good.size() - 64), 64 * 48, JbpMovieFailure::kDamagedStream},
      {"table offset outside", farTables, 64 * 48, JbpMovieFailure::kDamagedTables},
      {"DC size outside", hugeDc, 64 * 48, JbpMovieFailure::kDamagedTables},
      {"width 0", emptyFrame, 64 * 48, JbpMovieFailure::kEmpty},
      {"output too small", good, 64 * 47, JbpMovieFailure::kOutputTooSmall},
  };
  for (const Case& c : cases) {
    CJbpDecoder state;
    state.InitMovieTables();
    std::vector<std::uint16_t> out(c.capacity, 0);
    state.input = c.bytes.data();
    state.inputSize = static_cast<std::uint32_t>(c.bytes.size());
    state.output = out.data();
    state.outputCapacity = static_cast<std::uint32_t>(c.capacity * 2);
    EXPECT_EQ(state.DecodeMovieFrame(), 0u) << c.name;
    EXPECT_EQ(JbpMovieLastFailure(), c.why) << c.name;
  }
  CJbpDecoder state;
  state.InitMovieTables();
  std::vector<std::uint16_t> out;
  EXPECT_EQ(DecodeFrame(good, &state, &out, 64 * 48), 1u);
}

// Without an output the decoder allocates one of the aligned size, which the caller frees.
// The wide transform is the shift transform itself: every lane does the plain form's sums, so
// the two agree bit for bit on any block, full-range coefficients included.
TEST(JbpMovieDecoderTest, WideTransformEqualsThePlainOneBitForBit) {
  if (!JbpAvx2Supported()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 rng(2108);
  for (int round = 0; round < 5000; ++round) {
    Block b{};
    const int kind = round % 5;
    for (int i = 0; i < 64; ++i) {
      const bool set = kind == 0 ? i == 0 : (kind == 1 ? i % 8 == 0 : rng() % (kind + 1) == 0);
      if (!set) continue;
      // Kind 4: full-range values, whose first pass leaves 16 bits.
      b[i] = static_cast<std::int16_t>(kind == 4 ? static_cast<std::int16_t>(rng())
                                                 : static_cast<int>(rng() % 2001) - 1000);
    }
    Block plain = b, wide = b;
    JbpMovieIdct(plain.data());
    JbpMovieIdctAvx2(wide.data());
    ASSERT_EQ(wide, plain) << "round " << round;
  }
}

// A frame decodes to the same pixels whichever forms run it, again when the tables carry over
// from the frame before.
TEST(JbpMovieDecoderTest, EveryTransformPathDecodesFramesAlike) {
  struct Case {
    int width, height, quality;
  };
  const Case cases[] = {{320, 240, 85}, {480, 640, 100}, {20, 10, 30}};
  const JbpTransformPath before = JbpActiveTransformPath();
  for (const Case& c : cases) {
    const kestrel_tools::MoviePicture picture =
        kestrel_tools::SampleMoviePicture(c.width, c.height, 3);
    const std::vector<BYTE> coded = EncodeJbp1(picture.bgr.data(), c.width, c.height,
                                               static_cast<std::size_t>(c.width) * 3, c.quality);
    ASSERT_FALSE(coded.empty());
    const Bytes bytes(coded.begin(), coded.end());
    const std::size_t pixels = static_cast<std::size_t>((c.width + 15) & ~15) * ((c.height + 15) & ~15);
    std::vector<std::uint16_t> plain;
    JbpUseTransformPath(JbpTransformPath::kPlain);
    CJbpDecoder plainState;
    plainState.InitMovieTables();
    ASSERT_EQ(DecodeFrame(bytes, &plainState, &plain, pixels), 1u);
    for (JbpTransformPath path : {JbpTransformPath::kSse2, JbpTransformPath::kAvx2}) {
      JbpUseTransformPath(path);
      CJbpDecoder state;
      state.InitMovieTables();
      std::vector<std::uint16_t> frame;
      for (int repeat = 0; repeat < 2; ++repeat) {
        ASSERT_EQ(DecodeFrame(bytes, &state, &frame, pixels), 1u);
        ASSERT_EQ(frame, plain) << c.width << "x" << c.height << " path "
                                << static_cast<int>(path);
      }
    }
  }
  JbpUseTransformPath(before);
}

TEST(JbpMovieDecoderTest, AllocatesAnOutputWhenNoneIsGiven) {
  const kestrel_tools::MoviePicture picture = kestrel_tools::SampleMoviePicture(20, 10, 1);
  const std::vector<BYTE> coded = EncodeJbp1(picture.bgr.data(), 20, 10, 20 * 3, 90);
  CJbpDecoder state;
  state.InitMovieTables();
  state.input = coded.data();
  state.inputSize = static_cast<std::uint32_t>(coded.size());
  ASSERT_EQ(state.ParseHeader(), 1u);
  ASSERT_EQ(state.DecodeMovieFrame(), 1u);
  ASSERT_NE(state.output, nullptr);
  EXPECT_EQ(state.outputSize, 32u * 16u * 2u);
  EXPECT_EQ(state.outputStride, 64u);
  LocalFree(state.output);
}

}  // namespace
