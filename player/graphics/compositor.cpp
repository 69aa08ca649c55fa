#include "player/graphics/compositor.h"

#include <algorithm>

#include "player/graphics/back_buffer.h"
#include "player/graphics/image.h"
#include "player/graphics/message_text.h"
#include "player/graphics/region_list.h"
#include "player/graphics/rule_transition.h"
#include "player/graphics/sprite.h"
#include "player/system/frame_buffer.h"
#include "player/system/game_clock.h"
#include "player/system/system.h"

namespace {

constexpr int kImageSlots = 256;

// The image a record may draw from: a valid slot holding pixels.
const CImage* ImageOf(const DrawTarget& target, std::int32_t slot) {
  if (slot < 0 || slot >= kImageSlots || target.images == nullptr) return nullptr;
  const CImage* image = target.images[slot];
  if (image == nullptr || image->pixels == nullptr || image->format == kImageNone) return nullptr;
  return image;
}

// Cuts a source rectangle to the image, moving the destination point by what is cut at the
// left and top.
bool ClipSourceToImage(const CImage& image, RECT* source, std::int32_t* x, std::int32_t* y) {
  if (source->left < 0) {
    *x -= source->left;
    source->left = 0;
  }
  if (source->top < 0) {
    *y -= source->top;
    source->top = 0;
  }
  source->right = std::min<LONG>(source->right, static_cast<LONG>(image.width));
  source->bottom = std::min<LONG>(source->bottom, static_cast<LONG>(image.height));
  return source->right > source->left && source->bottom > source->top;
}

// Cuts a (width x height) area placed at (*x, *y) to the clip, moving the source's top-left
// with it. False when nothing remains.
bool ClipToRect(const RECT& clip, RECT* source, std::int32_t* x, std::int32_t* y) {
  const std::int32_t w = source->right - source->left;
  const std::int32_t h = source->bottom - source->top;
  if (w <= 0 || h <= 0) return false;
  std::int32_t left = *x;
  std::int32_t top = *y;
  std::int32_t right = left + w;
  std::int32_t bottom = top + h;
  if (right <= clip.left || bottom <= clip.top || left >= clip.right || top >= clip.bottom) {
    return false;
  }
  if (left < clip.left) {
    source->left += clip.left - left;
    left = clip.left;
  }
  if (top < clip.top) {
    source->top += clip.top - top;
    top = clip.top;
  }
  right = std::min<std::int32_t>(right, clip.right);
  bottom = std::min<std::int32_t>(bottom, clip.bottom);
  source->right = source->left + (right - left);
  source->bottom = source->top + (bottom - top);
  *x = left;
  *y = top;
  return right > left && bottom > top;
}

void DrawFill(const DrawTarget& target, const DrawRecord& node, const RECT& clip) {
  if (node.alpha < 1) return;
  RECT area{0, 0, node.sourceRight - node.sourceLeft, node.sourceBottom - node.sourceTop};
  std::int32_t x = node.destX;
  std::int32_t y = node.destY;
  if (!ClipToRect(clip, &area, &x, &y)) return;
  const RECT size{0, 0, area.right - area.left, area.bottom - area.top};
  const std::uint32_t alpha = static_cast<std::uint32_t>(std::min<std::int16_t>(node.alpha, 256));
  if (node.blend == kBlendNormal) {
    FillRect565(node.colour, target.pixels, target.width, x, y, size, alpha);
  } else if (node.blend == kBlendAdd) {
    FillRectAdd565(node.colour, target.pixels, target.width, x, y, size, alpha);
  }
}

// Moves the rule transition on, the first time in a frame it is met; false when there is nothing
// to draw (no transition, or it ended now and was deleted). Both it and the capture must have the
// screen's size; anything else ends it.
bool StepRuleFrame(const DrawTarget& target, const CImage& capture, RuleFrame* rule) {
  if (rule == nullptr || rule->transition == nullptr || *rule->transition == nullptr) return false;
  if (rule->advanced) return true;
  rule->advanced = true;
  CRuleTransition*& transition = *rule->transition;
  const auto width = static_cast<std::uint32_t>(target.width);
  const auto height = static_cast<std::uint32_t>(target.height);
  const bool fits = capture.format == kImageRgb565 && capture.width == width &&
                    capture.height == height && transition->GetWidth() == width &&
                    transition->GetHeight() == height;
  if (!fits || transition->Advance() == 0) {
    delete transition;
    transition = nullptr;
    return false;
  }
  return true;
}

// The carrier of the rule transition: the transition draws the captured old screen over the new
// picture.
void DrawRuleCarrier(const DrawTarget& target, const CImage& capture, const RECT& clip,
                     RuleFrame* rule) {
  if (!StepRuleFrame(target, capture, rule)) return;
  (*rule->transition)->Draw(target.pixels, capture.pixels, &clip);
}

void DrawImage(const DrawTarget& target, const DrawRecord& node, const RECT& clip,
               RuleFrame* rule) {
  if (node.imageSlot < 0) return;
  if (node.alpha < 1 && node.special < 0) return;
  const CImage* image = ImageOf(target, node.imageSlot);
  if (image == nullptr) return;
  const std::uint32_t alpha =
      static_cast<std::uint32_t>(std::clamp<std::int16_t>(node.alpha, 0, 256));

  if (node.scaleX == kScaleUnit && node.scaleY == kScaleUnit && node.angle == 0) {
    if (node.blend == kBlendNormal && node.special == kSpecialRuleCarrier) {
      DrawRuleCarrier(target, *image, clip, rule);
      return;
    }
    RECT source{node.sourceLeft, node.sourceTop, node.sourceRight, node.sourceBottom};
    std::int32_t x = node.destX;
    std::int32_t y = node.destY;
    if (!ClipSourceToImage(*image, &source, &x, &y)) return;
    if (!ClipToRect(clip, &source, &x, &y)) return;
    if (node.blend == kBlendNormal && node.special < 0) {
      image->Draw(target.pixels, target.width, x, y, source, alpha);
    } else if (node.blend == kBlendAdd) {
      image->DrawAdd(target.pixels, target.width, x, y, source, alpha);
    }
    return;
  }

  // Scaled: only normal blending exists, and a scale of 0 or less draws nothing.
  if (node.blend != kBlendNormal) return;
  if ((node.scaleX <= 0 || node.scaleY <= 0) && node.angle == 0) return;
  DrawRecord item = node;
  // Keep the source inside the image; the part cut at the left or top moves the destination
  // point and the centre with it, so the rest stays where it was.
  if (item.sourceLeft < 0) {
    item.destX = static_cast<std::int16_t>(item.destX - item.sourceLeft);
    item.centreX = static_cast<std::int16_t>(item.centreX + item.sourceLeft);
    item.sourceLeft = 0;
  }
  if (item.sourceTop < 0) {
    item.destY = static_cast<std::int16_t>(item.destY - item.sourceTop);
    item.centreY = static_cast<std::int16_t>(item.centreY + item.sourceTop);
    item.sourceTop = 0;
  }
  item.sourceRight = static_cast<std::int16_t>(
      std::min<std::int32_t>(item.sourceRight, static_cast<std::int32_t>(image->width)));
  item.sourceBottom = static_cast<std::int16_t>(
      std::min<std::int32_t>(item.sourceBottom, static_cast<std::int32_t>(image->height)));
  if (item.sourceRight <= item.sourceLeft || item.sourceBottom <= item.sourceTop) return;
  image->DrawAffine(target.pixels, target.width, item, nullptr, clip, alpha, target.smoothing);
}

}  // namespace

