// Clamp tables that turn a colour value into its RGB565 fields: entry i holds the fields of the
// value i - kOffset, 0 below kOffset and at their maximum from kOffset + 256 on. Built at
// compile time, so no decoder ever writes shared state. Each decoder chooses size and offset to
// cover the sums its colour conversion can reach.
#pragma once

#include <cstdint>

template <int kSize, int kOffset>
struct Rgb565Clamp {
  std::uint16_t red[kSize];
  std::uint16_t green[kSize];
  std::uint16_t blue[kSize];

  static constexpr std::int32_t Index(std::int32_t i) {
    return i < 0 ? 0 : (i > kSize - 1 ? kSize - 1 : i);
  }
};

template <int kSize, int kOffset>
constexpr Rgb565Clamp<kSize, kOffset> MakeRgb565Clamp() {
  Rgb565Clamp<kSize, kOffset> t{};
  for (int i = 0; i < kSize; ++i) {
    if (i < kOffset) {
      t.red[i] = t.green[i] = t.blue[i] = 0;
    } else if (i < kOffset + 256) {
      const int v = i - kOffset;
      t.red[i] = static_cast<std::uint16_t>((v & 0xF8) << 8);
      t.green[i] = static_cast<std::uint16_t>((v & 0xFC) << 3);
      t.blue[i] = static_cast<std::uint16_t>(v >> 3);
    } else {
      t.red[i] = 0xF800;
      t.green[i] = 0x07E0;
      t.blue[i] = 0x001F;
    }
  }
  return t;
}
