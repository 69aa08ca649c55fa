/*
 * Checks that presenting a landscape back buffer writes it, turned, into frame buffer memory seen
 * as a portrait view. The expected bytes come from a slow loop that places one pixel at a time,
 * and whole buffers are compared, so a stray write fails just as a wrong pixel does. Some tests
 * set the pitches by hand and present into a plain vector; another goes through the simulated
 * device and reads the screen back. The screen size is shared state, set before each buffer is
 * created.
 */
#include "player/graphics/back_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/ce/device/testing.h"
#include "player/system/display.h"
#include "player/system/frame_buffer.h"

namespace {

// A back buffer of the given screen size filled with distinct pixels.
struct Screen {
  // The size is set before construction so that the new buffer takes it. The seed depends only on
  // the size, so a failing case repeats with the same pixels.
  Screen(std::uint32_t w, std::uint32_t h) {
    SetScreenWidth(w);
    SetScreenHeight(h);
    buffer = std::make_unique<CBackBuffer>();
    std::mt19937 rng(w * 7 + h);
    for (std::uint32_t i = 0; i < w * h; ++i) buffer->pixels[i] = static_cast<std::uint16_t>(rng());
  }
  std::unique_ptr<CBackBuffer> buffer;
};

// The rotation written out pixel by pixel: landscape (x, y) goes to
// base + (width - 1 - x) * yPitch + y * xPitch.
std::vector<std::uint8_t> NaivePresent(const CBackBuffer& bb, std::size_t bytes,
                                       std::ptrdiff_t baseOffset, const RECT& dest,
                                       const POINT& from) {
  std::vector<std::uint8_t> fb(bytes, 0xCD);
  const auto& p = bb.displayProperties;
  for (LONG y = dest.top; y < dest.bottom; ++y) {
    for (LONG x = dest.left; x < dest.right; ++x) {
      const std::uint16_t pixel =
          bb.pixels[(from.y + y - dest.top) * bb.width + from.x + x - dest.left];
      // Signed arithmetic, because a pitch may be negative. On the landscape panel pixel (0, 0)
      // lands at 1278 + 639 * -2 = byte 0, and pixel (639, 479) at 1278 + 479 * 1280 = 614398.
      const std::ptrdiff_t at = baseOffset +
                                (static_cast<std::ptrdiff_t>(bb.width) - 1 - x) * p.cbyPitch +
                                static_cast<std::ptrdiff_t>(y) * p.cbxPitch;
      std::memcpy(&fb[at], &pixel, 2);
    }
  }
  return fb;
}

struct PanelCase {
  const char* what;
  std::uint32_t width, height;  // the back buffer (landscape)
  LONG xPitch, yPitch;          // the portrait view
  std::ptrdiff_t baseOffset;    // where pixel (0, 0) of the view lies in the memory
};

TEST(BackBufferTest, PresentMatchesTheNaiveRotation) {
  // In the last case 240 pixels fill 480 bytes of each 960-byte line, and the other 480 must keep
  // their filler.
  const PanelCase cases[] = {
      {"480x640 portrait panel", 640, 480, 2, 960, 0},
      {"landscape panel seen as portrait", 640, 480, 1280, -2, 639 * 2},
      {"240x320 portrait panel", 320, 240, 2, 480, 0},
      {"320 game on a VGA portrait panel", 320, 240, 2, 960, 0},
  };
  for (const PanelCase& c : cases) {
    Screen s(c.width, c.height);
    CBackBuffer& bb = *s.buffer;
    bb.displayProperties.cbxPitch = c.xPitch;
    bb.displayProperties.cbyPitch = c.yPitch;
    // Slightly more than the picture needs in either orientation: the first case gets 640 * 960 +
    // 480 * 2 + 4 = 615364 bytes.
    const std::size_t bytes = static_cast<std::size_t>(c.width) * std::abs(c.yPitch) +
                              static_cast<std::size_t>(c.height) * std::abs(c.xPitch) + 4;
    // The whole screen, an inner part, the 5 by 3 bottom right corner, and an empty rectangle that
    // must write nothing.
    const RECT rects[] = {{0, 0, static_cast<LONG>(c.width), static_cast<LONG>(c.height)},
                          {10, 20, 137, 91},
                          {static_cast<LONG>(c.width) - 5, static_cast<LONG>(c.height) - 3,
                           static_cast<LONG>(c.width), static_cast<LONG>(c.height)},
                          {10, 20, 10, 30}};
    for (const RECT& r : rects) {
      const POINT from{r.left, r.top};
      std::vector<std::uint8_t> fb(bytes, 0xCD);
      bb.Present(0, fb.data() + c.baseOffset, &r, &from);
      EXPECT_EQ(fb, NaivePresent(bb, bytes, c.baseOffset, r, from)) << c.what << " " << r.left;
    }
    // Either pointer null: the whole back buffer.
    std::vector<std::uint8_t> whole(bytes, 0xCD);
    const RECT all{0, 0, static_cast<LONG>(c.width), static_cast<LONG>(c.height)};
    bb.Present(0, whole.data() + c.baseOffset, &all, nullptr);
    EXPECT_EQ(whole, NaivePresent(bb, bytes, c.baseOffset, all, POINT{0, 0})) << c.what;
  }
}

TEST(BackBufferTest, PortraitCornersLandWhereTheFormulaSays) {
  Screen s(640, 480);
  CBackBuffer& bb = *s.buffer;
  bb.displayProperties.cbxPitch = 2;
  bb.displayProperties.cbyPitch = 960;
  bb.pixels[0] = 0x1111;
  bb.pixels[479 * 640 + 639] = 0x2222;
  std::vector<std::uint8_t> fb(480 * 640 * 2, 0);
  bb.Present(0, fb.data(), nullptr, nullptr);
  std::uint16_t a, b;
  // Pixel (0, 0) goes to 639 * 960 + 0 * 2, and pixel (639, 479) to 0 * 960 + 479 * 2 = 958.
  std::memcpy(&a, &fb[639 * 960], 2);
  std::memcpy(&b, &fb[958], 2);
  EXPECT_EQ(a, 0x1111);
  EXPECT_EQ(b, 0x2222);
}

// Through the simulated device: what the user sees after presenting is the back buffer, on a
// portrait and on a landscape panel.
TEST(BackBufferTest, TheDeviceShowsTheBackBuffer) {
  for (HostPanelKind panel : {HostPanelKind::kPortrait480x640, HostPanelKind::kLandscape640x480}) {
    HostTestResetDevice(panel);
    Screen s(640, 480);
    CBackBuffer& bb = *s.buffer;
    FrameBufferGetProperties(&bb.displayProperties);
    void* fb = FrameBufferBeginDraw();
    ASSERT_NE(fb, nullptr);
    bb.Present(0, fb, nullptr, nullptr);
    FrameBufferEndDraw();
    std::vector<std::uint16_t> screen;
    int w = 0, h = 0;
    HostTestReadScreen(&screen, &w, &h);
    // The size is confirmed first because the comparison below reads as many back buffer pixels as
    // the screen vector holds.
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    EXPECT_TRUE(std::equal(screen.begin(), screen.end(), bb.pixels)) << static_cast<int>(panel);
  }
}

TEST(BackBufferTest, HoldsNoMovieAtFirst) {
  Screen s(320, 240);
  EXPECT_EQ(s.buffer->IsMoviePlaying(), 0u);
  EXPECT_EQ(s.buffer->UpdateMovie(), 0u);
  EXPECT_EQ(s.buffer->StopMovie(), 0u);
  // A start that returns 0 must leave the buffer with no movie playing.
  EXPECT_EQ(s.buffer->PlayMovie("/nowhere/", "op_grd", nullptr, 100, 0, 1, 0), 0u);
  EXPECT_EQ(s.buffer->IsMoviePlaying(), 0u);
  EXPECT_EQ(s.buffer->GetWidth(), 320u);
  EXPECT_EQ(s.buffer->GetHeight(), 240u);
}

}  // namespace
