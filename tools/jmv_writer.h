// Writer of JMV movies (the player reads them; nothing else in the system writes them): frames
// coded as JBP1 pictures by the converter's encoder, behind the index of 24-byte records.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrel_tools {

// One picture: 24-bit pixels, blue, green, red, rows top-down, packed.
struct MoviePicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgr;
};

struct JmvOptions {
  bool version2 = false;  // jmv2: frames in the frame buffer's portrait orientation
  std::uint32_t frameRate = 15;
  std::uint32_t rateDivisor = 1;
  int quality = 90;
};

// One picture coded as a JBP1 frame at the options' quality; empty when it cannot be coded.
std::vector<std::uint8_t> CodeJmvFrame(const MoviePicture& picture, const JmvOptions& options);

// Codes the pictures (already in the orientation the file stores) and writes the movie: the
// head (version byte '2' for jmv2, the sizes bit-inverted there), one record per frame, the
// frames one after the other. The head's size is the first picture's (0x0 without pictures).
// Empty when a picture cannot be coded.
std::vector<std::uint8_t> WriteJmv(const std::vector<MoviePicture>& pictures,
                                   const JmvOptions& options);

// The same from frames that are already coded (or deliberately not: tests write damaged ones),
// with the head's frame size given.
std::vector<std::uint8_t> WriteJmvFrames(const std::vector<std::vector<std::uint8_t>>& frames,
                                         std::uint32_t width, std::uint32_t height,
                                         const JmvOptions& options);

// A landscape picture turned into the portrait orientation of the frame buffer: landscape pixel
// (x, y) of a W-wide picture becomes portrait row W-1-x, column y.
MoviePicture TurnToPortrait(const MoviePicture& landscape);

}  // namespace kestrel_tools
