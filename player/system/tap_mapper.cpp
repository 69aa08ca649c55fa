#include "player/system/tap_mapper.h"

#include "platform/ce/coredll.h"
#include "player/system/build_profile.h"
#include "player/system/display.h"

namespace {
constexpr int kVgaSide = 480;
}  // namespace

CTapMapper::CTapMapper() {
  if (ProfileProbesTapPanel()) {
    Probe();
  } else {
    // Without the probe every point is turned as on a portrait panel.
    game640 = GetScreenWidth() >= 640 ? 1 : 0;
  }
}

void CTapMapper::Probe() {
  RawFrameBufferInfo raw{};
  HDC screen = GetDC(nullptr);
  if (ExtEscape(screen, GETRAWFRAMEBUFFER, 0, nullptr, static_cast<int>(sizeof raw),
                reinterpret_cast<LPSTR>(&raw)) > 0) {
    panelLandscape = raw.cxPixels > raw.cyPixels ? 1 : 0;
  } else {
    panelLandscape = 0;
  }
  ReleaseDC(nullptr, screen);
  screenVGA = GetSystemMetrics(SM_CXSCREEN) >= kVgaSide || GetSystemMetrics(SM_CYSCREEN) >= kVgaSide
                  ? 1
                  : 0;
  game640 = GetScreenWidth() >= 640 ? 1 : 0;
}

void CTapMapper::Map(std::int32_t* x, std::int32_t* y) const {
  std::int32_t cx = GetSystemMetrics(SM_CXSCREEN);
  const std::int32_t gameWidth = game640 != 0 ? 640 : 320;
  if (game640 != 0 && screenVGA == 0) {
    // A QVGA-reporting screen delivers half-size points.
    *x *= 2;
    *y *= 2;
    cx *= 2;
  }
  if (panelLandscape != 0) {
    // The game picture sits at the right edge of a landscape panel at least as wide.
    *x = *x - cx + gameWidth;
  } else {
    // Portrait panel: its top edge is the game's right edge.
    const std::int32_t oldX = *x;
    *x = gameWidth - 1 - *y;
    *y = oldX;
  }
}
