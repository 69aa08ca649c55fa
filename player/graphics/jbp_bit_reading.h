// The bit reader's inner steps and the DC and AC passes built on them, inlined into both JBP1
// decoders (the picture decoder and the movie-frame decoder read the same codes the same way).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "player/graphics/jbp_decoder.h"

namespace jbp_bits {

inline std::uint32_t LoadU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Tops the buffer up with whole words while there is room for one.
inline void Refill(JbpBitReader* r) {
  while (r->count <= 32 && r->next != r->end) {
    const std::ptrdiff_t left = r->end - r->next;
    std::uint32_t word;
    if (left >= 4) {
      word = LoadU32(r->next);
      r->next += 4;
    } else {
      std::uint8_t tail[4] = {};
      std::memcpy(tail, r->next, static_cast<std::size_t>(left));
      word = LoadU32(tail);
      r->next = r->end;
    }
    r->buffer |= static_cast<std::uint64_t>(word) << r->count;
    r->count += 32;
  }
}

inline std::uint32_t TakeBits(JbpBitReader* r, std::uint32_t n) {
  const std::uint32_t bits = static_cast<std::uint32_t>(r->buffer) & ((1u << n) - 1);
  r->buffer >>= n;
  r->count -= n;
  return bits;
}

constexpr std::array<std::uint8_t, 256> MakeReversedBytes() {
  std::array<std::uint8_t, 256> t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < 8; ++i) v |= ((b >> i) & 1u) << (7 - i);
    t[b] = static_cast<std::uint8_t>(v);
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kReversedBytes = MakeReversedBytes();

// The low n bits (n <= 16) in the opposite order.
inline std::uint32_t ReverseBits(std::uint32_t bits, std::uint32_t n) {
  const std::uint32_t reversed16 =
      (static_cast<std::uint32_t>(kReversedBytes[bits & 0xFF]) << 8) | kReversedBytes[(bits >> 8) & 0xFF];
  return reversed16 >> (16 - n);
}

// Category n bits (already in reading order, most significant first) as the JPEG-style value.
inline std::int32_t SignedValue(std::uint32_t v, std::uint32_t category) {
  const std::uint32_t half = 1u << (category - 1);
  if (v >= half) return static_cast<std::int32_t>(v);
  return static_cast<std::int32_t>(v) - static_cast<std::int32_t>((1u << category) - 1);
}

inline std::uint32_t CategoryOf(std::int32_t symbol, bool acCode) {
  if (!acCode) return static_cast<std::uint32_t>(symbol);
  return symbol == 0 || symbol >= 240 ? 0 : static_cast<std::uint32_t>(symbol & 15);
}

// JbpReadSymbolValue, inlined.
inline std::int32_t ReadSymbolValue(const JbpTree& tree, const JbpLookup& lookup,
                                    const JbpValueLookup& values, bool acCode,
                                    JbpBitReader* reader, std::int32_t* value) {
  if (reader->count < kJbpValueLookupBits) Refill(reader);
  // Near the end of the stream (and for long codes) the bit-by-bit forms keep the overrun rule.
  const std::uint32_t entry =
      reader->count >= kJbpValueLookupBits
          ? values.entry[static_cast<std::uint32_t>(reader->buffer) &
                         ((1u << kJbpValueLookupBits) - 1)]
          : 0;
  const std::uint32_t taken = (entry >> 8) & 31;
  if (taken == 0) {
    const std::int32_t symbol = JbpReadSymbolFast(tree, lookup, reader);
    *value = JbpReadValue(reader, CategoryOf(symbol, acCode));
    return symbol;
  }
  TakeBits(reader, taken);
  const auto symbol = static_cast<std::int32_t>(entry & 0xFF);
  if (entry & kJbpValueIncluded) {
    *value = static_cast<std::int16_t>(entry >> 16);
    return symbol;
  }
  // A value longer than the lookup's reach: JbpReadValue's way, inlined while the stream has
  // the bits (a category is never 0 here).
  const std::uint32_t category = CategoryOf(symbol, acCode);
  if (reader->count < category) Refill(reader);
  *value = reader->count >= category
               ? SignedValue(ReverseBits(TakeBits(reader, category), category), category)
               : JbpReadValue(reader, category);
  return symbol;
}

// The DC pass: one difference for each of `count` blocks, summed through all of them into one
// running 16-bit value, which `dc` receives block by block. False when the stream runs out (past
// its end the reader yields zero bits, so the pass still ends after `count` reads).
inline bool ReadDcValues(const JbpTree& tree, const JbpLookup& lookup, const JbpValueLookup& values,
                         JbpBitReader* reader, std::int16_t* dc, std::size_t count) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t diff = 0;
    ReadSymbolValue(tree, lookup, values, false, reader, &diff);
    sum = static_cast<std::uint16_t>(i == 0 ? diff : sum + diff);
    dc[i] = static_cast<std::int16_t>(sum);
  }
  return !reader->overrun;
}

// One block's AC coefficients into `block` (natural order), read as run/size symbols until the
// end-of-block symbol or the block's last coefficient: the coefficient at zigzag index k (1..63)
// becomes `value(k, read value)`. Symbols 240..255 skip (s & 15) + 15 positions; a run that
// carries the position past the last coefficient ends the block, and the value it carries is
// dropped.
template <typename Value>
inline void ReadBlockAc(const JbpTree& tree, const JbpLookup& lookup, const JbpValueLookup& values,
                        JbpBitReader* reader, std::int16_t* block, Value value) {
  constexpr int kLastAcPosition = 62;  // positions 0..62 hold the 63 AC coefficients
  int k = 0;
  do {
    std::int32_t read = 0;
    const std::int32_t s = ReadSymbolValue(tree, lookup, values, true, reader, &read);
    if (s == 0) break;
    if (s >= 240) {
      k += (s & 15) + 15;
      continue;
    }
    k += s >> 4;
    if (k <= kLastAcPosition) block[kJbpZigzag[k + 1]] = value(k + 1, read);
    ++k;
  } while (k <= kLastAcPosition);
}

}  // namespace jbp_bits
