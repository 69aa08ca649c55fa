/*
 * Compresses bytes into flag-led groups of literals and back-references. EncodeRingLz walks the
 * input greedily: it looks for the longest earlier match through hash chains, tries a short nearby
 * one if that fails, and passes the choice to GroupWriter. GroupWriter keeps the flag bytes, and
 * AppendLzMatch picks the byte form of a match.
 */
#include "tools/lz_ring_encoder.h"

#include <algorithm>
#include <stdexcept>

namespace kestrel_tools {

namespace {

constexpr std::size_t kHashBits = 16;
// Marks an empty slot and the end of a chain, so input positions must stay below it.
constexpr std::uint32_t kNoPosition = 0xFFFFFFFF;

// Reads three bytes. Different triples can share a value, so candidates are still compared byte by
// byte.
std::uint32_t Hash3(const std::uint8_t* p) {
  return ((p[0] << 10) ^ (p[1] << 5) ^ p[2]) & ((1u << kHashBits) - 1);
}

// Accumulates items in groups of eight behind one flag byte.
class GroupWriter {
 public:
  explicit GroupWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Literal(std::uint8_t value) {
    Open();
    // Addressed by index because out_ may reallocate as it grows. Literal, match, literal gives
    // the flag 0x05.
    out_[flagPos_] |= static_cast<std::uint8_t>(1u << used_);
    out_.push_back(value);
    ++used_;
  }
  void Match(std::uint32_t length, std::uint32_t distance) {
    Open();
    AppendLzMatch(out_, length, distance);
    ++used_;
  }

 private:
  // Reserves a zero flag byte before the first item and after every eight; bits left over in the
  // last group stay 0.
  void Open() {
    if (used_ == 8 || flagPos_ == kNone) {
      flagPos_ = out_.size();
      out_.push_back(0);
      used_ = 0;
    }
  }
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::uint8_t>& out_;
  std::size_t flagPos_ = kNone;
  int used_ = 0;
};

}  // namespace

// Tries the forms from one byte up to five, so the first that fits is the shortest.
void AppendLzMatch(std::vector<std::uint8_t>& out, std::uint32_t length, std::uint32_t distance) {
  if (length < 2 || length > 65537 || distance == 0 || distance > 65535) {
    throw std::invalid_argument("LZ match out of range");
  }
  if (length <= 3 && distance <= 31) {
    // Length 3 at distance 5 becomes 0xA5.
    out.push_back(static_cast<std::uint8_t>(0x80 | ((length - 2) << 5) | distance));
  } else if (length <= 3 && distance <= 255) {
    // Zero in the low five bits announces a distance byte; distance 0 is refused above, so the two
    // forms cannot be confused.
    out.push_back(static_cast<std::uint8_t>(0x80 | ((length - 2) << 5)));
    out.push_back(static_cast<std::uint8_t>(distance));
  } else if (length >= 4 && length <= 19 && distance <= 1023) {
    // Length 10 at distance 300 becomes D9 2C.
    out.push_back(static_cast<std::uint8_t>(0xC0 | ((length - 4) << 2) | (distance >> 8)));
    out.push_back(static_cast<std::uint8_t>(distance));
  } else if (length >= 4 && length <= 130) {
    // At most 126, which leaves 0x7F free to mark the long form.
    out.push_back(static_cast<std::uint8_t>(length - 4));
    out.push_back(static_cast<std::uint8_t>(distance));
    out.push_back(static_cast<std::uint8_t>(distance >> 8));
  } else {
    // Also takes lengths 2 and 3 beyond distance 255.
    out.push_back(0x7F);
    out.push_back(static_cast<std::uint8_t>(length - 2));
    out.push_back(static_cast<std::uint8_t>((length - 2) >> 8));
    out.push_back(static_cast<std::uint8_t>(distance));
    out.push_back(static_cast<std::uint8_t>(distance >> 8));
  }
}

std::vector<std::uint8_t> EncodeRingLz(const std::vector<std::uint8_t>& input,
                                       const LzEncodeOptions& options) {
  std::vector<std::uint8_t> out;
  GroupWriter writer(out);
  const std::size_t n = input.size();
  // head holds the newest position for a hash and chain links back to the one before it. "abcabc"
  // comes out as flag 07, the three letters, then A3 for length 3, distance 3.
  std::vector<std::uint32_t> head(std::size_t{1} << kHashBits, kNoPosition);
  std::vector<std::uint32_t> chain(n, kNoPosition);
  const std::uint32_t maxDistance = std::min<std::uint32_t>(options.maxDistance, 65535);

  auto insert = [&](std::size_t pos) {
    if (pos + 3 > n) return;
    const std::uint32_t h = Hash3(&input[pos]);
    chain[pos] = head[h];
    head[h] = static_cast<std::uint32_t>(pos);
  };

  std::size_t pos = 0;
  while (pos < n) {
    std::uint32_t bestLength = 0;
    std::uint32_t bestDistance = 0;
    const std::size_t limit = std::min<std::size_t>(options.maxLength, n - pos);
    if (pos + 3 <= n) {
      std::uint32_t candidate = head[Hash3(&input[pos])];
      for (int visited = 0; candidate != kNoPosition && visited < options.chainLimit;
           ++visited, candidate = chain[candidate]) {
        const std::size_t distance = pos - candidate;
        // Chains run from newest to oldest, so the remaining candidates are farther still.
        if (distance > maxDistance) break;
        // A match may run past pos into the bytes it produces: in "aaaaa" one literal is followed
        // by length 4, distance 1.
        std::size_t length = 0;
        while (length < limit && input[candidate + length] == input[pos + length]) ++length;
        // The strict comparison keeps the nearer of two equally long matches.
        if (length > bestLength) {
          bestLength = static_cast<std::uint32_t>(length);
          bestDistance = static_cast<std::uint32_t>(distance);
          if (length == limit) break;
        }
      }
    }
    if (bestLength < 3 && limit >= 2) {
      // Two- and three-byte matches only pay where their code takes one byte (distance < 32).
      const std::size_t reach = std::min<std::size_t>({31, pos, maxDistance});
      for (std::uint32_t d = 1; d <= reach; ++d) {
        if (input[pos - d] == input[pos] && input[pos - d + 1] == input[pos + 1]) {
          bestLength = limit >= 3 && input[pos - d + 2] == input[pos + 2] ? 3 : 2;
          bestDistance = d;
          break;
        }
      }
    }
    if (bestLength >= 2) {
      writer.Match(bestLength, bestDistance);
      // Positions inside the match are indexed too, so later matches can start there.
      for (std::uint32_t k = 0; k < bestLength; ++k) insert(pos + k);
      pos += bestLength;
    } else {
      writer.Literal(input[pos]);
      insert(pos);
      ++pos;
    }
  }
  return out;
}

}  // namespace kestrel_tools
