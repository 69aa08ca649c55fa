// The full-screen rule-map transition: the old screen (a capture) gives way to the new one pixel
// by pixel, either along a generated gradient (hard or soft edge) or by shattering into square
// tiles that fly off while each is eaten away by an animated mask from a rule picture.
//
// The system holds at most one. The compositor advances it once per frame when it meets the
// carrier sprite and draws it into every dirty rectangle of that frame, so the motion and the
// timing never depend on how many rectangles a frame has.
#pragma once

#include <cstdint>

#include "platform/kernel/wintypes.h"

class CArchiveReader;

// One tile of the shatter modes.
struct RuleTile {
  std::int32_t x;  // place on the screen at the start; top-left of its content in the old picture
  std::int32_t y;
  std::int32_t fineX;  // current position, 1/1024 pixel
  std::int32_t fineY;
  std::int32_t reserved1;
  std::int32_t width;
  std::int32_t height;
  std::int32_t velocityX;  // 1/1024 pixel per frame
  std::int32_t velocityY;
  std::uint32_t delay;  // ms before the tile starts to move
  std::int32_t reserved2;
};

inline constexpr int kRuleTileCapacity = 600;
inline constexpr std::uint32_t kRuleModeHard = 0;
inline constexpr std::uint32_t kRuleModeSoft = 1;
inline constexpr std::uint32_t kRuleModeTiles = 10;  // 10-13: the shatter modes
// The rule picture is a strip of this many tile-sized cells: the outline of one tile over time.
inline constexpr std::uint32_t kRuleMaskCells = 25;

class CRuleTransition {
 public:
  // width, height: the screen size, which is also the size (and row stride) of both buffers
  // handed to Step.
  CRuleTransition(std::uint32_t width, std::uint32_t height);
  ~CRuleTransition();
  CRuleTransition(const CRuleTransition&) = delete;
  CRuleTransition& operator=(const CRuleTransition&) = delete;

  // Builds a shatter transition (mode + 10) from the rule picture `name` (its extension becomes
  // ".rbp") of the archive at `archivePath`. 0 when there is no reader, no such member, or the
  // member is not a sound RBP picture with an alpha plane that fits the screen.
  std::uint32_t LoadRule(std::uint32_t mode, const char* name, const char* archivePath,
                         CArchiveReader* reader, std::uint32_t durationMs);
  // The same from the bytes of an RBP file already in memory.
  std::uint32_t LoadRuleFromRbp(std::uint32_t mode, const std::uint8_t* file,
                                std::uint32_t fileSize, std::uint32_t durationMs);
  // A screen-sized map: kind 1 runs from the left edge, kind 2 from the top-left corner, any
  // other kind is all zeros. 0 when the map cannot be allocated.
  std::uint32_t MakeGradient(std::uint32_t kind, std::uint32_t durationMs, std::uint32_t mode);
  // Start time = now. 0 when there is no rule map (nothing will run).
  std::uint32_t Start();

  // One whole frame over the whole screen: Advance, then Draw with no clip. 0 when the time is
  // over (the destination keeps the new picture; the caller deletes the object), else 1.
  std::uint32_t Step(std::uint16_t* destination, const std::uint16_t* source);
  // The shatter part of Step.
  std::uint32_t StepTiles(std::uint16_t* destination, const std::uint16_t* source);

  // Moves the transition on to the current clock; called once per frame. 0 when the time is
  // over (nothing more is drawn), else 1.
  std::uint32_t Advance();
  // Draws the state of the last Advance into the pixels of `clip` (nullptr: the whole screen):
  // the old picture where the rule still holds it, the new one (already in the destination)
  // elsewhere.
  void Draw(std::uint16_t* destination, const std::uint16_t* source, const RECT* clip) const;
  // The first column of screen row `y` from which Draw leaves nothing but the old picture as of
  // the last Advance, whatever the destination held (the width when there is no such column or
  // the mode cannot tell). What lies under those pixels need not be drawn.
  std::int32_t OldPictureFrom(std::uint32_t y) const;
  // True when OldPictureFrom can tell anything (the gradient modes), so that asking it row by row
  // may pay.
  bool TellsOldPictureRows() const { return gradient_; }

  std::uint32_t GetWidth() const { return width_; }
  std::uint32_t GetHeight() const { return height_; }
  std::uint32_t GetMode() const { return mode_; }
  std::uint32_t GetDuration() const { return duration_; }
  std::uint32_t GetTilesAcross() const { return tilesAcross_; }
  std::uint32_t GetTilesDown() const { return tilesDown_; }
  const RuleTile& GetTile(std::uint32_t index) const { return tiles_[index]; }
  std::uint32_t GetDelaySpan() const { return delaySpan_; }

 private:
  void LayOutTiles();
  // The first column of row `y` whose rule level is at least `level` (any integer); the gradient
  // maps only.
  std::int32_t GradientColumn(std::uint32_t y, std::int32_t level) const;
  void DrawSoftGradient(std::uint16_t* destination, const std::uint16_t* source, const RECT& area,
                        std::uint32_t level) const;
  void DrawTiles(std::uint16_t* destination, const std::uint16_t* source, const RECT& clip) const;

  std::uint32_t width_;
  std::uint32_t height_;
  std::uint8_t* ruleMap_ = nullptr;  // ruleWidth_ x ruleHeight_ levels
  std::uint32_t duration_ = 0;
  std::uint32_t startTime_ = 0;
  std::uint32_t mode_ = kRuleModeHard;
  std::uint32_t ruleWidth_ = 0;
  std::uint32_t ruleHeight_ = 0;
  // A gradient map is one row of column levels that never fall from left to right, each row
  // that row raised by its own first level. columnStarts_[v] is the first column whose level in
  // the first row is at least v (width_ where none is), so the columns of any weight of any row
  // are found without reading the map.
  bool gradient_ = false;
  std::uint32_t columnStarts_[257] = {};
  std::uint32_t tilesAcross_ = 0;
  std::uint32_t tilesDown_ = 0;
  std::uint32_t tileWidth_ = 0;
  std::uint32_t tileHeight_ = 0;
  RuleTile tiles_[kRuleTileCapacity] = {};
  std::uint32_t delaySpan_ = 0;
  // The time of the last Advance (ms since the start).
  std::uint32_t elapsed_ = 0;
};
