/*
 * Keeps a sprite's state and turns it into the draw record used to put it on the screen. Setters
 * take virtual units, convert them to device pixels and finish through MarkDirty, which joins the
 * place last drawn with the present bounds. Update then advances the tile transition, next the cel
 * animation, and finally composes the destination from cel offset, position and anchor. The cel
 * table and the sequence starts must be filled before an animation can start, and the still image
 * is set aside while one runs. Tiles, while they exist, replace the sprite's own rectangle in the
 * dirty calculation.
 */
#include "player/graphics/sprite.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/kernel/heap.h"
#include "player/system/display.h"
#include "player/system/game_clock.h"

namespace {

// Marks a record that has no last rectangle, so UnionDirty takes the present bounds alone instead
// of stretching them to the screen's corner.
constexpr RECT kNoRect{-1, -1, -1, -1};
constexpr std::int16_t kDefaultLevel = 256;
constexpr std::int32_t kDefaultPriority = 1;

bool IsNoRect(const RECT& r) {
  return r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Positions are kept in 1/1000 pixel; far beyond any screen they stop rather than wrap.
constexpr std::int32_t kPositionLimit = 2000000;
// The limit keeps the product inside 32 bits: 2000000 * 1000 is 2000000000, below 2147483647.
std::int32_t ToPositionUnits(std::int32_t pixels) {
  return std::clamp(pixels, -kPositionLimit, kPositionLimit) * 1000;
}

// The record and cel fields are 16 bits wide; a value such as 40000 is stored as 32767 rather than
// wrapping to a negative one.
std::int16_t Clamp16(std::int32_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
}

// Sets the fields that Reset brings back to their defaults.
void ResetRecordDefaults(DrawRecord* r) {
  r->size = sizeof(DrawRecord);
  r->kind = kDrawKindImage;
  r->tag = 0;
  r->colour = 0;
  r->blend = kBlendNormal;
  r->level = kDefaultLevel;
  r->alpha = kAlphaOpaque;
  r->angle = 0;
  r->centreX = 0;
  r->centreY = 0;
  r->scaleX = kScaleUnit;
  r->scaleY = kScaleUnit;
  r->special = kSpecialNone;
  // lastRect is left out on purpose of this function: a reset sprite still has to clear the place
  // where it was drawn.
  r->next = nullptr;
}

}  // namespace

// The product is taken in 64 bits and the division drops the fraction towards zero. With a virtual
// width of 800 on a screen of 320, 100 becomes 40, while 2 and -2 both become 0.
std::int32_t ToDeviceX(std::int32_t v) {
  const std::int64_t virtualWidth = GetVirtualWidth();
  if (virtualWidth == 0) return 0;
  return static_cast<std::int32_t>(std::int64_t{v} * GetScreenWidth() / virtualWidth);
}

std::int32_t ToDeviceY(std::int32_t v) {
  const std::int64_t virtualHeight = GetVirtualHeight();
  if (virtualHeight == 0) return 0;
  return static_cast<std::int32_t>(std::int64_t{v} * GetScreenHeight() / virtualHeight);
}

// The memset covers the fields that ResetRecordDefaults leaves alone, such as the source rectangle
// and the image slot, so it has to come first.
void InitDrawRecord(DrawRecord* record) {
  std::memset(record, 0, sizeof(*record));
  ResetRecordDefaults(record);
  record->lastRect = kNoRect;
}

CSprite::CSprite() {
  InitDrawRecord(&record);
  visible = 1;
  finished = 0;
  x = y = 0;
  width = height = 0;
  virtualX = virtualY = virtualWidth = virtualHeight = 0;
  anchorX = anchorY = 0;
  scaleX = scaleY = kScaleUnit;
  angle = 0;
  priority = kDefaultPriority;
  savedSlot = 0;
  std::fill(std::begin(savedSource), std::end(savedSource), std::int16_t{0});
  tiles = nullptr;
  lastTile = nullptr;
  dirtyRect = kNoRect;
  bounds = kNoRect;
  transition = TileTransitionState{};
  animation = AnimationState{};
  // -1 means that the sequence is not defined, and StartAnimation refuses it; 0 would name the
  // first cel.
  std::fill(std::begin(sequenceStarts), std::end(sequenceStarts), std::int16_t{-1});
  std::memset(cels, 0, sizeof(cels));
  std::fill(std::begin(tileWords), std::end(tileWords), 0u);
}

CSprite::~CSprite() { FreeTiles(); }

void CSprite::FreeTiles() {
  LocalFree(tiles);
  tiles = nullptr;
  // Update writes through lastTile when it is not null, so it is cleared together with the array.
  lastTile = nullptr;
}

// Position, source rectangle and last rectangle stay. Nothing is marked dirty here; the new state
// reaches dirtyRect with the next call that marks.
void CSprite::Reset() {
  ResetRecordDefaults(&record);
  priority = kDefaultPriority;
  anchorX = anchorY = 0;
  angle = 0;
  scaleX = scaleY = kScaleUnit;
}

void CSprite::SetSource(int slot, int sx, int sy, int w, int h) {
  record.imageSlot = Clamp16(slot);
  record.sourceLeft = Clamp16(ToDeviceX(sx));
  record.sourceTop = Clamp16(ToDeviceY(sy));
  // The size is converted by itself and added to the converted left edge, so a picture keeps one
  // device width wherever it lies in its image. The width is then read back from the clamped
  // edges, to agree with the record.
  record.sourceRight = Clamp16(record.sourceLeft + ToDeviceX(w));
  record.sourceBottom = Clamp16(record.sourceTop + ToDeviceY(h));
  width = record.sourceRight - record.sourceLeft;
  height = record.sourceBottom - record.sourceTop;
  virtualWidth = w;
  virtualHeight = h;
}

void CSprite::SetImage(int slot, int sx, int sy, int w, int h) {
  SetSource(slot, sx, sy, w, h);
  MarkDirty();
}

void CSprite::InitFill(int fx, int fy, int w, int h, std::uint32_t colour) {
  ResetRecordDefaults(&record);
  record.kind = kDrawKindFill;
  record.colour = colour;
  record.imageSlot = 0;
  priority = kDefaultPriority;
  anchorX = anchorY = 0;
  x = ToPositionUnits(ToDeviceX(fx));
  y = ToPositionUnits(ToDeviceY(fy));
  // A narrow fill can convert to 0 pixels (2 units at 320 to 800), so at least one column is kept.
  width = std::max(1, ToDeviceX(w));
  height = ToDeviceY(h);
  record.sourceLeft = 0;
  record.sourceTop = 0;
  record.sourceRight = Clamp16(width);
  record.sourceBottom = Clamp16(height);
  MarkDirty();
}

void CSprite::SetPosition(int px, int py) {
  x = ToPositionUnits(ToDeviceX(px));
  y = ToPositionUnits(ToDeviceY(py));
  virtualX = ToPositionUnits(px);
  virtualY = ToPositionUnits(py);
  MarkDirty();
}

void CSprite::SetAnchor(int ax, int ay) {
  anchorX = ToDeviceX(ax);
  anchorY = ToDeviceY(ay);
  MarkDirty();
}

void CSprite::SetScale(int sx, int sy) {
  scaleX = sx;
  scaleY = sy;
  MarkDirty();
}

void CSprite::SetAlpha(std::uint32_t a) {
  // The parameter is unsigned, so a negative argument arrives as a huge value and ends as opaque.
  record.alpha = static_cast<std::int16_t>(std::min<std::uint32_t>(a, kAlphaOpaque));
  MarkDirty();
}

void CSprite::SetPriority(int p) {
  // A priority outside 0 to kPriorityCount - 1 is ignored and the old one stays.
  if (p >= 0 && p < kPriorityCount) priority = p;
  MarkDirty();
}

void CSprite::SetVisible(std::uint32_t v) {
  if (v == visible) return;
  visible = v != 0 ? 1 : 0;
  MarkDirty();
}

// Fills one row of the cel table. A sequence number in range also makes this row that sequence's
// first cel; any other number, such as -1, leaves the starts alone.
void CSprite::SetCel(int cel, int next, int duration, int slot, int cx, int cy, int w, int h,
                     int dx, int dy, int sequence) {
  if (cel < 0 || cel >= kCelCount) return;
  CelRow& row = cels[cel];
  row.imageSlot = Clamp16(slot);
  row.sourceX = Clamp16(ToDeviceX(cx));
  row.sourceY = Clamp16(ToDeviceY(cy));
  row.width = Clamp16(ToDeviceX(w));
  row.height = Clamp16(ToDeviceY(h));
  row.offsetX = Clamp16(ToDeviceX(dx));
  row.offsetY = Clamp16(ToDeviceY(dy));
  std::fill(std::begin(row.reserved), std::end(row.reserved), std::int16_t{-1});
  row.duration = Clamp16(duration);
  row.next = Clamp16(next);
  if (sequence >= 0 && sequence < kSequenceCount)
    sequenceStarts[sequence] = static_cast<std::int16_t>(cel);
}

namespace {

// Puts the cel's picture into the record and its size into the sprite. The cel's offset is not
// applied here: GetBounds and UpdateAnimation each add it.
void ShowCel(DrawRecord* r, const CelRow& row, std::int32_t* width, std::int32_t* height) {
  r->imageSlot = row.imageSlot;
  r->sourceLeft = row.sourceX;
  r->sourceTop = row.sourceY;
  r->sourceRight = Clamp16(row.sourceX + row.width);
  r->sourceBottom = Clamp16(row.sourceY + row.height);
  *width = r->sourceRight - r->sourceLeft;
  *height = r->sourceBottom - r->sourceTop;
}

}  // namespace

void CSprite::StartAnimation(int sequence) {
  // Only a defined sequence can start: its first cel is the row shown.
  if (sequence < 0 || sequence >= kSequenceCount) return;
  const std::int16_t start = sequenceStarts[sequence];
  if (start < 0 || start >= kCelCount) return;
  // Saved only when no animation is running. Starting another sequence over a running one would
  // otherwise save a cel, and StopAnimation would bring that back instead of the still image.
  if (!animation.active) {
    savedSlot = record.imageSlot;
    savedSource[0] = record.sourceLeft;
    savedSource[1] = record.sourceTop;
    savedSource[2] = record.sourceRight;
    savedSource[3] = record.sourceBottom;
  }
  animation.active = 1;
  animation.halted = 0;
  animation.sequence = static_cast<std::int16_t>(sequence);
  animation.currentCel = start;
  animation.startCel = start;
  animation.nextSwitchTime =
      GetClock() + static_cast<std::uint32_t>(static_cast<std::int32_t>(cels[start].duration));
  // currentCel and the new size must be in place before MarkDirty, as the bounds depend on both.
  ShowCel(&record, cels[start], &width, &height);
  MarkDirty();
}

void CSprite::StopAnimation() {
  if (!animation.active) return;
  record.imageSlot = savedSlot;
  record.sourceLeft = savedSource[0];
  record.sourceTop = savedSource[1];
  record.sourceRight = savedSource[2];
  record.sourceBottom = savedSource[3];
  width = record.sourceRight - record.sourceLeft;
  height = record.sourceBottom - record.sourceTop;
  animation.active = 0;
  animation.halted = 0;
  MarkDirty();
}

void CSprite::GetBounds(RECT* rect, std::uint32_t tileMode) const {
  if (tileMode && tiles != nullptr) {
    const std::int32_t count = transition.columns * transition.rows;
    for (std::int32_t i = 0; i < count; ++i) {
      const DrawRecord& t = tiles[i];
      // A tile's extent is its destination plus its source size; the sprite's scale plays no part.
      RECT r{t.destX, t.destY, t.destX + t.sourceRight - t.sourceLeft,
             t.destY + t.sourceBottom - t.sourceTop};
      if (i == 0) {
        *rect = r;
      } else {
        rect->left = std::min(rect->left, r.left);
        rect->top = std::min(rect->top, r.top);
        rect->right = std::max(rect->right, r.right);
        rect->bottom = std::max(rect->bottom, r.bottom);
      }
    }
    return;
  }
  // The cel shown adds its offset to where the sprite is drawn.
  std::int32_t offsetX = 0;
  std::int32_t offsetY = 0;
  if (animation.active && animation.currentCel >= 0 && animation.currentCel < kCelCount) {
    offsetX = cels[animation.currentCel].offsetX;
    offsetY = cels[animation.currentCel].offsetY;
  }
  // Fills are drawn at their natural size whatever the scale.
  const bool scaled = record.kind != kDrawKindFill;
  const std::int64_t sx = scaled ? scaleX : kScaleUnit;
  const std::int64_t sy = scaled ? scaleY : kScaleUnit;
  // Scale is in thousandths and the anchor scales with the picture. With x 100000, anchor 10,
  // width 40 and scale 500, left is 100 - 5 = 95 and right is 95 + 20 = 115.
  const std::int64_t left = x / 1000 + offsetX - anchorX * sx / 1000;
  const std::int64_t top = y / 1000 + offsetY - anchorY * sy / 1000;
  rect->left = static_cast<LONG>(left);
  rect->top = static_cast<LONG>(top);
  rect->right = static_cast<LONG>(left + width * sx / 1000);
  rect->bottom = static_cast<LONG>(top + height * sy / 1000);
}

void CSprite::GetDrawnBounds(RECT* rect) const { GetBounds(rect, tiles != nullptr ? 1 : 0); }

// Gives the area to redraw: the old place, to uncover what lay beneath, and the new one. From
// 10..20 to 15..25 the horizontal span is 10..25. The record counts as changed even when the
// rectangle is the same, since its content may differ.
void CSprite::UnionDirty(RECT* dirty, const RECT& last, const RECT& now) {
  if (IsNoRect(last) || SameRect(last, now)) {
    *dirty = now;
  } else {
    dirty->left = std::min(last.left, now.left);
    dirty->top = std::min(last.top, now.top);
    dirty->right = std::max(last.right, now.right);
    dirty->bottom = std::max(last.bottom, now.bottom);
  }
  record.changed = 1;
}

// Not a plain query: it refreshes bounds and sets the record's changed flag.
void CSprite::GetDirtyRect(RECT* rect) {
  GetDrawnBounds(&bounds);
  UnionDirty(rect, record.lastRect, bounds);
}

void CSprite::MarkDirty() {
  // While tiles are shown they are what is drawn; the sprite itself comes back when they go.
  GetDrawnBounds(&bounds);
  // dirtyRect is replaced, not added to, so places passed through between two draws do not enlarge
  // it.
  UnionDirty(&dirtyRect, record.lastRect, bounds);
}

std::uint32_t CSprite::UpdateAnimation(std::uint32_t now) {
  // The signed difference keeps the test right across the wrap of the clock: with the switch due
  // at 5 and now 10 ms before it, the result is -10. At most one cel is advanced per call, however
  // late it comes.
  if (!animation.halted && static_cast<std::int32_t>(now - animation.nextSwitchTime) >= 0) {
    const std::int16_t next = cels[animation.currentCel].next;
    if (next < 0 || next >= kCelCount) {
      // A chain that leads outside the table ends here: the current cel stays.
      animation.halted = 1;
    } else {
      animation.currentCel = next;
      const CelRow& row = cels[next];
      // A row whose next is an end or hide marker is not shown when the chain reaches it; it only
      // carries the marker.
      if (row.next == kCelEnd) {
        finished = 1;
        return 0;
      }
      if (row.next == kCelHide) {
        // The hide marker has no row after it: the animation stops with the sprite hidden.
        animation.halted = 1;
        if (visible) {
          visible = 0;
          MarkDirty();
        }
        return 0;
      }
      ShowCel(&record, row, &width, &height);
      animation.nextSwitchTime =
          now + static_cast<std::uint32_t>(static_cast<std::int32_t>(row.duration));
      MarkDirty();
    }
  }
  // Adds to the destination, which Update has just set to 0; without that the offset would pile up
  // from call to call. A halted animation still gets its offset.
  const CelRow& shown = cels[animation.currentCel];
  record.destX = Clamp16(record.destX + shown.offsetX);
  record.destY = Clamp16(record.destY + shown.offsetY);
  return 1;
}

std::uint32_t CSprite::Update(std::uint32_t* report) {
  if (finished) return 0;
  // Without an image neither the transition nor the animation moves on.
  if (record.imageSlot < 0) return 1;
  record.next = nullptr;
  if (transition.active && lastTile != nullptr) lastTile->next = nullptr;
  record.destX = 0;
  record.destY = 0;

  if (transition.active) {
    // Read before the step, so that the report and the ending below rest on the values it started
    // from, whatever the step does to them.
    const std::uint32_t type = transition.type;
    const std::uint32_t out = transition.out;
    const std::uint32_t param3 = static_cast<std::uint32_t>(transition.param3);
    // On 0 the sprite's own placing and its cel animation are skipped for this call.
    if (StepTransition() == 0) return 1;
    if (report != nullptr) {
      if (type == 63) *report = 256;
      if (type == 191) *report = param3 != 0 ? 512 : 0;
    }
    if (out) {
      finished = 1;
      return 0;
    }
  }
  if (animation.active) {
    if (UpdateAnimation(GetClock()) == 0) return 0;
  }
  // destX already holds the cel's offset. The anchor is subtracted unscaled and also handed on as
  // the centre, beside scale and angle.
  record.destX = Clamp16(record.destX + x / 1000 - anchorX);
  record.destY = Clamp16(record.destY + y / 1000 - anchorY);
  record.centreX = Clamp16(anchorX);
  record.centreY = Clamp16(anchorY);
  record.scaleX = Clamp16(scaleX);
  record.scaleY = Clamp16(scaleY);
  record.angle = Clamp16(angle);
  return 1;
}
