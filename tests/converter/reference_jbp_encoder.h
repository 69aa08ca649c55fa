// The JBP1 encoder in its plain form, step by step: the JPEG read back into dequantised blocks,
// every coefficient divided by its table entry, each block turned into tokens, the tokens walked
// once for the counts and once for the codes, the Huffman trees merged by scanning for the two
// smallest counts, and the streams written bit by bit. The converter's encoder takes the JBP1
// symbols straight from the JPEG's codes; the data set must stay what this form gives, byte for
// byte, so the tests compare the two.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "converter/bmp_image.h"
#include "converter/jbp_encoder.h"
#include "converter/jpeg_decoder.h"

namespace reference_jbp {

// Codes root first, from the merge rule with JbpFindTwoSmallest.
inline std::vector<std::vector<uint8_t>> BuildCodes(const std::vector<int32_t>& symbolCounts) {
  const int n = static_cast<int>(symbolCounts.size());
  // Merging n leaves two at a time makes at most n - 1 inner nodes, so 2n - 1 slots hold the whole
  // tree: symbols first, then inner nodes in the order they are made.
  std::vector<int64_t> counts(static_cast<size_t>(2 * n - 1), 0);
  std::copy(symbolCounts.begin(), symbolCounts.end(), counts.begin());
  std::vector<int> parent(counts.size(), 0);
  int nodeCount = n;
  for (;;) {
    int first, second;
    JbpFindTwoSmallest(counts, nodeCount, &first, &second);
    // A negative index means that no pair is left to merge, so the node made last is the root.
    if (first < 0 || second < 0) break;
    // The sign of the link carries the branch: positive for a 0 bit, negative for a 1 bit. Inner
    // nodes are numbered from n upwards, so a link is never zero and the sign cannot be lost. With
    // counts {6, 2, 3}, symbols 1 and 2 merge into node 3 (count 5), then node 3 and symbol 0 into
    // node 4, giving the codes 1, 00 and 01.
    parent[static_cast<size_t>(first)] = nodeCount;
    parent[static_cast<size_t>(second)] = -nodeCount;
    counts[static_cast<size_t>(nodeCount)] =
        counts[static_cast<size_t>(first)] + counts[static_cast<size_t>(second)];
    // The huge count takes both merged nodes out of the running for later scans.
    counts[static_cast<size_t>(first)] = counts[static_cast<size_t>(second)] = 2100000000;
    ++nodeCount;
  }
  std::vector<std::vector<uint8_t>> codes(static_cast<size_t>(n));
  for (int symbol = 0; symbol < n; ++symbol) {
    for (int node = symbol; node != nodeCount - 1;) {
      const int link = parent[static_cast<size_t>(node)];
      codes[static_cast<size_t>(symbol)].push_back(link < 0 ? 1 : 0);
      node = link < 0 ? -link : link;
    }
    // The walk goes from leaf to root and collects the bits last one first, so they are turned
    // round to be written root first.
    std::reverse(codes[static_cast<size_t>(symbol)].begin(),
                 codes[static_cast<size_t>(symbol)].end());
  }
  return codes;
}

inline std::vector<BYTE> EncodeJbp1(const BYTE* pixels, int32_t width, int32_t height,
                                    size_t stride, int quality) {
  // Colour conversion, subsampling, transform and quantisation are all left to the JPEG
  // compressor. What follows only repacks its coefficients, and a failure in compressing or
  // decoding gives an empty result.
  const std::vector<BYTE> jpegBytes = CompressJpeg(pixels, width, height, stride, quality);
  if (jpegBytes.empty()) return {};
  CJpegSource source;
  source.OpenMemory(jpegBytes.data(), jpegBytes.size());
  CJpegDecoder jpeg;
  // Six blocks per unit means four of luma and two of chroma; the block order and the split into
  // sixes below rely on it.
  if (!jpeg.Decode(source) || jpeg.BlocksPerMcu() != 6) return {};
  BYTE lumaQ[64], chromaQ[64];
  const auto& luma = jpeg.QuantTable(jpeg.Component(0).quantTable);
  const auto& chroma = jpeg.QuantTable(jpeg.Component(1).quantTable);
  for (int l = 0; l < 64; ++l) {
    // JPEG lists its tables in zigzag order. They are put into the coefficients' own order here,
    // so that block[i] and q[i] belong together below.
    lumaQ[kJpegZigzag[l]] = static_cast<BYTE>(luma[static_cast<size_t>(l)]);
    chromaQ[kJpegZigzag[l]] = static_cast<BYTE>(chroma[static_cast<size_t>(l)]);
  }
  const size_t macroblocks = jpeg.BlockCount() / 6;
  // The last two blocks trade places: JBP block 4 is JPEG block 5 and the other way round.
  static constexpr int kJpegBlockOfJbpBlock[6] = {0, 1, 2, 3, 5, 4};
  std::vector<int32_t> dcList;
  JbpTokenList tokens;
  for (size_t m = 0; m < macroblocks; ++m) {
    for (int b = 0; b < 6; ++b) {
      const int32_t* block = jpeg.Block(m * 6 + static_cast<size_t>(kJpegBlockOfJbpBlock[b]));
      const BYTE* q = b < 4 ? lumaQ : chromaQ;
      int32_t quantised[64];
      // The decoder has multiplied each level by its table entry, so this division leaves no
      // remainder: level -3 with entry 16 arrives as -48 and becomes -3 again.
      for (int i = 0; i < 64; ++i) quantised[i] = block[i] / q[i];
      dcList.push_back(quantised[0]);
      JbpTokenizeBlock(quantised, &tokens);
    }
  }
  // Turns DC values into differences in place. It runs from the end so that dcList[i - 1] is still
  // the plain value: 10, 12, 9 becomes 10, 2, -3. One chain runs through all six blocks of a unit
  // and on into the next, luma and chroma alike.
  for (size_t i = dcList.size(); i-- > 1;) dcList[i] -= dcList[i - 1];
  std::vector<int32_t> dcCounts(16, 0);
  for (int32_t d : dcList) ++dcCounts[static_cast<size_t>(JbpCategory(d))];
  std::vector<int32_t> acCounts(256, 0);
  {
    // The codes depend on the final counts, so the tokens are walked once here and again, with a
    // new reader, when the codes are written.
    JbpAcSymbolReader reader(tokens);
    JbpAcSymbolInfo info;
    while (reader.Next(&info)) ++acCounts[static_cast<size_t>(info.symbol)];
  }
  JbpBitWriter dcStream;
  const auto dcCodes = BuildCodes(dcCounts);
  for (int32_t d : dcList) {
    int category;
    uint32_t bits;
    JbpValueBits(d, &category, &bits);
    for (uint8_t bit : dcCodes[static_cast<size_t>(category)]) dcStream.PutBit(bit);
    // The code names only the category; this many further bits pick the value within it. Category
    // 0 needs none.
    if (category > 0) dcStream.PutBits(bits, category);
  }
  // Completes the last byte, so it must come before the stream's bytes and size are taken.
  dcStream.Flush();
  JbpBitWriter acStream;
  const auto acCodes = BuildCodes(acCounts);
  {
    JbpAcSymbolReader reader(tokens);
    JbpAcSymbolInfo info;
    while (reader.Next(&info)) {
      for (uint8_t bit : acCodes[static_cast<size_t>(info.symbol)]) acStream.PutBit(bit);
      if (info.extraBitCount > 0) acStream.PutBits(info.extraBits, info.extraBitCount);
    }
  }
  acStream.Flush();

  const std::vector<BYTE> packedAc = JbpPackAcCounts(acCounts);
  const std::vector<BYTE>& dc = dcStream.Bytes();
  const std::vector<BYTE>& ac = acStream.Bytes();
  // In order: the 44-byte header, 16 DC counts of four bytes, the packed AC counts, two 64-byte
  // quantiser tables, the DC stream and the AC stream. The zero fill supplies the header bytes
  // that are not written below.
  std::vector<BYTE> out(44 + 64 + packedAc.size() + 128 + dc.size() + ac.size(), 0);
  BYTE* p = out.data();
  std::memcpy(p, "JBP1", 4);
  le::Write32(p + 4, 44);
  le::Write32(p + 8, 0x08000001);
  le::Write32(p + 12, static_cast<uint32_t>(quality));
  le::Write16(p + 16, static_cast<uint16_t>(jpeg.Width()));
  le::Write16(p + 18, static_cast<uint16_t>(jpeg.Height()));
  le::Write32(p + 20, 24);
  le::Write32(p + 28, static_cast<uint32_t>(dc.size()));
  le::Write32(p + 32, static_cast<uint32_t>(ac.size()));
  p += 44;
  for (int32_t c : dcCounts) {
    le::Write32(p, static_cast<uint32_t>(c));
    p += 4;
  }
  std::memcpy(p, packedAc.data(), packedAc.size());
  p += packedAc.size();
  std::memcpy(p, lumaQ, 64);
  std::memcpy(p + 64, chromaQ, 64);
  p += 128;
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!dc.empty()) std::memcpy(p, dc.data(), dc.size());
  p += dc.size();
  if (!ac.empty()) std::memcpy(p, ac.data(), ac.size());
  return out;
}

}  // namespace reference_jbp
