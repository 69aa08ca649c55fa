/*
 * Checks the JPEG reader by decoding pictures in memory and holding its dequantised coefficients
 * against those libjpeg reads from the same bytes. Test pictures come either from the cjpeg
 * program, run through the shell on a scratch PPM, or from the converter's own CompressJpeg. A
 * shared helper wraps the bytes in a source and runs the decoder, and a second one walks both
 * results block by block. Other tests reuse one decoder over several pictures, or feed it
 * unsupported, damaged and cut input, where the refusal itself is the result.
 */
#include "converter/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "converter/jbp_encoder.h"
#include "tests/converter/jpeg_test_support.h"

namespace {

using jpeg_test::Bgr;
using jpeg_test::Bytes;
using jpeg_test::Coefficients;

// The source exists only during this call, while callers go on reading size and blocks from
// `decoder` afterwards. Those results must therefore not depend on the source still being there.
bool DecodeWithOurReader(const Bytes& jpeg, CJpegDecoder* decoder) {
  CJpegSource source;
  source.OpenMemory(jpeg.data(), jpeg.size());
  return decoder->Decode(source);
}

// Every block our reader keeps equals libjpeg's coefficient times its divisor, in MCU order.
void ExpectSameCoefficients(const Bytes& jpeg) {
  // A failed ASSERT leaves only this function, so a calling loop still goes on to its next
  // picture.
  CJpegDecoder ours;
  ASSERT_TRUE(DecodeWithOurReader(jpeg, &ours));
  Coefficients reference;
  ASSERT_TRUE(jpeg_test::ReadCoefficients(jpeg, &reference));
  ASSERT_EQ(ours.Width(), reference.width);
  ASSERT_EQ(ours.Height(), reference.height);
  ASSERT_EQ(ours.ComponentCount(), static_cast<int>(reference.components.size()));
  size_t block = 0;
  size_t mismatches = 0;
  // `block` counts through our reader's flat order: MCU by MCU, then component, then the
  // component's blocks row by row. With 2x2 luma and 1x1 chroma an MCU has 6 blocks, so MCU 1
  // starts at block 6 with luma columns 2 and 3.
  for (int my = 0; my < ours.McuRows(); ++my) {
    for (int mx = 0; mx < ours.McuColumns(); ++mx) {
      for (int c = 0; c < ours.ComponentCount(); ++c) {
        const Coefficients::Component& comp = reference.components[c];
        for (int v = 0; v < comp.vertical; ++v) {
          for (int h = 0; h < comp.horizontal; ++h, ++block) {
            ASSERT_LT(block, ours.BlockCount());
            // Padding blocks are compared too. With 2x2 luma a picture 17 wide has 2 MCU columns
            // and so luma columns 0 to 3, though 3 columns would cover it.
            const int16_t* expected = comp.Block(mx * comp.horizontal + h, my * comp.vertical + v);
            const int32_t* got = ours.Block(block);
            for (int k = 0; k < 64; ++k) {
              // The count goes up only on a difference, and only the first four are printed. The
              // rest still reach the total checked at the end.
              if (got[k] != expected[k] * comp.quant[k] && ++mismatches < 5) {
                ADD_FAILURE() << "MCU " << mx << "," << my << " component " << c << " block " << h
                              << "," << v << " coefficient " << k << ": " << got[k]
                              << " != " << expected[k] * comp.quant[k];
              }
            }
          }
        }
      }
    }
  }
  // The check inside the loop catches too few blocks; this one catches blocks left over after the
  // last MCU.
  EXPECT_EQ(block, ours.BlockCount());
  EXPECT_EQ(mismatches, 0u);
}

// `options` goes into the command unquoted so that the shell splits it into separate arguments. An
// empty result means cjpeg failed, and callers test for that before decoding.
Bytes RunCjpeg(const Bgr& picture, const std::string& options) {
  jpeg_test::ScratchFolder folder("cjpeg");
  std::string in = folder.File("in.ppm");
  std::string out = folder.File("out.jpg");
  jpeg_test::WritePpm(in, picture);
  std::string command = "cjpeg " + options + " -outfile '" + out + "' '" + in + "'";
  if (std::system(command.c_str()) != 0) return {};
  return jpeg_test::ReadFileBytes(out);
}

TEST(JpegDecoderTest, AgreesWithLibjpegOnCjpegOutput) {
  struct Case {
    int width, height;
    const char* options;
  };
  const Case cases[] = {
      {17, 33, "-quality 75"},
      {77, 51, "-quality 90 -restart 1B"},  // a restart marker after every MCU
      {64, 48, "-quality 85 -restart 1"},   // after every MCU row
      {77, 51, "-quality 80 -optimize"},    // Huffman tables made for this picture
      {45, 31, "-quality 95 -optimize -restart 2B"},
      {33, 17, "-quality 70 -sample 1x1"},  // 8x8 MCUs, one block a component
      {40, 24, "-quality 100 -sample 2x1"},
      {1, 1, "-quality 90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.options);
    Bytes jpeg = RunCjpeg(jpeg_test::MakeScene(c.width, c.height, 5), c.options);
    ASSERT_FALSE(jpeg.empty()) << "cjpeg failed";
    ExpectSameCoefficients(jpeg);
  }
}

// Noise fills blocks with many nonzero coefficients. If luma is sampled 2x2, 40x24 needs 3x2 MCUs
// of 16x16, so the right and bottom edges hold padding.
TEST(JpegDecoderTest, AgreesWithLibjpegOnTheLibraryStandIn) {
  Bgr noise = jpeg_test::MakeNoise(40, 24, 3);
  for (int quality : {70, 100}) {
    Bytes jpeg = CompressJpeg(noise.pixels.data(), noise.width, noise.height,
                              static_cast<size_t>(noise.width) * 3, quality);
    ASSERT_FALSE(jpeg.empty());
    ExpectSameCoefficients(jpeg);
  }
}

// Nothing of one picture (its frame, tables or restart interval) carries over into the next
// picture read with the same reader.
TEST(JpegDecoderTest, OneReaderDecodesPicturesOneAfterAnother) {
  // The order matters: a picture with a restart interval comes before one without, and the refused
  // progressive picture comes before a good one, so state left by a failed decode would show as
  // well.
  const Bytes pictures[] = {
      RunCjpeg(jpeg_test::MakeScene(77, 51, 5), "-quality 90 -restart 1B"),
      RunCjpeg(jpeg_test::MakeScene(33, 17, 6), "-quality 70 -sample 1x1"),
      RunCjpeg(jpeg_test::MakeScene(32, 32, 9), "-progressive"),
      RunCjpeg(jpeg_test::MakeScene(40, 24, 7), "-quality 80 -optimize"),
  };
  const bool decodable[] = {true, true, false, true};
  CJpegDecoder reused;
  for (size_t i = 0; i < std::size(pictures); ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(pictures[i].empty()) << "cjpeg failed";
    CJpegDecoder fresh;
    ASSERT_EQ(DecodeWithOurReader(pictures[i], &fresh), decodable[i]);
    ASSERT_EQ(DecodeWithOurReader(pictures[i], &reused), decodable[i]);
    // A fresh decoder is the yardstick, for the refused picture too: both must be left with the
    // same size, interval and block count.
    EXPECT_EQ(reused.Width(), fresh.Width());
    EXPECT_EQ(reused.RestartInterval(), fresh.RestartInterval());
    // This has to stop the test on a difference, because the loop below uses the fresh decoder's
    // count to index the reused one.
    ASSERT_EQ(reused.BlockCount(), fresh.BlockCount());
    for (size_t b = 0; b < fresh.BlockCount(); ++b) {
      ASSERT_TRUE(std::equal(fresh.Block(b), fresh.Block(b) + 64, reused.Block(b))) << b;
    }
  }
}

TEST(JpegDecoderTest, RefusesPicturesItDoesNotDecode) {
  Bgr scene = jpeg_test::MakeScene(32, 32, 9);
  const char* options[] = {"-progressive", "-grayscale", "-arithmetic"};
  for (const char* o : options) {
    SCOPED_TRACE(o);
    Bytes jpeg = RunCjpeg(scene, o);
    if (jpeg.empty()) continue;  // a cjpeg built without arithmetic coding
    CJpegDecoder decoder;
    EXPECT_FALSE(DecodeWithOurReader(jpeg, &decoder));
    // A refusal must also leave no blocks that a caller could take for a picture.
    EXPECT_EQ(decoder.BlockCount(), 0u);
  }
}

// Finds the first marker segment `marker` and returns the offset of its 0xFF.
size_t FindMarker(const Bytes& jpeg, uint8_t marker) {
  // Writing the bound as i + 1 < size keeps the second byte inside the data and also copes with
  // empty input. Without a match the result is the size, which is no valid offset.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
  }
  return jpeg.size();
}

TEST(JpegDecoderTest, DamagedInputGivesFailureNeverACrash) {
  Bgr scene = jpeg_test::MakeScene(48, 40, 11);
  Bytes good = CompressJpeg(scene.pixels.data(), scene.width, scene.height,
                            static_cast<size_t>(scene.width) * 3, 85);
  ASSERT_FALSE(good.empty());
  size_t sof = FindMarker(good, 0xC0);
  size_t dht = FindMarker(good, 0xC4);
  size_t sos = FindMarker(good, 0xDA);
  ASSERT_LT(sos, good.size());
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  // Offsets count from a segment's 0xFF: the length is at +2 and +3, high byte first. In the frame
  // header the sample precision is at +4, height at +5, width at +7, and the first component's id,
  // sampling and table number start at +10. In the Huffman segment +5 counts the 1-bit codes; 3 of
  // them cannot fit, as one bit has only two values.
  const Case cases[] = {
      {"no start of image", [](Bytes& j) { j[1] = 0x00; }},
      {"cut in the headers", [&](Bytes& j) { j.resize(dht + 10); }},
      {"cut in the scan", [&](Bytes& j) { j.resize(sos + 40); }},
      {"end of image in the scan",
       [&](Bytes& j) {
         // The scan header of three components takes 14 bytes with its marker, so 26 bytes of
         // coded data remain before the early end marker.
         j.resize(sos + 40);
         j.push_back(0xFF);
         j.push_back(0xD9);
       }},
      {"segment longer than the file",
       [&](Bytes& j) {
         j[dht + 2] = 0xFF;
         j[dht + 3] = 0xFF;
       }},
      {"segment length 1",
       [&](Bytes& j) {
         // The length includes its own two bytes, so 1 is below the smallest possible value.
         j[dht + 2] = 0;
         j[dht + 3] = 1;
       }},
      {"12-bit samples", [&](Bytes& j) { j[sof + 4] = 12; }},
      {"quantisation table 3 never defined", [&](Bytes& j) { j[sof + 4 + 6 + 2] = 3; }},
      {"sampling factor 0", [&](Bytes& j) { j[sof + 4 + 6 + 1] = 0x20; }},
      {"frame of 65535x65535 on a few bytes",
       [&](Bytes& j) { j[sof + 5] = j[sof + 6] = j[sof + 7] = j[sof + 8] = 0xFF; }},
      {"Huffman code counts that overflow", [&](Bytes& j) { j[dht + 5] = 3; }},
      {"a byte of the scan replaced by a marker",
       [&](Bytes& j) {
         j[sos + 30] = 0xFF;
         j[sos + 31] = 0xC4;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row damages its own copy, as the offsets hold only for the undamaged picture.
    Bytes damaged = good;
    c.damage(damaged);
    CJpegDecoder decoder;
    EXPECT_FALSE(DecodeWithOurReader(damaged, &decoder));
  }
  // Every prefix of a good picture is refused (and never read past).
  for (size_t cut = 0; cut + 2 < good.size(); cut += 7) {
    Bytes prefix(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
    CJpegDecoder decoder;
    EXPECT_FALSE(DecodeWithOurReader(prefix, &decoder)) << "cut at " << cut;
  }
  // Random damage may or may not leave a readable picture; it must never crash.
  std::mt19937 rng(4);
  for (int round = 0; round < 300; ++round) {
    Bytes damaged = good;
    for (int k = 0; k < 4; ++k) damaged[rng() % damaged.size()] = static_cast<BYTE>(rng());
    CJpegDecoder decoder;
    DecodeWithOurReader(damaged, &decoder);
  }
}

TEST(JpegSourceTest, NeverReadsPastTheBlock) {
  const BYTE data[5] = {1, 2, 3, 4, 5};
  CJpegSource source;
  source.OpenMemory(data, sizeof(data));
  BYTE buffer[8] = {};
  EXPECT_EQ(source.Read(buffer, 3), 3u);
  // Only 2 of the 8 bytes asked for are left: the read is short, not refused, and fills the buffer
  // from its start, so 4 and 5 replace 1 and 2.
  EXPECT_EQ(source.Read(buffer, 8), 2u);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(buffer[1], 5);
  EXPECT_EQ(source.Read(buffer, 8), 0u);
  EXPECT_TRUE(source.AtEnd());
}

}  // namespace
