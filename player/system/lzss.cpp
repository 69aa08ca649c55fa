#include "player/system/lzss.h"

#include <bit>
#include <cstring>

// The ring holds exactly the last 2048 bytes written, on top of its zeroed start. So a match at
// ring position p, taken when the write position is w, reads the output from distance
// d = (w - p) mod 2048 back (2048 for d = 0), and reads zero where that reaches before the first
// output byte. Decoding straight from the output gives the same bytes as the ring, with no ring
// to keep and whole copies where a match does not overlap its own output. Nothing is shared
// between calls, so any thread may decode.
namespace {

constexpr std::uint32_t kRingMask = kLzssRingSize - 1;
// One flag byte and its eight tokens at most: 1 + 8 * 2 input bytes.
constexpr std::uint32_t kGroupInput = 17;
// A match is written in three 8-byte words, up to 7 bytes past its end (the next token writes
// over them); eight tokens end at most 7 * 17 + 24 bytes past where the group starts.
constexpr std::uint32_t kGroupOutput = 7 * kLzssLongestMatch + 24;

inline void Copy8(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 8); }

// The token that follows `expected` in a run (see the run chains in DecodeGroups).
inline std::uint32_t NextRunToken(std::uint32_t expected) {
  return ((expected + kLzssLongestMatch) | 0x0F00u) & 0x7FFFu;
}

inline std::uint64_t LoadLittleEndian64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// True when the 16 bytes at `tokens` are the eight run tokens that follow *expected; then
// *expected becomes the last of them. Compared as two words instead of token by token.
inline bool WholeGroupOfRun(const std::uint8_t* tokens, std::uint32_t* expected) {
  std::uint64_t words[2] = {0, 0};
  std::uint32_t e = *expected;
  for (int k = 0; k < 8; ++k) {
    e = NextRunToken(e);
    words[k / 4] |= std::uint64_t{e} << (16 * (k % 4));
  }
  if (LoadLittleEndian64(tokens) != words[0] || LoadLittleEndian64(tokens + 8) != words[1]) {
    return false;
  }
  *expected = e;
  return true;
}

// Whole groups of eight tokens while both buffers have room for the largest group, so that no
// token needs a bounds check and a match is a few word copies. Stops at a group boundary; returns
// how far the output got, *in is where the input got.
std::uint32_t DecodeGroups(std::uint8_t* output, const std::uint8_t** inOut,
                           const std::uint8_t* inEnd, std::uint32_t outputSize) {
  const std::uint8_t* in = *inOut;
  std::uint32_t produced = 0;
  while (outputSize - produced >= kGroupOutput && inEnd - in >= kGroupInput) {
    // The marker bit above the eight flags: the group is done when only it is left.
    for (std::uint32_t flags = *in++ | 0x100u; flags != 1; flags >>= 1) {
      std::uint8_t* out = output + produced;
      if (flags & 1) {
        *out = *in++;
        ++produced;
        continue;
      }
      const std::uint32_t b0 = in[0];
      const std::uint32_t b1 = in[1];
      in += 2;
      std::uint32_t position = b0 | ((b1 & 0xF0) << 4);
      const std::uint32_t length = (b1 & 0x0F) + 2;
      // (w - p) mod 2048, with 0 standing for a whole ring back.
      const std::uint32_t distance =
          ((kLzssStartPosition + produced - position - 1) & kRingMask) + 1;
      if (distance >= 8 && distance <= produced) {
        const std::uint8_t* from = out - distance;
        Copy8(out, from);
        Copy8(out + 8, from + 8);
        Copy8(out + 16, from + 16);
      } else if (distance == 1 && produced != 0) {
        const std::uint64_t run = 0x0101010101010101ull * out[-1];
        std::memcpy(out, &run, 8);
        std::memcpy(out + 8, &run, 8);
        std::memcpy(out + 16, &run, 8);
        produced += length;
        if (length != kLzssLongestMatch) continue;
        // Long runs (the clear and opaque parts of alpha planes) are chains of such tokens, each
        // pointing one byte behind its own start: while the next token is exactly that, it is
        // recognised by its two bytes without being decoded, across flag bytes too. `expected`
        // is that token as a little-endian 16-bit value: position bits 0-7, the length nibble
        // 15, position bits 8-10 above it. Adding 17 to it with the nibble's bits all set
        // carries from the low byte straight into bit 12, as in the position itself.
        std::uint32_t expected =
            (position & 0xFF) | ((position & 0x700) << 4) | 0x0F00u;
        for (;;) {
          if (flags <= 3) {  // that was the group's last token
            if (outputSize - produced < kGroupOutput || inEnd - in < kGroupInput) break;
            if (in[0] == 0 && WholeGroupOfRun(in + 1, &expected)) {
              // Eight more tokens of the run: 136 bytes of it.
              in += kGroupInput;
              out += kLzssLongestMatch;
              for (std::uint32_t i = 0; i < 8 * kLzssLongestMatch; i += 8) {
                std::memcpy(out + i, &run, 8);
              }
              out += 7 * kLzssLongestMatch;
              produced += 8 * kLzssLongestMatch;
              continue;
            }
            flags = (*in++ | 0x100u) << 1;
          }
          if (flags & 2) break;  // a literal
          expected = NextRunToken(expected);
          if ((in[0] | (static_cast<std::uint32_t>(in[1]) << 8)) != expected) break;
          in += 2;
          flags >>= 1;
          out += kLzssLongestMatch;
          std::memcpy(out, &run, 8);
          std::memcpy(out + 8, &run, 8);
          std::memcpy(out + 16, &run, 8);
          produced += kLzssLongestMatch;
        }
        continue;
      } else {
        // Short distances, and the ring's zeroed start before the first output byte.
        for (std::uint32_t i = 0; i < length; ++i) {
          out[i] = distance > produced + i ? 0 : out[static_cast<std::ptrdiff_t>(i) - distance];
        }
      }
      produced += length;
    }
  }
  *inOut = in;
  return produced;
}

}  // namespace

