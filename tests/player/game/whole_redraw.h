// The check the dirty rectangles must pass in a running game: right after a frame, the back
// buffer built from that frame's dirty rectangles equals the same frame drawn whole from
// scratch (its draw list over black, then every glyph of the message text), and the screen
// shows the back buffer. Test-only: the game is left as it was.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ce/device/testing.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/compositor.h"
#include "player/graphics/message_text.h"
#include "player/graphics/region_list.h"
#include "player/system/system.h"

namespace game_test {

// The frame just drawn, drawn again whole. Must be called before the next frame resets the
// draw list. A running rule transition is not drawn (its carrier advances as it is drawn).
inline std::vector<std::uint16_t> WholeRedraw(CSystem& system) {
  CBackBuffer* back = system.backBuffer;
  const auto width = static_cast<std::int32_t>(back->GetWidth());
  const auto height = static_cast<std::int32_t>(back->GetHeight());
  std::uint16_t* bits = back->GetBits();
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::vector<std::uint16_t> kept(bits, bits + count);
  std::fill(bits, bits + count, std::uint16_t{0});
  const DrawTarget target{bits, width, height, system.images, system.settings.LINER_MODE};
  const RECT whole{0, 0, width, height};
  for (const DrawRecord* node = system.layerHeads[kLayerCount - 1]; node != nullptr;
       node = node->next) {
    DrawNodeClipped(target, *node, whole, nullptr);
  }
  if (system.messageText != nullptr && system.messageText->hiddenByReader == 0) {
    // Every glyph is drawn again (and marked drawn again afterwards, as the frame left it).
    CRegionList all;
    all.SetSize(width, height);
    RECT area = whole;
    all.AddRect(&area, 1);
    system.messageText->MarkDirtyCells(&all);
    system.messageText->Draw(back, static_cast<int>(TextSmoothingLevel(system.settings)),
                             static_cast<int>(system.settings.MESSAGE_SADOW));
  }
  std::vector<std::uint16_t> redrawn(bits, bits + count);
  std::copy(kept.begin(), kept.end(), bits);
  return redrawn;
}

// Where the frame just drawn differs from a whole redraw of it, as "N pixels differ, the first
// at (x, y): a vs b" for the back buffer and then for the screen; empty when it does not.
inline std::string DifferenceFromWholeRedraw(CSystem& system) {
  if (system.ruleTransition != nullptr) return {};
  const auto width = static_cast<std::int32_t>(system.backBuffer->GetWidth());
  const auto height = static_cast<std::int32_t>(system.backBuffer->GetHeight());
  const std::vector<std::uint16_t> expected = WholeRedraw(system);
  const std::uint16_t* bits = system.backBuffer->GetBits();
  const std::vector<std::uint16_t> drawn(bits, bits + expected.size());
  std::vector<std::uint16_t> screen;
  int screenWidth = 0;
  int screenHeight = 0;
  HostTestReadScreen(&screen, &screenWidth, &screenHeight);
  std::ostringstream out;
  auto compare = [&](const char* what, const std::vector<std::uint16_t>& have) {
    std::size_t differing = 0;
    std::int32_t firstX = -1;
    std::int32_t firstY = -1;
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * width + x;
        if (have[at] == expected[at]) continue;
        if (differing++ == 0) {
          firstX = x;
          firstY = y;
        }
      }
    }
    if (differing == 0) return;
    const std::size_t at = static_cast<std::size_t>(firstY) * width + firstX;
    out << what << ": " << differing << " pixels differ, the first at (" << firstX << ", " << firstY
        << "): " << std::hex << have[at] << " vs " << expected[at] << std::dec << "; ";
  };
  compare("back buffer", drawn);
  // The screen shows the back buffer unless a shake displaces it.
  if (system.quakeX == 0 && system.quakeY == 0) {
    if (screenWidth != width || screenHeight != height) {
      out << "screen is " << screenWidth << "x" << screenHeight;
    } else {
      compare("screen", screen);
    }
  }
  return out.str();
}

}  // namespace game_test
