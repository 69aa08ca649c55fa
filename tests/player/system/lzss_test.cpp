#include "player/system/lzss.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/player/system/lzss_test_packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes into a buffer with guard bytes behind the output, which must stay untouched.
std::uint32_t DecodeGuarded(const Bytes& stream, std::uint32_t outputSize, Bytes* out) {
  constexpr std::uint32_t kGuard = 64;
  Bytes buffer(outputSize + kGuard, 0xA5);
  const std::uint32_t produced = LzssDecode(buffer.data(), stream.data(), outputSize,
                                            static_cast<std::uint32_t>(stream.size()));
  for (std::uint32_t i = outputSize; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], 0xA5) << "written past the output at " << i;
  }
  buffer.resize(outputSize);
  *out = buffer;
  return produced;
}

struct VectorCase {
  const char* what;
  Bytes stream;
  Bytes expected;
};

TEST(LzssDecodeTest, KnownStreams) {
  const VectorCase cases[] = {
      {"five literals", {0x1F, 'h', 'e', 'l', 'l', 'o'}, {'h', 'e', 'l', 'l', 'o'}},
      // A match at ring position 2030 of length 5 reads the zeroed ring.
      {"match into the zeroed ring", {0x00, 0xEE, 0x73}, Bytes(5, 0)},
      // A literal, then a match at 2031 of length 17 that reads the bytes it writes.
      {"overlapping match", {0x01, 'x', 0xEF, 0x7F}, Bytes(18, 'x')},
      // The converter's worked examples.
      {"a then 18 b",
       {0x03, 0x61, 0x62, 0xF0, 0x7F},
       [] {
         Bytes b{'a'};
         b.insert(b.end(), 18, 'b');
         return b;
       }()},
      {"40 zero bytes", {0x00, 0xDE, 0x7F, 0xFF, 0x7F, 0x10, 0x04}, Bytes(40, 0)},
      // Nine items need a second flag byte.
      {"second group",
       {0xFF, '1', '2', '3', '4', '5', '6', '7', '8', 0x01, '9'},
       {'1', '2', '3', '4', '5', '6', '7', '8', '9'}},
  };
  for (const VectorCase& c : cases) {
    Bytes out;
    EXPECT_EQ(DecodeGuarded(c.stream, static_cast<std::uint32_t>(c.expected.size()), &out),
              c.expected.size())
        << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(LzssDecodeTest, TruncatedStreamsReportWhatTheyProduced) {
  struct Case {
    const char* what;
    Bytes stream;
    std::uint32_t outputSize;
    std::uint32_t produced;
  };
  const Case cases[] = {
      {"empty input", {}, 4, 0},
      {"flag byte only", {0xFF}, 4, 0},
      {"literals short of the size", {0xFF, 'a', 'b'}, 4, 2},
      {"match lacking its second byte is dropped", {0x01, 'a', 0x10}, 4, 1},
      {"stream longer than promised is cut", {0xFF, 'a', 'b', 'c', 'd'}, 2, 2},
      {"match cut at the output size", {0x00, 0xEE, 0x7F}, 3, 3},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(DecodeGuarded(c.stream, c.outputSize, &out), c.produced) << c.what;
  }
}

TEST(LzssDecodeTest, EveryStreamStartsFromAZeroedRing) {
  // A stream that fills the ring with 0xFF must not leave anything for the next one.
  const Bytes first = lzss_test::Pack(Bytes(3000, 0xFF));
  Bytes out;
  ASSERT_EQ(DecodeGuarded(first, 3000, &out), 3000u);
  Bytes zeros;
  EXPECT_EQ(DecodeGuarded({0x00, 0x00, 0x0F}, 17, &zeros), 17u);
  EXPECT_EQ(zeros, Bytes(17, 0));
}

TEST(LzssDecodeTest, RandomRoundTrips) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 12; ++round) {
    const std::size_t size = 1 + rng() % 3000;
    Bytes input(size);
    // Script-like text with repeats, runs of zeros, and noise, in varying mixtures.
    const std::string words[] = {"\\AdvData\\mes\\", "ret ", "msg ", "0x00", "select"};
    std::size_t i = 0;
    while (i < size) {
      const int kind = static_cast<int>(rng() % 3);
      const std::size_t n = std::min<std::size_t>(size - i, 1 + rng() % 40);
      for (std::size_t k = 0; k < n; ++k, ++i) {
        if (kind == 0) input[i] = static_cast<std::uint8_t>(rng());
        if (kind == 1) input[i] = 0;
        if (kind == 2) {
          const std::string& w = words[(i / 7) % 5];
          input[i] = static_cast<std::uint8_t>(w[k % w.size()]);
        }
      }
    }
    const Bytes packed = lzss_test::Pack(input);
    Bytes out;
    ASSERT_EQ(DecodeGuarded(packed, static_cast<std::uint32_t>(size), &out), size);
    ASSERT_EQ(out, input) << "round " << round;
  }
}

