// LzssDecode against zlib's uncompress on the same script-like and alpha-plane data, in MB/s of
// unpacked output.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/lzss_packer.h"
#include "player/system/lzss.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Scenario-like bytes: opcodes, repeated names and Shift-JIS text lines.
Bytes ScriptLike() {
  // One literal is split after \x20 because a hex escape takes in every hex digit that follows,
  // and the b of bg is one.
  const std::string lines[] = {
      "\x01\x10msg "
      "\x82\xa0\x82\xa2\x82\xa4\x81\x41\x8e\x84\x82\xcd\x82\xb1\x82\xea\x82\xa9\x82\xe7",
      "\x02\x04voice v0123_0456",
      "\x03\x20" "bg AdvData\\GRP\\bg021.crx",
      "\x01\x10msg \x82\xbb\x82\xea\x82\xc5\x82\xe0\x81\x41\x90\x6c\x82\xcd\x95\xe0\x82\xad",
      "\x05\x00wait 120",
  };
  Bytes out;
  std::uint32_t seed = 9;
  // The size is tested before a whole line is added, so the result can end slightly past 262144
  // bytes.
  while (out.size() < 256 * 1024) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of this generator repeat with a short period, so the index comes from the upper
    // half. The 5 must match the number of entries in lines.
    const std::string& line = lines[(seed >> 16) % 5];
    out.insert(out.end(), line.begin(), line.end());
    out.push_back(static_cast<std::uint8_t>(seed >> 24));  // a varying operand
  }
  return out;
}

// A character's alpha plane: transparent surroundings, an opaque body, soft edges.
Bytes AlphaPlane() {
  constexpr int kW = 400, kH = 600;
  Bytes out(static_cast<std::size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const double dx = (x - 200) / 140.0, dy = (y - 330) / 260.0;
      // d is 1 at the centre (200, 330), 0 on the ellipse's edge and negative outside it.
      const double d = 1.0 - std::sqrt(dx * dx + dy * dy);
      // The steep factor makes the body opaque from d = 0.1275 inwards, leaving a rim about 18
      // pixels wide at the sides. At (330, 330) d is about 0.0714, which gives 142.
      const int a = static_cast<int>(std::clamp(d * 2000.0, 0.0, 255.0));
      // Setting the two low bits of nonzero values leaves fewer distinct levels in the rim, so 142
      // becomes 143, while 0 stays fully transparent.
      out[static_cast<std::size_t>(y) * kW + x] = static_cast<std::uint8_t>(a ? a | 3 : 0);
    }
  }
  return out;
}

struct Packed {
  Bytes raw, lzss, zlib;
};

Packed Pack(const Bytes& raw) {
  Packed p;
  p.raw = raw;
  // The buffer starts at the worst-case size and is then cut to the length LzssEncode returns, so
  // p.lzss.size() is the true packed size.
  p.lzss.resize(LzssMaxPackedSize(raw.size()));
  p.lzss.resize(
      static_cast<std::size_t>(LzssEncode(p.lzss.data(), p.lzss.size(), raw.data(), raw.size())));
  // zlibSize carries the buffer's capacity into compress2 and comes back as the bytes written.
  uLongf zlibSize = compressBound(static_cast<uLong>(raw.size()));
  p.zlib.resize(zlibSize);
  compress2(p.zlib.data(), &zlibSize, raw.data(), static_cast<uLong>(raw.size()), 6);
  p.zlib.resize(zlibSize);
  return p;
}

const Packed& Data(int which) {
  // The first call packs both data sets, whichever is asked for, before any timing in the caller
  // starts.
  static const Packed script = Pack(ScriptLike());
  static const Packed alpha = Pack(AlphaPlane());
  return which == 0 ? script : alpha;
}

void BM_LzssDecode(benchmark::State& state) {
  const Packed& p = Data(static_cast<int>(state.range(0)));
  Bytes out(p.raw.size());
  for (auto _ : state) {
    const std::uint32_t n =
        LzssDecode(out.data(), p.lzss.data(), static_cast<std::uint32_t>(out.size()),
                   static_cast<std::uint32_t>(p.lzss.size()));
    if (n != out.size()) state.SkipWithError("short stream");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.raw.size()));
  // Packed size over raw size, so a smaller ratio means better compression.
  state.counters["ratio"] = static_cast<double>(p.lzss.size()) / static_cast<double>(p.raw.size());
}
BENCHMARK(BM_LzssDecode)->Arg(0)->Arg(1)->ArgName("alpha");

void BM_ZlibUncompress(benchmark::State& state) {
  const Packed& p = Data(static_cast<int>(state.range(0)));
  Bytes out(p.raw.size());
  for (auto _ : state) {
    // uncompress overwrites size with the output length, so the capacity is set again on each
    // pass.
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, p.zlib.data(), static_cast<uLong>(p.zlib.size())) != Z_OK) {
      state.SkipWithError("zlib failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Counting unpacked bytes, as BM_LzssDecode does, keeps the two rates comparable although their
  // packed sizes differ.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.raw.size()));
  state.counters["ratio"] = static_cast<double>(p.zlib.size()) / static_cast<double>(p.raw.size());
}
BENCHMARK(BM_ZlibUncompress)->Arg(0)->Arg(1)->ArgName("alpha");

}  // namespace

BENCHMARK_MAIN();
