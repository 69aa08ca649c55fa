// A painted-background stand-in for the picture benchmarks: smooth shading, a hard-edged disc and
// light grain, as the game's backgrounds have. 24-bit pixels, top row first, rows packed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> MakePaintedScene(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  std::uint32_t seed = 777;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int grain = static_cast<int>((seed >> 16) % 7) - 3;
      const int dx = x - width * 21 / 32, dy = y - height * 5 / 12;
      const bool disc = dx * dx + dy * dy < (height / 4) * (height / 4);
      std::uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(std::clamp(60 + 150 * y / height + grain, 0, 255));
      p[1] = static_cast<std::uint8_t>(disc ? 210 - x / 10 : 100 + grain + 3);
      p[2] = static_cast<std::uint8_t>(90 + 60 * std::sin(x * 0.04) * std::cos(y * 0.05) +
                                       (disc ? 90 : 0));
    }
  }
  return pixels;
}
