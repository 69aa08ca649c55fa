// A stage for the compositor tests: a system object on a fresh headless device, its images made
// in memory, and the frame step's drawing half (sprite passes, render, present).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ce/device/testing.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/image.h"
#include "player/graphics/region_list.h"
#include "player/graphics/sprite.h"
#include "player/system/frame_buffer.h"
#include "player/system/system.h"
#include "sprite_test_support.h"

namespace sprite_testing {

class Stage {
 public:
  Stage() {
    system.regions->SetSize(static_cast<std::int32_t>(system.backBuffer->GetWidth()),
                            static_cast<std::int32_t>(system.backBuffer->GetHeight()));
    FrameBufferGetProperties(&system.backBuffer->displayProperties);
    system.ResetLayerLists();
  }

  // A format-16 (alpha false) or format-24 image in `slot` whose pixel and alpha values are
  // made by the given functions of (x, y).
  template <typename Pixel, typename Alpha>
  CImage* MakeImage(int slot, std::uint32_t w, std::uint32_t h, bool alpha, Pixel pixel,
                    Alpha alphaOf) {
    delete system.images[slot];
    auto* image = new CImage();
    image->CreateBlank(w, h, 0, alpha ? 3 : 2);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        image->pixels[y * w + x] = static_cast<std::uint16_t>(pixel(x, y));
        if (alpha) image->alpha[y * w + x] = static_cast<std::uint8_t>(alphaOf(x, y));
      }
    }
    system.images[slot] = image;
    return image;
  }
  CImage* MakeSolid(int slot, std::uint32_t w, std::uint32_t h, std::uint16_t colour) {
    return MakeImage(
        slot, w, h, false, [&](std::uint32_t, std::uint32_t) { return colour; },
        [](std::uint32_t, std::uint32_t) { return 255; });
  }

  // A sprite built the way the game's slot operations build one (virtual units).
  CSprite* MakeSprite(int slot, int image, int sx, int sy, int w, int h, int x, int y,
                      int priority) {
    RemoveSprite(slot);
    auto* sprite = new CSprite();
    sprite->Reset();
    sprite->SetSource(image, sx, sy, w, h);
    sprite->SetPosition(x, y);
    sprite->SetPriority(priority);
    sprite->SetAnchor(0, 0);
    system.sprites[slot] = sprite;
    return sprite;
  }
  CSprite* MakeFill(int slot, int x, int y, int w, int h, std::uint32_t colour, int priority) {
    RemoveSprite(slot);
    auto* sprite = new CSprite();
    sprite->InitFill(x, y, w, h, colour);
    sprite->SetPriority(priority);
    system.sprites[slot] = sprite;
    return sprite;
  }
  // Deletes a sprite the way the game does: its rectangle is repainted.
  void RemoveSprite(int slot) {
    CSprite*& sprite = system.sprites[slot];
    if (sprite == nullptr) return;
    RECT rect;
    sprite->GetDirtyRect(&rect);
    system.regions->AddRect(&rect, 1);
    sprite->EndTransition();
    delete sprite;
    sprite = nullptr;
  }
  void MarkAll() {
    RECT all{0, 0, static_cast<LONG>(Width()), static_cast<LONG>(Height())};
    system.regions->AddRect(&all, 1);
  }

  // The drawing half of a due frame; `whole` redraws the whole screen from scratch.
  void Frame(bool present = true, bool whole = false) {
    system.SortSprites();
    system.ReapSprites();
    system.InvalidateChangedSprites();
    if (whole) MarkAll();
    system.Render(system.layerHeads[kLayerCount - 1]);
    if (present) {
      if (system.quakeX == 0 && system.quakeY == 0) {
        system.PresentDirty(0, nullptr);
      } else {
        const POINT offsets{system.quakeX, system.quakeY};
        system.PresentDirty(1, &offsets);
      }
    }
    system.regions->Clear();
    system.ResetLayerLists();
  }

  std::uint32_t Width() const { return system.backBuffer->GetWidth(); }
  std::uint32_t Height() const { return system.backBuffer->GetHeight(); }
  std::uint16_t Pixel(int x, int y) const {
    return system.backBuffer
        ->GetBits()[static_cast<std::uint32_t>(y) * Width() + static_cast<std::uint32_t>(x)];
  }
  std::vector<std::uint16_t> Pixels() const {
    return std::vector<std::uint16_t>(system.backBuffer->GetBits(),
                                      system.backBuffer->GetBits() + Width() * Height());
  }
  static std::vector<std::uint16_t> Screen() {
    std::vector<std::uint16_t> pixels;
    int w = 0;
    int h = 0;
    HostTestReadScreen(&pixels, &w, &h);
    return pixels;
  }

  CSystem system;
};

}  // namespace sprite_testing
