// A sprite: one placed picture on the stage (an image rectangle or a plain colour rectangle) at a
// position, scale and alpha on one of 128 priority layers, with an optional cel animation and an
// optional tile transition. The compositor draws DrawRecords; every sprite starts with one, and a
// running tile transition is itself a chain of DrawRecords.
//
// Callers give positions and sizes in the 800x600 virtual space; the sprite stores device pixels.
// Every setter keeps the last drawn rectangle and the dirty rectangle (its union with what the
// sprite covers now) up to date, so that the compositor repaints only what changed.
#pragma once

#include <cstdint>

#include "platform/kernel/wintypes.h"

// Kinds of draw record.
inline constexpr std::uint32_t kDrawKindNone = 0;  // layer sentinels: nothing to draw
inline constexpr std::uint32_t kDrawKindImage = 1;
inline constexpr std::uint32_t kDrawKindFill = 6;

// Blend modes.
inline constexpr std::int16_t kBlendNormal = 0;
inline constexpr std::int16_t kBlendAdd = 1;

// Special words.
inline constexpr std::int16_t kSpecialNone = -1;
// The record carries the running rule-image transition: the compositor steps it instead of
// drawing the record's image.
inline constexpr std::int16_t kSpecialRuleCarrier = -100;

inline constexpr std::int16_t kAlphaOpaque = 256;
inline constexpr std::int16_t kScaleUnit = 1000;  // per mille
inline constexpr int kPriorityCount = 128;        // layers 0 (front) to 127 (back)
inline constexpr int kCelCount = 64;
inline constexpr int kSequenceCount = 16;
inline constexpr int kDissolveBlocks = 64;  // 8 x 8 blocks of the random dissolve

// The unit the compositor links into its layer chains and draws.
struct DrawRecord {
  DrawRecord* next;      // next record of the same layer chain; rewritten every frame
  std::uint32_t size;    // sizeof(DrawRecord)
  std::uint32_t kind;    // kDrawKind...
  std::uint32_t tag;     // copied into the tiles of a transition
  std::uint32_t colour;  // fill colour 0xRRGGBB (fills only)
  std::int16_t blend;    // kBlendNormal or kBlendAdd
  std::int16_t level;
  std::int16_t alpha;    // 0 (invisible) to 256 (opaque)
  std::int16_t angle;    // degrees; no sprite operation sets another value than 0
  std::int16_t centreX;  // device pixels from the destination point: the centre of scaling
  std::int16_t centreY;
  std::int16_t imageSlot;   // CImage slot 0-255; negative: nothing to draw
  std::int16_t sourceLeft;  // device pixels inside the image, right and bottom exclusive; for a
  std::int16_t sourceTop;   // fill left = top = 0 and right, bottom give the size
  std::int16_t sourceRight;
  std::int16_t sourceBottom;
  std::int16_t destX;  // where the source's top-left lands at scale 1000
  std::int16_t destY;
  std::int16_t scaleX;  // per mille
  std::int16_t scaleY;
  std::int16_t special;   // kSpecialNone or kSpecialRuleCarrier
  RECT lastRect;          // screen rectangle covered when last drawn; all -1: none yet
  std::uint32_t changed;  // 1 when the sprite's dirty rectangle holds something to repaint
};

// Sets a record to the defaults every new record and every tile starts from.
void InitDrawRecord(DrawRecord* record);

// 800x600 units to device pixels: v x screen size / virtual size, the product first, truncated
// toward zero.
std::int32_t ToDeviceX(std::int32_t v);
std::int32_t ToDeviceY(std::int32_t v);

// One row of a cel animation.
struct CelRow {
  std::int16_t imageSlot;
  std::int16_t sourceX;  // device pixels
  std::int16_t sourceY;
  std::int16_t width;
  std::int16_t height;
  std::int16_t offsetX;  // added to the destination while this cel shows
  std::int16_t offsetY;
  std::int16_t reserved[3];
  std::int16_t duration;  // ms
  std::int16_t next;      // following row; kCelEnd and kCelHide are markers
};
inline constexpr std::int16_t kCelEnd = -1;   // reaching a row whose next is this ends the sprite
inline constexpr std::int16_t kCelHide = -3;  // reaching a row whose next is this hides it

// State of a running tile transition.
struct TileTransitionState {
  std::uint32_t active;
  std::uint32_t out;  // 1: the sprite finishes when the transition ends
  std::int32_t columns;
  std::int32_t rows;
  std::uint32_t type;
  std::int16_t started;
  std::int16_t duration;  // ms
  std::int16_t param1;
  std::int16_t param2;
  std::int16_t param3;
  std::int32_t savedX;  // position (x 1000) at the start
  std::int32_t savedY;
  std::uint32_t steps;     // S of a staged family
  std::int32_t startTime;  // game clock at the start
};

