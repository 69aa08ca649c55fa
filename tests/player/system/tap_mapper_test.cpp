// Stylus points to game-screen pixels on the panels a handheld may have.
#include "player/system/tap_mapper.h"

#include <gtest/gtest.h>

#include "shell_test_support.h"

namespace {

struct TapCase {
  const char* name;
  HostPanelKind panel;
  std::uint32_t screenWidth;  // game screen: 640 or 320
  std::uint32_t game640;
  std::uint32_t screenVGA;
  std::uint32_t panelLandscape;
  std::int32_t x, y;                  // window (stylus) point
  std::int32_t expectedX, expectedY;  // game-screen point
};

void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

class TapMapping : public testing::TestWithParam<TapCase> {};

TEST_P(TapMapping, ProbesPanelAndMapsPoint) {
  const TapCase& c = GetParam();
  shell_test::FreshDevice(c.panel);
  SetScreenWidth(c.screenWidth);
  SetScreenHeight(c.screenWidth * 3 / 4);
  const CTapMapper mapper;
  EXPECT_EQ(mapper.game640, c.game640);
  EXPECT_EQ(mapper.screenVGA, c.screenVGA);
  EXPECT_EQ(mapper.panelLandscape, c.panelLandscape);
  std::int32_t x = c.x;
  std::int32_t y = c.y;
  mapper.Map(&x, &y);
  EXPECT_EQ(x, c.expectedX);
  EXPECT_EQ(y, c.expectedY);
}

INSTANTIATE_TEST_SUITE_P(
    Panels, TapMapping,
    testing::Values(
        // Portrait VGA panel: its top edge is the game's right edge.
        TapCase{"PortraitVgaOrigin", HostPanelKind::kPortrait480x640, 640, 1, 1, 0, 0, 0, 639, 0},
        TapCase{"PortraitVgaFarCorner", HostPanelKind::kPortrait480x640, 640, 1, 1, 0, 479, 639, 0,
                479},
        TapCase{"PortraitVgaInside", HostPanelKind::kPortrait480x640, 640, 1, 1, 0, 100, 200, 439,
                100},
        // Landscape panel of the game's size: points pass through.
        TapCase{"Landscape640", HostPanelKind::kLandscape640x480, 640, 1, 1, 1, 123, 45, 123, 45},
        // A wider landscape panel: the game sits at its right edge.
        TapCase{"Landscape800RightEdge", HostPanelKind::kLandscape800x480, 640, 1, 1, 1, 799, 0,
                639, 0},
        TapCase{"Landscape800LeftOfGame", HostPanelKind::kLandscape800x480, 640, 1, 1, 1, 100, 7,
                -60, 7},
        // A VGA panel reporting QVGA metrics: points arrive halved and are doubled.
        TapCase{"VgaReportingQvga", HostPanelKind::kVgaReportingQvga, 640, 1, 0, 0, 10, 20, 599,
                20},
        TapCase{"VgaReportingQvgaOrigin", HostPanelKind::kVgaReportingQvga, 640, 1, 0, 0, 0, 0, 639,
                0},
        // The 320x240 game on a QVGA portrait handheld: panel (0, 0) is game (319, 0).
        TapCase{"QvgaGame320Origin", HostPanelKind::kPortrait240x320, 320, 0, 0, 0, 0, 0, 319, 0},
        TapCase{"QvgaGame320Inside", HostPanelKind::kPortrait240x320, 320, 0, 0, 0, 10, 20, 299,
                10},
        // The 320x240 game on a landscape VGA panel, at its right edge, not doubled.
        TapCase{"Landscape640Game320", HostPanelKind::kLandscape640x480, 320, 0, 1, 1, 639, 5, 319,
                5}),
    [](const testing::TestParamInfo<TapCase>& info) { return std::string(info.param.name); });

TEST(TapMapping, FailedEscapeReadsAsPortrait) {
  shell_test::FreshDevice(HostPanelKind::kLandscape640x480);
  HostTestRecords().rawFrameBufferMissing = true;
  const CTapMapper mapper;
  EXPECT_EQ(mapper.panelLandscape, 0u);
  EXPECT_EQ(mapper.screenVGA, 1u);
}

}  // namespace