// The ring machine exactly as the format describes it, byte by byte.
Bytes RingDecode(const Bytes& stream, std::uint32_t outputSize) {
  std::uint8_t ring[2048] = {};
  std::uint32_t w = 2031;
  Bytes out;
  std::size_t i = 0;
  std::uint32_t flags = 0;
  while (out.size() < outputSize) {
    flags >>= 1;
    if (!(flags & 0x100)) {
      if (i >= stream.size()) break;
      flags = stream[i++] | 0xFF00u;
    }
    if (flags & 1) {
      if (i >= stream.size()) break;
      out.push_back(stream[i]);
      ring[w] = stream[i++];
      w = (w + 1) & 2047;
    } else {
      if (i + 2 > stream.size()) break;
      std::uint32_t p = (stream[i] | ((stream[i + 1] & 0xF0) << 4)) & 2047;
      const std::uint32_t n = (stream[i + 1] & 0x0F) + 2;
      i += 2;
      for (std::uint32_t k = 0; k < n && out.size() < outputSize; ++k) {
        const std::uint8_t c = ring[p];
        out.push_back(c);
        ring[w] = c;
        p = (p + 1) & 2047;
        w = (w + 1) & 2047;
      }
    }
  }
  return out;
}

TEST(LzssDecodeTest, RandomStreamsMatchTheRingMachine) {
  std::mt19937 rng(1109);
  for (int round = 0; round < 400; ++round) {
    // Mostly matches, so that references into the unwritten ring, overlaps and wraps are common.
    Bytes stream(rng() % 2000);
    for (std::size_t k = 0; k < stream.size(); ++k) {
      stream[k] = static_cast<std::uint8_t>(k % 17 == 0 ? rng() & rng() : rng());
    }
    const std::uint32_t size = rng() % 6000;
    Bytes out;
    const std::uint32_t produced = DecodeGuarded(stream, size, &out);
    const Bytes expected = RingDecode(stream, size);
    ASSERT_EQ(produced, expected.size()) << round;
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << round;
  }
}

