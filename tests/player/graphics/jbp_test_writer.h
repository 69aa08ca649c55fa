// A JBP1 writer for tests: codes given quantised coefficients exactly as the format defines,
// with its own tree builder, so that the decoder can be checked on hand-made pictures.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "player/graphics/jbp_decoder.h"

namespace jbp_test {

using Block = std::array<std::int16_t, 64>;  // natural order, DC at 0
using Bytes = std::vector<std::uint8_t>;

// Turns quantised coefficient blocks into the bytes of a complete JBP1 picture. Write works in two
// passes, because the codes depend on how often each symbol occurs. The first pass takes DC
// differences and AC tokens from the blocks and counts them, and Codes turns each set of counts
// into bit strings. The second pass sends the stored values through two BitWriters. The output is
// the header, the DC counts, the zero-packed AC counts, optional quantiser tables, then the DC and
// AC streams.
struct Picture {
  std::uint16_t width = 16;
  std::uint16_t height = 16;
  std::vector<Block> blocks;  // 6 per macroblock in raster order: Y0 Y1 Y2 Y3 C1 C2
  bool withTables = true;
  std::array<std::uint8_t, 64> lumaQuant{};
  std::array<std::uint8_t, 64> chromaQuant{};
  // Also the size of the zero-filled header area, so it must be at least 36: Write stores fields
  // up to byte 35 without checking.
  std::uint32_t tableOffset = 44;
};

// Returns the bit length of the magnitude: 0 gives 0, 5 gives 3. The cap at 15 keeps the result
// inside the 16 DC counts and a token's low nibble.
inline std::uint32_t Category(std::int32_t v) {
  std::uint32_t m = static_cast<std::uint32_t>(v < 0 ? -v : v);
  if (m >= 16384) return 15;
  std::uint32_t n = 0;
  while (m) {
    ++n;
    m >>= 1;
  }
  return n;
}
// Negative values are lowered by one before masking, which leaves their top bit clear. With n = 3,
// 5 gives 101 and -5 gives 010.
inline std::uint32_t ExtraBits(std::int32_t v, std::uint32_t n) {
  const std::uint32_t mask = (1u << n) - 1;
  return static_cast<std::uint32_t>(v < 0 ? v - 1 : v) & mask;
}

struct Token {
  std::uint32_t symbol;
  std::uint32_t bitCount;
  std::uint32_t bits;
};

inline void TokenizeBlock(const Block& b, std::vector<Token>* out) {
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const std::int32_t v = b[kJbpZigzag[k]];
    if (v == 0) {
      ++run;
      continue;
    }
    // A value's symbol has room for a run of 0 to 14 only, so longer runs are spent first. 40
    // zeros become 0xFF (30 zeros) and a value symbol with run 10; 20 zeros become 0xF5 and a
    // value symbol with run 0.
    while (run > 30) {
      out->push_back({0xFF, 0, 0});
      run -= 30;
    }
    if (run >= 15) {
      out->push_back({0xF0u | static_cast<std::uint32_t>(run - 15), 0, 0});
      run = 0;
    }
    const std::uint32_t n = Category(v);
    out->push_back({(static_cast<std::uint32_t>(run) << 4) | n, n, ExtraBits(v, n)});
    run = 0;
  }
  // Symbol 0 ends the block early. It cannot clash with a value, whose category is at least 1, and
  // it is left out when the last coefficient is nonzero.
  if (run > 0) out->push_back({0, 0, 0});
}

// Codes of a tree built with the format's rule: two smallest counts below the bound merge, the
// lower index winning ties; first pick is the bit-0 child.
inline std::vector<std::string> Codes(const std::vector<std::int32_t>& counts) {
  const int n = static_cast<int>(counts.size());
  std::vector<long long> work(counts.begin(), counts.end());
  std::vector<int> c0(2 * n), c1(2 * n);
  int next = n;
  for (;;) {
    int a = -1, b = -1;
    // Zero counts take part too, so unused symbols also get codes and lengthen others. Counts {0,
    // 0, 3} give 00, 01 and 1.
    for (int i = 0; i < next; ++i)
      if (work[i] < 2099999999 && (a < 0 || work[i] < work[a])) a = i;
    for (int i = 0; i < next; ++i)
      if (i != a && work[i] < 2099999999 && (b < 0 || work[i] < work[b])) b = i;
    if (a < 0 || b < 0) break;
    c0[next] = a;
    c1[next] = b;
    work.push_back(work[a] + work[b]);
    // Lifts both merged nodes above the bound so that they are not picked again.
    work[a] = work[b] = 2100000000;
    ++next;
  }
  std::vector<std::string> codes(n);
  std::vector<std::pair<int, std::string>> stack{{next - 1, ""}};
  while (!stack.empty()) {
    auto [node, prefix] = stack.back();
    stack.pop_back();
    if (node < n) {
      codes[node] = prefix;
      continue;
    }
    stack.push_back({c0[node], prefix + "0"});
    stack.push_back({c1[node], prefix + "1"});
  }
  return codes;
}

