// Turns stylus points of the window (panel coordinates in the units GetSystemMetrics reports)
// into game-screen pixels (landscape, 640x480 or 320x240).
#pragma once

#include <cstdint>

class CTapMapper {
 public:
  // Zeroes the flags and probes the device (Probe).
  CTapMapper();

  // Sets the three flags from the raw frame buffer, the screen metrics and the game screen size.
  void Probe();

  // Window point to game-screen point, in place.
  void Map(std::int32_t* x, std::int32_t* y) const;

  std::uint32_t game640 = 0;         // the game screen is 640 or more pixels wide
  std::uint32_t screenVGA = 0;       // the metrics report a side of 480 or more
  std::uint32_t panelLandscape = 0;  // the raw frame buffer is wider than high
};