void DrawNodeClipped(const DrawTarget& target, const DrawRecord& node, const RECT& clip,
                     RuleFrame* rule) {
  if (target.pixels == nullptr) return;
  // Never draw outside the surface, whatever the caller's rectangle.
  const RECT area{std::max<LONG>(clip.left, 0), std::max<LONG>(clip.top, 0),
                  std::min<LONG>(clip.right, target.width),
                  std::min<LONG>(clip.bottom, target.height)};
  if (area.left >= area.right || area.top >= area.bottom) return;
  switch (node.kind) {
    case kDrawKindFill:
      DrawFill(target, node, area);
      break;
    case kDrawKindImage:
      DrawImage(target, node, area, rule);
      break;
    default:
      break;  // the sentinels and anything unknown draw nothing
  }
}

RECT OpaqueArea(const DrawTarget& target, const DrawRecord& node) {
  const RECT none{0, 0, 0, 0};
  if (node.kind != kDrawKindImage || node.blend != kBlendNormal || node.special >= 0 ||
      node.special == kSpecialRuleCarrier || node.alpha < 256 || node.scaleX != kScaleUnit ||
      node.scaleY != kScaleUnit || node.angle != 0) {
    return none;
  }
  const CImage* image = ImageOf(target, node.imageSlot);
  // Pictures with an alpha plane let what lies under them show through.
  if (image == nullptr || (image->format != kImageRgb565 && image->format != kImagePalette8)) {
    return none;
  }
  RECT source{node.sourceLeft, node.sourceTop, node.sourceRight, node.sourceBottom};
  std::int32_t x = node.destX;
  std::int32_t y = node.destY;
  const RECT screen{0, 0, target.width, target.height};
  if (!ClipSourceToImage(*image, &source, &x, &y) || !ClipToRect(screen, &source, &x, &y)) {
    return none;
  }
  return RECT{x, y, x + (source.right - source.left), y + (source.bottom - source.top)};
}