// Fills each 32-bit word from its lowest bit and stores it low byte first, while PutBits sends a
// value's highest bit first. Finish pads with zero bits to a whole word.
class BitWriter {
 public:
  void Put(std::uint32_t bit) {
    word_ |= (bit & 1u) << count_;
    if (++count_ == 32) Flush();
  }
  void PutBits(std::uint32_t value, std::uint32_t n) {
    for (std::uint32_t i = n; i-- > 0;) Put(value >> i);
  }
  void PutCode(const std::string& code) {
    for (char c : code) Put(c == '1');
  }
  Bytes Finish() {
    if (count_) Flush();
    return bytes_;
  }

 private:
  void Flush() {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(word_ >> (8 * i)));
    word_ = 0;
    count_ = 0;
  }
  Bytes bytes_;
  std::uint32_t word_ = 0;
  std::uint32_t count_ = 0;
};

inline void PutU32(Bytes* b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline Bytes Write(const Picture& p) {
  // DC differences through all blocks, and the AC tokens.
  std::vector<std::int32_t> dcCounts(16, 0), acCounts(256, 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> dcValues;  // category, bits
  std::int32_t previous = 0;
  std::vector<std::vector<Token>> tokens(p.blocks.size());
  for (std::size_t i = 0; i < p.blocks.size(); ++i) {
    // One predictor runs through all blocks, luma and chroma alike, without a reset.
    const std::int32_t diff = p.blocks[i][0] - previous;
    previous = p.blocks[i][0];
    const std::uint32_t n = Category(diff);
    dcValues.push_back({n, ExtraBits(diff, n)});
    ++dcCounts[n];
    TokenizeBlock(p.blocks[i], &tokens[i]);
    for (const Token& t : tokens[i]) ++acCounts[t.symbol];
  }
  const auto dcCodes = Codes(dcCounts);
  const auto acCodes = Codes(acCounts);
  BitWriter dc, ac;
  for (auto [n, bits] : dcValues) {
    dc.PutCode(dcCodes[n]);
    dc.PutBits(bits, n);
  }
  for (const auto& block : tokens) {
    for (const Token& t : block) {
      ac.PutCode(acCodes[t.symbol]);
      ac.PutBits(t.bits, t.bitCount);
    }
  }
  const Bytes dcStream = dc.Finish(), acStream = ac.Finish();

  Bytes out(p.tableOffset, 0);
  std::memcpy(out.data(), "JBP1", 4);
  PutU32(&out, 4, p.tableOffset);
  PutU32(&out, 8, p.withTables ? 0x08000001u : 0x00000001u);
  PutU32(&out, 12, 90);
  out[16] = static_cast<std::uint8_t>(p.width);
  out[17] = static_cast<std::uint8_t>(p.width >> 8);
  out[18] = static_cast<std::uint8_t>(p.height);
  out[19] = static_cast<std::uint8_t>(p.height >> 8);
  PutU32(&out, 20, 24);
  PutU32(&out, 28, static_cast<std::uint32_t>(dcStream.size()));
  PutU32(&out, 32, static_cast<std::uint32_t>(acStream.size()));
  for (std::int32_t c : dcCounts) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(c >> (8 * i)));
  }
  Bytes acRaw;
  for (std::int32_t c : acCounts) {
    for (int i = 0; i < 4; ++i) acRaw.push_back(static_cast<std::uint8_t>(c >> (8 * i)));
  }
  const std::size_t acStart = out.size();
  for (std::size_t i = 0; i < acRaw.size();) {
    if (acRaw[i] != 0) {
      out.push_back(acRaw[i++]);
      continue;
    }
    // A zero byte is followed by its run length less one, so five zeros become 00 04. The limit of
    // 256 keeps that length in one byte, and runs may cross from one count into the next.
    std::size_t run = 0;
    while (i + run < acRaw.size() && acRaw[i + run] == 0 && run < 256) ++run;
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(run - 1));
    i += run;
  }
  while ((out.size() - acStart) % 4) out.push_back(0);
  if (p.withTables) {
    out.insert(out.end(), p.lumaQuant.begin(), p.lumaQuant.end());
    out.insert(out.end(), p.chromaQuant.begin(), p.chromaQuant.end());
  }
  out.insert(out.end(), dcStream.begin(), dcStream.end());
  out.insert(out.end(), acStream.begin(), acStream.end());
  return out;
}

}  // namespace jbp_test
