// A small LZSS packer for tests: greedy longest match by brute force over the ring, with the
// same ring start as the decoder. Slow, obviously correct, independent of the converter's tree
// packer.
#pragma once

#include <cstdint>
#include <vector>

#include "player/system/lzss.h"

namespace lzss_test {

// Writes items into groups of a flag byte and up to eight items.
class StreamBuilder {
 public:
  void Literal(std::uint8_t c) {
    Begin();
    out_[flagAt_] |= static_cast<std::uint8_t>(1u << items_);
    out_.push_back(c);
    ++items_;
  }
  void Match(std::uint32_t position, std::uint32_t length) {
    Begin();
    out_.push_back(static_cast<std::uint8_t>(position & 0xFF));
    out_.push_back(static_cast<std::uint8_t>(((position >> 4) & 0xF0) | (length - 2)));
    ++items_;
  }
  const std::vector<std::uint8_t>& Bytes() const { return out_; }

 private:
  void Begin() {
    if (items_ == 8 || out_.empty()) {
      flagAt_ = out_.size();
      out_.push_back(0);
      items_ = 0;
    }
  }
  std::vector<std::uint8_t> out_;
  std::size_t flagAt_ = 0;
  int items_ = 8;
};

inline std::vector<std::uint8_t> Pack(const std::vector<std::uint8_t>& input) {
  constexpr std::uint32_t kMask = kLzssRingSize - 1;
  std::vector<std::uint8_t> ring(kLzssRingSize, 0);
  std::uint32_t w = kLzssStartPosition;
  StreamBuilder builder;
  std::size_t pos = 0;
  while (pos < input.size()) {
    const std::uint32_t limit =
        static_cast<std::uint32_t>(std::min<std::size_t>(kLzssLongestMatch, input.size() - pos));
    std::uint32_t bestLength = 0, bestPosition = 0;
    for (std::uint32_t p = 0; p < kLzssRingSize; ++p) {
      std::uint32_t i = 0;
      for (; i < limit; ++i) {
        const std::uint32_t rp = (p + i) & kMask;
        const std::uint32_t d = (rp - w) & kMask;
        // Bytes this match has already written read back as the input they copied.
        const std::uint8_t value = d < i ? input[pos + d] : ring[rp];
        if (value != input[pos + i]) break;
      }
      if (i > bestLength) {
        bestLength = i;
        bestPosition = p;
      }
    }
    const std::uint32_t take = bestLength >= 2 ? bestLength : 1;
    if (take == 1) {
      builder.Literal(input[pos]);
    } else {
      builder.Match(bestPosition, take);
    }
    for (std::uint32_t i = 0; i < take; ++i) {
      ring[w] = input[pos + i];
      w = (w + 1) & kMask;
    }
    pos += take;
  }
  return builder.Bytes();
}

}  // namespace lzss_test