// State of a cel animation.
struct AnimationState {
  std::uint32_t active;
  std::int16_t sequence;
  std::int16_t currentCel;
  std::int16_t startCel;
  std::uint32_t nextSwitchTime;  // game clock, ms
  // Set when the chain led nowhere (a next link or marker outside the table): the current cel
  // stays shown and no further switch happens; StopAnimation still restores the saved picture.
  std::uint32_t halted;
};

class CSprite {
 public:
  CSprite();
  ~CSprite();
  CSprite(const CSprite&) = delete;
  CSprite& operator=(const CSprite&) = delete;

  // Back to the record defaults; position, source, visibility, rectangles, animation and
  // transition stay.
  void Reset();
  // Image slot and source rectangle; no dirty update (used while building a sprite).
  void SetSource(int slot, int x, int y, int w, int h);
  void SetImage(int slot, int x, int y, int w, int h);
  void InitFill(int x, int y, int w, int h, std::uint32_t colour);
  void SetPosition(int x, int y);
  void SetAnchor(int x, int y);
  void SetScale(int scaleX, int scaleY);  // per mille
  void SetAlpha(std::uint32_t alpha);
  void SetPriority(int priority);
  void SetVisible(std::uint32_t visible);
  void SetCel(int cel, int next, int duration, int slot, int x, int y, int w, int h, int dx, int dy,
              int sequence);
  void StartAnimation(int sequence);
  void StopAnimation();

  // The screen rectangle the sprite covers now: tile mode gives the union of the tiles.
  void GetBounds(RECT* rect, std::uint32_t tileMode) const;
  // dirty = bounds when last is none or equal to bounds, else the union of both; sets changed.
  void UnionDirty(RECT* dirty, const RECT& last, const RECT& bounds);
  // Recomputes the bounds and writes the union of the last rectangle and the bounds.
  void GetDirtyRect(RECT* rect);

  std::uint32_t IsTransitionRunning() const { return transition.active; }
  // Tile transitions: returns 1 when started, 0 for a type that does not exist or a tile grid
  // too large to hold (more than about a million tiles).
  std::uint32_t StartTransition(int type, int duration, int param1, int param2, int param3);
  // 1 when the transition has just ended, else 0.
  std::uint32_t StepTransition();
  // Stops a running transition at once; 0 when none runs.
  std::uint32_t EndTransition();

  // The per-frame step of the compositor's update pass (clock frozen): 1 = link the sprite (or
  // its tiles) into the layers this frame.
  std::uint32_t Update(std::uint32_t* report);

  // The records to link while a transition runs (tiles == nullptr otherwise).
  DrawRecord* FirstTile() const { return tiles; }
  DrawRecord* LastTile() const { return lastTile; }
  // Where the sprite is drawn now: tile mode while tiles exist, else sprite mode.
  void GetDrawnBounds(RECT* rect) const;

  // --- Data (the game's slot operations and the compositor read these) ---
  DrawRecord record;  // first member: the compositor links &record
  std::uint32_t visible;
  std::uint32_t finished;
  std::int32_t x;  // device pixels x 1000 of the anchor point
  std::int32_t y;
  std::int32_t width;  // device pixels of the source rectangle
  std::int32_t height;
  std::int32_t virtualX;  // 800x600 units x 1000 as last set
  std::int32_t virtualY;
  std::int32_t virtualWidth;
  std::int32_t virtualHeight;
  std::int32_t anchorX;  // device pixels inside the source rectangle
  std::int32_t anchorY;
  std::int32_t scaleX;  // per mille
  std::int32_t scaleY;
  std::int32_t angle;
  std::int32_t priority;   // 0-127
  std::int16_t savedSlot;  // picture kept while a cel animation runs
  std::int16_t savedSource[4];
  DrawRecord* tiles;  // rows x columns records of a running transition, or null
  DrawRecord* lastTile;
  RECT dirtyRect;
  RECT bounds;
  TileTransitionState transition;
  AnimationState animation;
  std::int16_t sequenceStarts[kSequenceCount];
  CelRow cels[kCelCount];
  std::uint32_t tileWords[kDissolveBlocks];

 private:
  // Recomputes the bounds (the tiles while they are shown) and the dirty rectangle; sets
  // changed.
  void MarkDirty();
  void FreeTiles();
  std::uint32_t BuildTiles();
  void ComputeTiles(std::int32_t t);
  std::uint32_t UpdateAnimation(std::uint32_t now);
};