void ClearOutside(const DrawTarget& target, const RECT& rect, const RECT& keep) {
  const RECT inner{std::max(rect.left, keep.left), std::max(rect.top, keep.top),
                   std::min(rect.right, keep.right), std::min(rect.bottom, keep.bottom)};
  if (inner.left >= inner.right || inner.top >= inner.bottom) {
    ClearRect565(target.pixels, target.width, 0, rect);
    return;
  }
  // The bands above and below the kept part, then the pieces left and right of it.
  const RECT pieces[] = {{rect.left, rect.top, rect.right, inner.top},
                         {rect.left, inner.bottom, rect.right, rect.bottom},
                         {rect.left, inner.top, inner.left, inner.bottom},
                         {inner.right, inner.top, rect.right, inner.bottom}};
  for (const RECT& piece : pieces) {
    if (piece.left < piece.right && piece.top < piece.bottom) {
      ClearRect565(target.pixels, target.width, 0, piece);
    }
  }
}

bool OffsetPresentRect(const RECT& rect, std::int32_t dx, std::int32_t dy, RECT* target,
                       POINT* read) {
  *target = rect;
  read->x = rect.left;
  read->y = rect.top;
  if (dx > 0) {
    target->left += dx;
  } else if (dx < 0) {
    target->right += dx;
    read->x -= dx;
  }
  if (dy > 0) {
    target->top += dy;
  } else if (dy < 0) {
    target->bottom += dy;
    read->y -= dy;
  }
  return target->right > target->left && target->bottom > target->top;
}

// --- CSystem members ---