// Runs, as in alpha planes, are chains of tokens that each repeat the byte before them 17 times;
// the decoder takes such chains, and whole flag bytes of them, without decoding each token.
// Chains of every length up to a few flag bytes, ended or interrupted by each kind of token that
// is not the next link, with the output cut and the stream truncated anywhere.
TEST(LzssDecodeTest, RunChainsMatchTheRingMachineHoweverTheyEnd) {
  struct Writer {
    Bytes stream;
    std::size_t flagAt = 0;
    int used = 8;
    std::uint32_t written = 0;
    void Flag(bool literal) {
      if (used == 8) {
        flagAt = stream.size();
        stream.push_back(0);
        used = 0;
      }
      if (literal) stream[flagAt] |= static_cast<std::uint8_t>(1 << used);
      ++used;
    }
    void Literal(std::uint8_t b) {
      Flag(true);
      stream.push_back(b);
      ++written;
    }
    void Match(std::uint32_t position, std::uint32_t length) {
      Flag(false);
      stream.push_back(static_cast<std::uint8_t>(position));
      stream.push_back(static_cast<std::uint8_t>(((position >> 4) & 0xF0) | (length - 2)));
      written += length;
    }
    // The ring position one byte behind the next output byte.
    std::uint32_t Behind(std::uint32_t back) const { return (2031 + written - back) & 2047; }
  };
  enum class End { kNone, kLiteral, kLiteralsLikeALink, kShorter, kFarther, kHighPositionBit,
                   kStart };
  std::mt19937 rng(133);
  for (End end : {End::kNone, End::kLiteral, End::kLiteralsLikeALink, End::kShorter,
                  End::kFarther, End::kHighPositionBit, End::kStart}) {
    for (int lead = 0; lead < 9; ++lead) {
      for (int chain = 1; chain <= 40; chain += 1 + chain / 6) {
        Writer w;
        // A distance-1 match first thing reads the zeroed ring, not an output byte.
        if (end == End::kStart) w.Match(w.Behind(1), 17);
        for (int i = 0; i < lead; ++i) w.Literal(static_cast<std::uint8_t>(rng()));
        if (lead == 0 && end != End::kStart) w.Literal(0xFF);
        for (int i = 0; i < chain; ++i) w.Match(w.Behind(1), 17);
        switch (end) {
          case End::kLiteral: w.Literal(0x11); break;
          case End::kLiteralsLikeALink: {
            // Two literals whose bytes are those of the next link: the flags tell them apart.
            const std::uint32_t next = w.Behind(1);
            w.Literal(static_cast<std::uint8_t>(next));
            w.Literal(static_cast<std::uint8_t>(((next >> 4) & 0xF0) | 0x0F));
            break;
          }
          case End::kShorter: w.Match(w.Behind(1), 16); break;
          case End::kFarther: w.Match(w.Behind(2), 17); break;
          case End::kHighPositionBit: w.Match(w.Behind(1) | 0x800, 17); break;
          default: break;
        }
        for (int i = 0; i < 3; ++i) w.Match(w.Behind(1), 17);
        w.Literal(0x22);
        for (std::uint32_t size : {w.written, w.written - 1, w.written + 5,
                                   static_cast<std::uint32_t>(rng() % (w.written + 1))}) {
          for (std::size_t cut : {w.stream.size(), w.stream.size() - 1,
                                  static_cast<std::size_t>(rng() % w.stream.size())}) {
            const Bytes stream(w.stream.begin(), w.stream.begin() + static_cast<long>(cut));
            Bytes out;
            const std::uint32_t produced = DecodeGuarded(stream, size, &out);
            const Bytes expected = RingDecode(stream, size);
            ASSERT_EQ(produced, expected.size())
                << "end " << static_cast<int>(end) << " chain " << chain << " size " << size;
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()))
                << "end " << static_cast<int>(end) << " lead " << lead << " chain " << chain
                << " size " << size << " cut " << cut;
          }
        }
      }
    }
  }
  // The converter's packer on a character's alpha plane: long clear and opaque runs.
  Bytes plane(300 * 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      const int d = (x - 150) * (x - 150) + (y - 100) * (y - 100) * 4;
      plane[y * 300 + x] = static_cast<std::uint8_t>(d < 9000 ? 255 : (d < 10000 ? d & 0xFF : 0));
    }
  }
  Bytes out;
  const Bytes packed = lzss_test::Pack(plane);
  ASSERT_EQ(DecodeGuarded(packed, static_cast<std::uint32_t>(plane.size()), &out), plane.size());
  EXPECT_EQ(out, plane);
}

TEST(LzssDecodeTest, RandomGarbageNeverWritesPastTheOutput) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    Bytes stream(rng() % 300);
    for (auto& b : stream) b = static_cast<std::uint8_t>(rng());
    Bytes out;
    const std::uint32_t size = rng() % 500;
    EXPECT_LE(DecodeGuarded(stream, size, &out), size);
  }
}

}  // namespace
