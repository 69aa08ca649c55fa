// The simulated handheld's display panel: one RGB565 buffer, allocated once for the largest
// panel and never moved, so that a frame pointer handed out stays valid for the whole run.
#pragma once

#include <cstdint>
#include <vector>

enum class HostPanelKind {
  kPortrait480x640,   // the VGA handheld of the 640x480 builds (pitch 2 / 960)
  kPortrait240x320,   // the QVGA handheld of the CE 3.0 build (pitch 2 / 480)
  kLandscape640x480,  // a landscape panel (x stride 2, y stride 1280)
  kLandscape800x480,  // a wider landscape panel: the game picture sits at its right edge
  kVgaReportingQvga,  // a 480x640 panel whose metrics and stylus report 240x320
};

struct HostPanelGeometry {
  int width;  // panel pixels as the driver reports them in GETRAWFRAMEBUFFER
  int height;
  int xStride;       // bytes
  int yStride;       // bytes
  int metricsWidth;  // GetSystemMetrics and stylus coordinates
  int metricsHeight;
};

HostPanelGeometry HostPanelGeometryOf(HostPanelKind kind);

// The panel's buffer (pixel (0, 0) of the panel) and its current geometry.
std::uint16_t* HostPanelPixels();
HostPanelGeometry HostPanelCurrent();
HostPanelKind HostPanelCurrentKind();
// Changes the panel; the buffer stays where it is and is cleared to black.
void HostPanelSelect(HostPanelKind kind);

// The picture as the user sees it: the panel turned to landscape (a portrait panel's top edge
// becomes the right edge). Fills `out` with width*height RGB565 pixels, rows top-down.
void HostPanelReadLandscape(std::vector<std::uint16_t>* out, int* width, int* height);

// Landscape picture coordinates to the stylus (metrics) coordinates of the panel.
void HostPanelLandscapeToStylus(int landscapeX, int landscapeY, int* stylusX, int* stylusY);
