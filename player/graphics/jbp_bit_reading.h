// The bit reader's inner steps, inlined into the coefficient loops of both JBP1 decoders (the
// picture decoder and the movie-frame decoder read the same codes the same way).
#pragma once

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
  *value = (entry & kJbpValueIncluded)
               ? static_cast<std::int16_t>(entry >> 16)
               : JbpReadValue(reader, CategoryOf(symbol, acCode));
  return symbol;
}

}  // namespace jbp_bits
