// The dirty-rectangle list: every change of the picture adds the screen rectangle it touches;
// the compositor redraws and presents exactly the listed rectangles each due frame.
#pragma once

#include <cstdint>

#include "platform/kernel/wintypes.h"

// One listed rectangle (device pixels of the landscape screen, right and bottom exclusive).
struct RegionNode {
  RegionNode* next;
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
  std::uint32_t flag;  // 1: ordinary rectangle; 0: glyph cell of the message text (never merged)
};

class CRegionList {
 public:
  CRegionList() = default;
  ~CRegionList();
  CRegionList(const CRegionList&) = delete;
  CRegionList& operator=(const CRegionList&) = delete;

  // New bounds; the listed rectangles stay as they are.
  void SetSize(std::int32_t width, std::int32_t height);

  // Clips `rect` (changed in place) to the bounds and, for flag 1, merges it with the list
  // (growing `rect`). Returns 1 when a node was appended, 0 when the rectangle lies wholly
  // outside, lies inside a listed one, or the node could not be allocated.
  std::uint32_t AddRect(RECT* rect, std::uint32_t flag);
  // The merge pass of AddRect: 0 when `rect` lies inside a listed rectangle; otherwise removes
  // every node inside, overlapping or touching it (growing `rect` by those it merges) and
  // returns 1. Flag 0 returns 1 at once.
  std::uint32_t Merge(RECT* rect, std::uint32_t flag);

  std::uint32_t GetCount() const;
  // The index-th node from the head into *rect; returns its flag. Index below GetCount().
  std::uint32_t GetRect(std::uint32_t index, RECT* rect) const;
  // 1 when some flag-1 node overlaps or touches the rectangle, else 0.
  std::uint32_t Intersects(std::int32_t left, std::int32_t top, std::int32_t right,
                           std::int32_t bottom) const;
  void Clear();

  std::int32_t GetWidth() const { return width_; }
  std::int32_t GetHeight() const { return height_; }

 private:
  RegionNode* head_ = nullptr;
  std::int32_t width_ = 320;
  std::int32_t height_ = 240;
};
