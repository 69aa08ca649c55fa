// What the tests that run the real player share: a shell command's exit code, a double tap of an
// input script, and a screenshot read back through ImageMagick and looked at in the game's 800x600
// space.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/player/game/game_test_support.h"

namespace process_shot {

inline int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two taps on a point given in 800x600 units at frames f and f + 4 (the second one acts), in the
// 640x480 screen's pixels: two lines of an input script.
inline std::string DoubleTap(int frame, int x, int y) {
  const std::string at =
      " tap " + std::to_string(x * 640 / 800) + " " + std::to_string(y * 480 / 600) + "\n";
  return std::to_string(frame) + at + std::to_string(frame + 4) + at;
}

struct Shot {
  std::vector<std::uint8_t> rgb;
  int width = 0;
  int height = 0;
  bool Read(const std::string& png) {
    const std::string raw = png + ".rgb";
    if (Shell("convert '" + png + "' -depth 8 rgb:'" + raw + "' 2>/dev/null") != 0) return false;
    const auto size = game_test::PngSizeOf(png);
    width = size.first;
    height = size.second;
    rgb = game_test::ReadBytes(raw);
    return !rgb.empty();
  }
  // The pixel at a point of the 800x600 space.
  std::uint32_t At(int x, int y) const {
    const std::size_t at =
        (static_cast<std::size_t>(y * height / 600) * width + x * width / 800) * 3;
    if (at + 2 >= rgb.size()) return 0xFFFFFFFF;
    return (rgb[at] << 16) | (rgb[at + 1] << 8) | rgb[at + 2];
  }
  // Nearly white pixels in a rectangle: text.
  int WhiteIn(int x, int y, int w, int h) const {
    int n = 0;
    for (int yy = y; yy < y + h; yy += 2) {
      for (int xx = x; xx < x + w; xx += 2) {
        const std::uint32_t p = At(xx, yy);
        if (((p >> 16) & 0xFF) > 0xD0 && ((p >> 8) & 0xFF) > 0xD0 && (p & 0xFF) > 0xD0) ++n;
      }
    }
    return n;
  }
  // Points of a rectangle (every unit) whose every channel is above `floor`: light text on a
  // darker face, which at small sizes is seldom white.
  int LightIn(int x, int y, int w, int h, std::uint32_t floor = 0x80) const {
    int n = 0;
    for (int yy = y; yy < y + h; ++yy) {
      for (int xx = x; xx < x + w; ++xx) {
        const std::uint32_t p = At(xx, yy);
        if (((p >> 16) & 0xFF) > floor && ((p >> 8) & 0xFF) > floor && (p & 0xFF) > floor) ++n;
      }
    }
    return n;
  }
  // Share of the points of a rectangle (every 4 units) that differ from `other` at the same
  // points of `otherX`, `otherY`.
  double Differs(int x, int y, int w, int h, const Shot& other, int otherX, int otherY) const {
    int differ = 0, all = 0;
    for (int yy = 0; yy < h; yy += 4) {
      for (int xx = 0; xx < w; xx += 4) {
        ++all;
        if (!game_test::Near(At(x + xx, y + yy), other.At(otherX + xx, otherY + yy), 40)) ++differ;
      }
    }
    return all == 0 ? 0 : static_cast<double>(differ) / all;
  }
  double Differs(const Shot& other) const { return Differs(0, 0, 800, 600, other, 0, 0); }
};

// The shot in `png`, also copied to `keptFolder`/`keep`.png (when `keep` is given) for a person
// to look at after the run.
inline Shot ReadKeptShot(const std::string& png, const std::string& keptFolder,
                         const std::string& keep) {
  Shot shot;
  EXPECT_TRUE(shot.Read(png)) << png;
  if (!keep.empty()) {
    std::error_code ignored;
    std::filesystem::copy_file(png, keptFolder + "/" + keep + ".png",
                               std::filesystem::copy_options::overwrite_existing, ignored);
  }
  return shot;
}

inline bool Bluish(std::uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return b > r + 20 && b > g;
}
inline bool Dark(std::uint32_t p) {
  return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x60;
}
inline bool Whitish(std::uint32_t p) {
  return ((p >> 16) & 0xFF) > 0xD0 && ((p >> 8) & 0xFF) > 0xD0 && (p & 0xFF) > 0xD0;
}

// Share of the points of a rectangle (every 2 units) that are dark, or, with `orWhite`, dark or
// white (white text on a dark ground).
inline double DarkShare(const Shot& shot, int x, int y, int w, int h, bool orWhite = false) {
  int dark = 0, all = 0;
  for (int yy = y; yy < y + h; yy += 2) {
    for (int xx = x; xx < x + w; xx += 2) {
      ++all;
      const std::uint32_t p = shot.At(xx, yy);
      dark += Dark(p) || (orWhite && Whitish(p)) ? 1 : 0;
    }
  }
  return all == 0 ? 0 : static_cast<double>(dark) / all;
}

}  // namespace process_shot
