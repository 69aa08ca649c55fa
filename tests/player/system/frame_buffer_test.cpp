// The raw frame buffer read as a portrait view, and the back buffer presented through it onto
// the simulated panels: what the user sees must be the back buffer, the right way round.
#include "player/system/frame_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ce/device/panel.h"
#include "player/graphics/back_buffer.h"
#include "shell_test_support.h"

namespace {

// Checks the geometry FrameBufferGetProperties reports for each panel orientation, then draws a
// whole picture through it. The properties are read before FrameBufferBeginDraw, whose pointer is
// the view's top left pixel; the two pitches are the byte steps from there to the next pixel right
// and down. The parameterised test hands both to CBackBuffer::Present and reads the screen back.
TEST(FrameBuffer, PortraitPanelReadsAsItIs) {
  shell_test::FreshDevice(HostPanelKind::kPortrait480x640);
  GXDisplayProperties properties{};
  EXPECT_EQ(FrameBufferGetProperties(&properties), &properties);
  EXPECT_EQ(properties.cxWidth, 480u);
  EXPECT_EQ(properties.cyHeight, 640u);
  EXPECT_EQ(properties.cbxPitch, 2);
  EXPECT_EQ(properties.cbyPitch, 960);
  EXPECT_EQ(properties.cBPP, 16);
  EXPECT_EQ(FrameBufferBeginDraw(), static_cast<void*>(HostPanelPixels()));
  EXPECT_EQ(FrameBufferEndDraw(), 1);
}

TEST(FrameBuffer, LandscapePanelIsTurnedIntoAPortraitView) {
  shell_test::FreshDevice(HostPanelKind::kLandscape640x480);
  GXDisplayProperties properties{};
  FrameBufferGetProperties(&properties);
  EXPECT_EQ(properties.cxWidth, 480u);
  EXPECT_EQ(properties.cyHeight, 640u);
  // A step right in the view is one panel row down, 640 * 2 bytes, and a step down is one pixel
  // left, -2 bytes. View pixel (x, y) is thus panel pixel (639 - y, x), and the view's origin is
  // the panel's top right corner.
  EXPECT_EQ(properties.cbxPitch, 1280);
  EXPECT_EQ(properties.cbyPitch, -2);
  // Pixel (639, 0) of the panel.
  EXPECT_EQ(FrameBufferBeginDraw(),
            static_cast<void*>(reinterpret_cast<std::uint8_t*>(HostPanelPixels()) + 639 * 2));
}

TEST(FrameBuffer, FailedEscapeLeavesAZeroRecordAndNoPointer) {
  shell_test::FreshDevice(HostPanelKind::kPortrait480x640);
  GXDisplayProperties properties{};
  FrameBufferGetProperties(&properties);
  // A successful read comes first, so that the zeros and the null pointer below show the failure
  // clearing earlier values.
  ASSERT_NE(FrameBufferBeginDraw(), nullptr);
  HostTestRecords().rawFrameBufferMissing = true;
  FrameBufferGetProperties(&properties);
  EXPECT_EQ(properties.cxWidth, 0u);
  EXPECT_EQ(properties.cyHeight, 0u);
  EXPECT_EQ(FrameBufferBeginDraw(), nullptr);
}

struct PresentCase {
  const char* name;
  HostPanelKind panel;
  int offsetX;  // where the game picture starts in the landscape picture
};

void PrintTo(const PresentCase& c, std::ostream* os) { *os << c.name; }

class PresentOnPanel : public testing::TestWithParam<PresentCase> {};

// A picture with a distinct value in every pixel shows up unchanged in the landscape picture.
TEST_P(PresentOnPanel, UserSeesTheBackBuffer) {
  const PresentCase& c = GetParam();
  shell_test::FreshDevice(c.panel);
  CBackBuffer back;
  ASSERT_EQ(back.GetWidth(), 640u);
  // Present takes no pitches as arguments, so the back buffer's own record is filled before it is
  // called.
  FrameBufferGetProperties(&back.displayProperties);
  // The values wrap at 16 bits, but neighbours differ by 97 across and 31 down, so a shift by one
  // pixel or a swapped axis shows up. Pixel (1, 1) holds 128.
  for (std::uint32_t y = 0; y < 480; ++y) {
    for (std::uint32_t x = 0; x < 640; ++x)
      back.GetBits()[y * 640 + x] = static_cast<std::uint16_t>(x * 97 + y * 31);
  }
  void* screen = FrameBufferBeginDraw();
  ASSERT_NE(screen, nullptr);
  back.Present(0, screen, nullptr, nullptr);
  FrameBufferEndDraw();
  std::vector<std::uint16_t> shown;
  int width = 0;
  int height = 0;
  HostTestReadScreen(&shown, &width, &height);
  ASSERT_EQ(height, 480);
  ASSERT_EQ(width, 640 + c.offsetX);
  // Counted rather than expected pixel by pixel, as a wrong orientation could otherwise report up
  // to 307200 failures.
  int wrong = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (shown[y * width + x + c.offsetX] != back.GetBits()[y * 640 + x]) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// On the 800 pixel wide panel the picture lies against the right edge, in columns 160 to 799.
INSTANTIATE_TEST_SUITE_P(
    Panels, PresentOnPanel,
    testing::Values(PresentCase{"Portrait", HostPanelKind::kPortrait480x640, 0},
                    PresentCase{"Landscape", HostPanelKind::kLandscape640x480, 0},
                    PresentCase{"WideLandscape", HostPanelKind::kLandscape800x480, 160}),
    [](const testing::TestParamInfo<PresentCase>& info) { return std::string(info.param.name); });

}  // namespace
