// The per-frame input block that the frame step latches and that the popup menu and every game
// screen poll. A press counter counts the key-down messages of its button since it went down;
// exactly 1 is a new press, and the code that acts on it sets the counter to 0.
#pragma once

#include <cstdint>

// Indexes of the press counters (the block's order).
enum InputButton : int {
  kButtonUp = 0,
  kButtonDown = 1,
  kButtonLeft = 2,
  kButtonRight = 3,
  kButtonStart = 4,
  kButtonC = 5,
  kButtonA = 6,
  kButtonB = 7,
  kButtonD = 8,
  kButtonE = 9,
  kButtonCount = 10,
};

// Indexes of the latches of the cursor modes and the double press.
enum InputLatch : int {
  kLatchUp = 0,
  kLatchDown = 1,
  kLatchLeft = 2,
  kLatchRight = 3,
  kLatchStart = 4,
  kLatchCount = 5,
};

struct InputState {
  std::uint32_t counters[kButtonCount];
  std::uint32_t latches[kLatchCount];
  std::int32_t tapX;  // last stylus point in game-screen pixels
  std::int32_t tapY;
  std::uint32_t tapLatched;      // a pen-down happened during the last frame
  std::uint32_t tapPending;      // set by pen-down, cleared by pen-up and by latching
  std::uint32_t penDown;         // the stylus touches the screen
  std::uint32_t releaseLatched;  // a pen-up happened during the last frame
  std::uint32_t releasePending;  // set by pen-up, cleared by latching
};
static_assert(sizeof(InputState) == 22 * 4);
