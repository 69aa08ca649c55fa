// Tile transitions: a sprite appears or disappears over a given time by being cut into tiles
// that are moved, cropped or faded. The transition is a state of CSprite (StartTransition,
// StepTransition, EndTransition in sprite.h); this header names the families of types.
//
// Types below 128 reveal the sprite (it stays), the type 128 higher erases it (it is finished and
// reaped by the compositor when the transition ends).
#pragma once

#include <cstdint>

enum class TileFamily {
  kNone,            // not a transition type: starts nothing
  kFade,            // 1, 129, 60: one tile, alpha by time
  kRowsStaged,      // 5, 9, 133, 137: 8-pixel rows opening two at a time
  kColumnsStaged,   // 6, 10, 134, 138
  kRowsOpening,     // 11, 12, 139, 140: rows of parameter 1, parameter 2 per step
  kColumnsOpening,  // 13, 14, 141, 142
  kColumnsAlpha,    // 16, 17, 144, 145: columns fading in a sweep
  kRowsAlpha,       // 18, 19, 146, 147
  kBlocksAlpha,     // 20-23, 148-151: square blocks fading diagonally
  kRowsAll,         // 24, 25, 152, 153: all 8-pixel rows at once
  kColumnsAll,      // 26, 27, 154, 155
  kSlideIn,         // 32-35
  kSlideOut,        // 160-163
  kStripsAcross,    // 40, 168: strips from both sides, placed from the screen's corner
  kStripsDown,      // 41, 169
  kWave,            // 48, 49: lines swinging sideways
  kDissolve,        // 178: random dissolve of 8 x 8 screen blocks
  kCountdown,       // 51: one tile, nothing drawn changes
  kLevel,           // 63, 191: one tile whose level word runs; both finish the sprite
};

TileFamily TileFamilyOf(std::uint32_t type);
