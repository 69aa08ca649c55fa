// The compositor: the CSystem members (declared in player/system/system.h, defined in
// compositor.cpp) that turn the 512 sprite slots into a picture once per due frame:
// ResetLayerLists, SortSprites, ReapSprites, InvalidateChangedSprites, RenderRegions, Render,
// DrawSprite and PresentDirty.
//
// The draw list of a frame is one chain through the 128 layer sentinels, 127 (back) to 0
// (front); a sprite is linked right after the sentinel of its priority, so within a priority the
// lower slot ends up in front. Only the dirty rectangles are cleared, redrawn and presented.
#pragma once

#include <cstdint>

#include "platform/kernel/wintypes.h"

class CImage;
class CRuleTransition;
struct DrawRecord;

// Where a frame's drawing goes: the back buffer's pixels (stride = width) and the image slots.
struct DrawTarget {
  std::uint16_t* pixels;
  std::int32_t width;
  std::int32_t height;
  CImage* const* images;    // 256 slots
  std::uint32_t smoothing;  // bilinear filtering of scaled draws (the LINER_MODE setting)
};

// The running rule transition as one frame's drawing meets its carrier: it is moved on once per
// frame (the first time the carrier is drawn) and drawn into every rectangle after that.
struct RuleFrame {
  CRuleTransition** transition;  // the system's pointer; nulled when the transition is over
  bool advanced;
};

// Draws one node of the chain clipped to `clip` (already inside the target). `rule` may be null
// when no rule transition runs.
void DrawNodeClipped(const DrawTarget& target, const DrawRecord& node, const RECT& clip,
                     RuleFrame* rule);

// The screen area every pixel of which `node` paints over completely when drawn (an unscaled,
// unrotated, fully opaque picture without an alpha plane), or an empty rectangle.
RECT OpaqueArea(const DrawTarget& target, const DrawRecord& node);

// Clears `rect` of the target to black except where it meets `keep`.
void ClearOutside(const DrawTarget& target, const RECT& rect, const RECT& keep);

// The screen rectangle a dirty rectangle is presented to and the back-buffer point it is read
// from, with the picture displaced by (dx, dy): the strip uncovered at an edge keeps what the
// screen showed. False when nothing of it remains on the screen.
bool OffsetPresentRect(const RECT& rect, std::int32_t dx, std::int32_t dy, RECT* target,
                       POINT* read);
