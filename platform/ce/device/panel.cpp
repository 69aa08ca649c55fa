/*
 * Holds one pixel buffer and the kind of panel it currently stands for, and turns that kind into
 * sizes and byte strides. Selecting a kind changes how the same memory is read, not where it lies.
 * The picture reader and the stylus mapping each take one copy of the geometry and work from it,
 * and both apply the same quarter turn to portrait panels, so a point picked in the picture lands
 * on the pixel shown there.
 */
#include "platform/ce/device/panel.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Big enough for every panel kind.
constexpr std::size_t kPanelBufferPixels = 800 * 640;

struct PanelState {
  std::uint16_t* pixels = nullptr;
  HostPanelKind kind = HostPanelKind::kPortrait480x640;
};

PanelState& State() {
  static PanelState state = [] {
    PanelState s;
    s.pixels = new std::uint16_t[kPanelBufferPixels]();
    return s;
  }();
  return state;
}

// Guards the kind. It is not recursive, so a function holding it must not call HostPanelCurrent or
// HostPanelCurrentKind.
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

HostPanelGeometry HostPanelGeometryOf(HostPanelKind kind) {
  switch (kind) {
    case HostPanelKind::kPortrait480x640:
      return {480, 640, 2, 960, 480, 640};
    case HostPanelKind::kPortrait240x320:
      return {240, 320, 2, 480, 240, 320};
    case HostPanelKind::kLandscape640x480:
      return {640, 480, 2, 1280, 640, 480};
    case HostPanelKind::kLandscape800x480:
      return {800, 480, 2, 1600, 800, 480};
    case HostPanelKind::kVgaReportingQvga:
      return {480, 640, 2, 960, 240, 320};
  }
  // Reached only by a value outside the enumerators, which gets the 480x640 geometry.
  return {480, 640, 2, 960, 480, 640};
}

std::uint16_t* HostPanelPixels() { return State().pixels; }

HostPanelGeometry HostPanelCurrent() {
  std::lock_guard<std::mutex> guard(Lock());
  return HostPanelGeometryOf(State().kind);
}

HostPanelKind HostPanelCurrentKind() {
  std::lock_guard<std::mutex> guard(Lock());
  return State().kind;
}

void HostPanelSelect(HostPanelKind kind) {
  std::lock_guard<std::mutex> guard(Lock());
  State().kind = kind;
  // Clears the whole buffer, not just the new panel's part, so no pixels of a larger earlier panel
  // remain.
  std::memset(State().pixels, 0, kPanelBufferPixels * sizeof(std::uint16_t));
}

void HostPanelReadLandscape(std::vector<std::uint16_t>* out, int* width, int* height) {
  const HostPanelGeometry g = HostPanelCurrent();
  const std::uint8_t* base = reinterpret_cast<const std::uint8_t*>(HostPanelPixels());
  auto pixel_at = [&](int px, int py) {
    std::uint16_t value;
    // Strides count bytes, hence the byte pointer; memcpy reads the pixel without needing
    // alignment.
    std::memcpy(&value,
                base + static_cast<std::ptrdiff_t>(py) * g.yStride +
                    static_cast<std::ptrdiff_t>(px) * g.xStride,
                sizeof value);
    return value;
  };
  if (g.width > g.height) {
    *width = g.width;
    *height = g.height;
    out->resize(static_cast<std::size_t>(g.width) * g.height);
    for (int y = 0; y < g.height; ++y) {
      for (int x = 0; x < g.width; ++x)
        (*out)[static_cast<std::size_t>(y) * g.width + x] = pixel_at(x, y);
    }
    return;
  }
  // Portrait panel: landscape (x, y) is panel column y of row (height - 1 - x).
  *width = g.height;
  *height = g.width;
  out->resize(static_cast<std::size_t>(g.width) * g.height);
  for (int y = 0; y < g.width; ++y) {
    for (int x = 0; x < g.height; ++x) {
      (*out)[static_cast<std::size_t>(y) * g.height + x] = pixel_at(y, g.height - 1 - x);
    }
  }
}

void HostPanelLandscapeToStylus(int landscapeX, int landscapeY, int* stylusX, int* stylusY) {
  const HostPanelGeometry g = HostPanelCurrent();
  int px;
  int py;
  if (g.width > g.height) {
    px = landscapeX;
    py = landscapeY;
  } else {
    // The reader's turn again: on the 480x640 panel reporting 240x320, landscape (100, 50) is
    // pixel (50, 539), and the integer division below gives stylus (25, 269).
    px = landscapeY;
    py = g.height - 1 - landscapeX;
  }
  // A panel that reports smaller metrics delivers the stylus in those units.
  *stylusX = px * g.metricsWidth / g.width;
  *stylusY = py * g.metricsHeight / g.height;
}