namespace {

DrawTarget TargetOf(CSystem& system) {
  DrawTarget target{};
  if (system.backBuffer != nullptr) {
    target.pixels = system.backBuffer->GetBits();
    target.width = static_cast<std::int32_t>(system.backBuffer->GetWidth());
    target.height = static_cast<std::int32_t>(system.backBuffer->GetHeight());
  }
  target.images = system.images;
  target.smoothing = system.settings.LINER_MODE;
  return target;
}

// A node that draws the running rule transition when it is drawn (as DrawImage decides).
bool DrawsRuleCarrier(const DrawTarget& target, const DrawRecord& node) {
  return node.kind == kDrawKindImage && node.special == kSpecialRuleCarrier &&
         node.blend == kBlendNormal && node.imageSlot >= 0 && node.alpha >= 1 &&
         node.scaleX == kScaleUnit && node.scaleY == kScaleUnit && node.angle == 0 &&
         ImageOf(target, node.imageSlot) != nullptr;
}

// The carrier of the running rule transition in this frame's chain, with the transition moved
// on to this frame as its first drawing would move it, so that where it will leave nothing but
// the old picture is known before anything under it is drawn. Null when no carrier is drawn, the
// transition has ended (and been deleted) with this step, or it cannot tell (the shatter modes).
const DrawRecord* StepRuleCarrierFirst(const DrawTarget& target, const DrawRecord* chainStart,
                                       const CRegionList& regions, RuleFrame* rule) {
  if (*rule->transition == nullptr) return nullptr;
  const DrawRecord* carrier = chainStart;
  while (carrier != nullptr && !DrawsRuleCarrier(target, *carrier)) carrier = carrier->next;
  if (carrier == nullptr) return nullptr;
  // It is stepped only in a frame that draws some pixel.
  bool drawn = false;
  const std::uint32_t count = regions.GetCount();
  for (std::uint32_t i = 0; i < count && !drawn; ++i) {
    RECT rect;
    if (regions.GetRect(i, &rect) != 1) continue;
    drawn = std::max<LONG>(rect.left, 0) < std::min<LONG>(rect.right, target.width) &&
            std::max<LONG>(rect.top, 0) < std::min<LONG>(rect.bottom, target.height);
  }
  if (!drawn || !StepRuleFrame(target, *ImageOf(target, carrier->imageSlot), rule)) return nullptr;
  return (*rule->transition)->TellsOldPictureRows() ? carrier : nullptr;
}

// Rows of a band may leave the old picture from columns this far apart, drawn up to the
// rightmost of them: fewer bands, each of which walks the whole chain.
constexpr LONG kBandSlack = 32;

// One dirty rectangle under a running rule transition whose carrier is `carrier`: what lies
// under the carrier is drawn only left of where the transition leaves nothing but the old
// picture, in bands of rows; the carrier and all in front of it over the whole rectangle.
void RenderUnderRuleWipe(const DrawTarget& target, const DrawRecord* chainStart,
                         const DrawRecord* carrier, const RECT& rect, bool clear, const RECT& cover,
                         RuleFrame* rule) {
  const CRuleTransition& transition = **rule->transition;
  auto edgeOf = [&](LONG y) {
    return std::clamp<LONG>(transition.OldPictureFrom(static_cast<std::uint32_t>(y)), rect.left,
                            rect.right);
  };
  const LONG top = std::max<LONG>(rect.top, 0);
  const LONG bottom = std::min<LONG>(rect.bottom, target.height);
  for (LONG y = top; y < bottom;) {
    LONG low = edgeOf(y);
    LONG high = low;
    LONG end = y + 1;
    for (; end < bottom; ++end) {
      const LONG edge = edgeOf(end);
      if (std::max(high, edge) - std::min(low, edge) > kBandSlack) break;
      low = std::min(low, edge);
      high = std::max(high, edge);
    }
    const RECT under{rect.left, y, high, end};
    if (under.left < under.right) {
      if (clear) ClearOutside(target, under, cover);
      for (const DrawRecord* node = chainStart; node != carrier; node = node->next) {
        DrawNodeClipped(target, *node, under, rule);
      }
    }
    const RECT band{rect.left, y, rect.right, end};
    for (const DrawRecord* node = carrier; node != nullptr; node = node->next) {
      DrawNodeClipped(target, *node, band, rule);
    }
    y = end;
  }
}

}  // namespace

void CSystem::ResetLayerLists() {
  for (int p = 0; p < kPriorityCount; ++p) {
    DrawRecord& sentinel = layerSentinels[p];
    InitDrawRecord(&sentinel);
    sentinel.kind = kDrawKindNone;
    sentinel.next = p > 0 ? &layerSentinels[p - 1] : nullptr;
    layerHeads[p] = &sentinel;
  }
}

void CSystem::SortSprites() {
  GetClock();
  SetClockFrozen(1);
  for (CSprite* sprite : sprites) {
    if (sprite == nullptr) continue;
    if (sprite->Update(&spriteUpdateParameter) == 0) continue;
    if (!sprite->visible) continue;
    const int priority = std::clamp(sprite->priority, 0, kPriorityCount - 1);
    DrawRecord* sentinel = layerHeads[priority];
    if (sentinel == nullptr) continue;
    if (sprite->IsTransitionRunning() && sprite->FirstTile() != nullptr) {
      sprite->LastTile()->next = sentinel->next;
      sentinel->next = sprite->FirstTile();
    } else {
      sprite->record.next = sentinel->next;
      sentinel->next = &sprite->record;
    }
  }
  SetClockFrozen(0);
}