std::uint32_t LzssDecode(std::uint8_t* output, const std::uint8_t* input, std::uint32_t outputSize,
                         std::uint32_t inputSize) {
  const std::uint8_t* in = input;
  const std::uint8_t* const inEnd = input + inputSize;
  std::uint32_t produced = DecodeGroups(output, &in, inEnd, outputSize);
  std::uint32_t flags = 0;

  while (produced < outputSize) {
    flags >>= 1;
    // The marker bit loaded above each flag byte tells when its eight bits are used up.
    if ((flags & 0x100) == 0) {
      if (in == inEnd) break;
      flags = *in++ | 0xFF00u;
    }
    if (flags & 1) {
      if (in == inEnd) break;
      output[produced++] = *in++;
      continue;
    }
    if (inEnd - in < 2) break;  // a match lacking its second byte is dropped
    const std::uint32_t b0 = in[0];
    const std::uint32_t b1 = in[1];
    in += 2;
    const std::uint32_t position = b0 | ((b1 & 0xF0) << 4);
    std::uint32_t length = (b1 & 0x0F) + 2;
    if (length > outputSize - produced) length = outputSize - produced;
    const std::uint32_t writePosition = (kLzssStartPosition + produced) & kRingMask;
    std::uint32_t distance = (writePosition - position) & kRingMask;
    if (distance == 0) distance = kLzssRingSize;

    std::uint8_t* out = output + produced;
    std::uint32_t i = 0;
    // Bytes before the first output byte are the ring's zeroed start.
    if (distance > produced) {
      i = distance - produced < length ? distance - produced : length;
      std::memset(out, 0, i);
    }
    if (distance >= length) {
      std::memcpy(out + i, out + i - distance, length - i);  // no overlap
    } else if (distance == 1) {
      std::memset(out + i, out[static_cast<std::ptrdiff_t>(i) - 1], length - i);  // a run
    } else {
      // The match overlaps what it produces: byte by byte, as the ring does.
      for (; i < length; ++i) out[i] = out[static_cast<std::ptrdiff_t>(i) - distance];
    }
    produced += length;
  }
  return produced;
}