void CSystem::ReapSprites() {
  for (CSprite*& sprite : sprites) {
    if (sprite == nullptr || !sprite->finished) continue;
    sprite->EndTransition();
    // Where it was last drawn and where it would be: both show what lies under it now.
    RECT covered;
    sprite->GetDirtyRect(&covered);
    if (regions != nullptr) regions->AddRect(&covered, 1);
    delete sprite;
    sprite = nullptr;
  }
}

void CSystem::InvalidateChangedSprites() {
  for (CSprite* sprite : sprites) {
    if (sprite == nullptr || !sprite->record.changed) continue;
    RECT dirty = sprite->dirtyRect;
    if (regions != nullptr) regions->AddRect(&dirty, 1);
    sprite->record.changed = 0;
    sprite->GetDrawnBounds(&sprite->record.lastRect);
  }
}

void CSystem::RenderRegions(DrawRecord* chainStart) {
  if (regions == nullptr) return;
  const DrawTarget target = TargetOf(*this);
  if (target.pixels == nullptr) return;
  RuleFrame rule{&ruleTransition, false};
  // Only where the cover sprite is drawn this frame, and drawn opaque, may the clearing be left
  // out: anywhere else the old pixels would show through.
  RECT cover{0, 0, 0, 0};
  if (clearCoverSlot >= 0 && clearCoverSlot < kSpriteSlotCount &&
      sprites[clearCoverSlot] != nullptr) {
    const DrawRecord* record = &sprites[clearCoverSlot]->record;
    for (const DrawRecord* node = chainStart; node != nullptr; node = node->next) {
      if (node == record) {
        cover = OpaqueArea(target, *record);
        break;
      }
    }
  }
  const DrawRecord* carrier = StepRuleCarrierFirst(target, chainStart, *regions, &rule);
  const std::uint32_t count = regions->GetCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    RECT rect;
    if (regions->GetRect(i, &rect) != 1) continue;
    if (carrier != nullptr) {
      RenderUnderRuleWipe(target, chainStart, carrier, rect, clearBeforeDraw != 0, cover, &rule);
      continue;
    }
    if (clearBeforeDraw) ClearOutside(target, rect, cover);
    for (const DrawRecord* node = chainStart; node != nullptr; node = node->next) {
      DrawNodeClipped(target, *node, rect, &rule);
    }
  }
}

std::uint32_t CSystem::Render(DrawRecord* chainStart) {
  RenderRegions(chainStart);
  if (messageText != nullptr && messageText->hiddenByReader == 0) {
    messageText->MarkDirtyCells(regions);
    messageText->Draw(backBuffer, static_cast<int>(TextSmoothingLevel(settings)),
                      static_cast<int>(settings.MESSAGE_SADOW));
  }
  return 1;
}

void CSystem::DrawSprite(DrawRecord* record, const RECT* clip) {
  if (record == nullptr) return;
  const DrawTarget target = TargetOf(*this);
  const RECT whole{0, 0, target.width, target.height};
  // Drawn on its own, a carrier moves its transition on by one frame.
  RuleFrame rule{&ruleTransition, false};
  DrawNodeClipped(target, *record, clip != nullptr ? *clip : whole, &rule);
}

std::uint32_t CSystem::PresentDirty(std::uint32_t whole, const POINT* offsets) {
  // A back buffer whose pixels could not be allocated has nothing to show.
  if (backBuffer == nullptr || backBuffer->GetBits() == nullptr || regions == nullptr) return 1;
  const std::uint32_t count = whole ? 1 : regions->GetCount();
  if (count == 0) return 1;
  void* screen = FrameBufferBeginDraw();
  if (screen == nullptr) return 0;
  const std::int32_t dx = offsets != nullptr ? offsets->x : 0;
  const std::int32_t dy = offsets != nullptr ? offsets->y : 0;
  const RECT all{0, 0, static_cast<LONG>(backBuffer->GetWidth()),
                 static_cast<LONG>(backBuffer->GetHeight())};
  for (std::uint32_t i = 0; i < count; ++i) {
    RECT rect = all;
    if (!whole) regions->GetRect(i, &rect);
    RECT target;
    POINT read;
    if (!OffsetPresentRect(rect, dx, dy, &target, &read)) continue;
    backBuffer->Present(0, screen, &target, &read);
  }
  FrameBufferEndDraw();
  return 1;
}
