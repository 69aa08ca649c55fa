// The CE 3.0 build on its QVGA handheld: stylus points turned without the panel probe, and every
// screen access (presenting, movies) inside one GXBeginDraw/GXEndDraw bracket taken anew each
// time, skipped when the begin gives NULL.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/ce/coredll.h"
#include "platform/ce/device/audio_sink.h"
#include "platform/ce/device/testing.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/region_list.h"
#include "player/sound/movie_player.h"
#include "player/system/display.h"
#include "player/system/frame_buffer.h"
#include "player/system/input_state.h"
#include "player/system/menu_tree.h"
#include "player/system/popup_menu.h"
#include "player/system/system.h"
#include "player/system/tap_mapper.h"
#include "tools/sample_movie.h"

namespace {

HWND OpenGapi(HostPanelKind panel) {
  HostTestResetDevice(panel);
  AudioSelectSink("null");
  SetVirtualWidth(800);
  SetVirtualHeight(600);
  SetScreenWidth(320);
  SetScreenHeight(240);
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM p, LPARAM l) { return DefWindowProcW(w, m, p, l); };
  wc.lpszClassName = u"GAPITEST";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"GAPITEST", u"g", WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                nullptr, nullptr, nullptr);
  EXPECT_EQ(GXOpenDisplay(window, GX_FULLSCREEN), 1);
  return window;
}

struct Pairs {
  int begins, nulls, ends;
};
Pairs Brackets() {
  const HostDeviceRecords& r = HostTestRecords();
  return {r.gxBeginDrawCalls, r.gxBeginDrawNulls, r.gxEndDrawCalls};
}

std::string TempBase(const std::string& name) {
  return testing::TempDir() + "gapi_" + name + "_" + std::to_string(getpid());
}

// Without the probe every stylus point is turned as on a portrait panel.
TEST(GapiBuild, TapsAreTurnedWithoutProbingThePanel) {
  struct Case {
    HostPanelKind panel;
    std::int32_t x, y, gameX, gameY;
  };
  for (const Case& c : {Case{HostPanelKind::kPortrait240x320, 10, 20, 299, 10},
                        Case{HostPanelKind::kPortrait240x320, 0, 0, 319, 0},
                        Case{HostPanelKind::kLandscape640x480, 10, 20, 299, 10}}) {
    OpenGapi(c.panel);
    const CTapMapper mapper;
    EXPECT_EQ(mapper.game640, 0u);
    EXPECT_EQ(mapper.screenVGA, 0u);
    EXPECT_EQ(mapper.panelLandscape, 0u);
    std::int32_t x = c.x, y = c.y;
    mapper.Map(&x, &y);
    EXPECT_EQ(x, c.gameX);
    EXPECT_EQ(y, c.gameY);
  }
}

// The device's watch sees a write made between brackets.
TEST(GapiBuild, TheScreenWatchSeesAWriteOutsideABracket) {
  OpenGapi(HostPanelKind::kPortrait240x320);
  HostTestRecords().gxWatchScreen = true;
  auto* screen = static_cast<std::uint16_t*>(GXBeginDraw());
  ASSERT_NE(screen, nullptr);
  screen[5] = 0x1111;
  GXEndDraw();
  screen[6] = 0x2222;  // the pointer kept past its bracket
  EXPECT_NE(GXBeginDraw(), nullptr);
  GXEndDraw();
  EXPECT_EQ(HostTestRecords().gxChangesOutsideBracket, 1);
}

// The display record is GAPI's, and the pointer is only handed out inside a bracket.
TEST(GapiBuild, TheFrameBufferInterfaceIsGapi) {
  OpenGapi(HostPanelKind::kPortrait240x320);
  GXDisplayProperties d{};
  FrameBufferGetProperties(&d);
  EXPECT_EQ(d.cxWidth, 240u);
  EXPECT_EQ(d.cyHeight, 320u);
  EXPECT_EQ(d.cbxPitch, 2);
  EXPECT_EQ(d.cbyPitch, 480);
  EXPECT_FALSE(FrameBufferPointerLasts());
  void* screen = FrameBufferBeginDraw();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(FrameBufferBeginDraw(), nullptr);  // no bracket inside a bracket
  FrameBufferEndDraw();
  EXPECT_EQ(Brackets().ends, 1);
}

// Presenting: one bracket for all the dirty rectangles, none for a frame without one; what the
// user sees is the back buffer, as the raw frame buffer showed it.
TEST(GapiBuild, PresentingTakesOneBracketOnlyWhenThereIsSomethingToShow) {
  OpenGapi(HostPanelKind::kPortrait240x320);
  CSystem system;
  system.regions->SetSize(320, 240);
  FrameBufferGetProperties(&system.backBuffer->displayProperties);
  std::uint16_t* pixels = system.backBuffer->GetBits();
  for (int i = 0; i < 320 * 240; ++i) pixels[i] = static_cast<std::uint16_t>(i * 37);

  const Pairs before = Brackets();
  system.PresentDirty(0, nullptr);  // no dirty rectangle, no quake
  EXPECT_EQ(Brackets().begins, before.begins);
  EXPECT_EQ(Brackets().ends, before.ends);

  RECT first{0, 0, 100, 100};
  RECT second{200, 150, 320, 240};
  system.regions->AddRect(&first, 1);
  system.regions->AddRect(&second, 1);
  system.PresentDirty(0, nullptr);
  EXPECT_EQ(Brackets().begins, before.begins + 1);
  EXPECT_EQ(Brackets().ends, before.ends + 1);

  system.PresentDirty(1, nullptr);  // the whole screen (a quake frame)
  std::vector<std::uint16_t> screen;
  int w = 0, h = 0;
  HostTestReadScreen(&screen, &w, &h);
  ASSERT_EQ(w, 320);
  EXPECT_TRUE(std::equal(screen.begin(), screen.end(), pixels));

  // A NULL begin skips the present and ends nothing.
  HostTestRecords().gxFailBeginDrawEvery = 1;
  HostTestRecords().gxWatchScreen = true;
  for (int i = 0; i < 320 * 240; ++i) pixels[i] = 0x1234;
  const Pairs failing = Brackets();
  system.PresentDirty(1, nullptr);
  EXPECT_EQ(Brackets().nulls, failing.nulls + 1);
  EXPECT_EQ(Brackets().ends, failing.ends);
  HostTestReadScreen(&screen, &w, &h);
  EXPECT_FALSE(std::equal(screen.begin(), screen.end(), pixels));
  EXPECT_EQ(HostTestRecords().gxChangesOutsideBracket, 0);
}

// A 240x320 jmv2 movie fills the QVGA panel: decoded into screen memory with one bracket per
// frame. Any other size plays through the player's buffer, its present in a bracket of its own.
TEST(GapiBuild, PortraitMoviesThatFillThePanelAreDecodedIntoItFrameByFrame) {
  struct Case {
    int width, height;  // landscape picture
    std::uint32_t direct;
  };
  for (const Case& c : {Case{320, 240, 1}, Case{160, 120, 0}}) {
    OpenGapi(HostPanelKind::kPortrait240x320);
    HostTestRecords().gxWatchScreen = true;
    kestrel_tools::SampleMovieOptions options;
    options.width = c.width;
    options.height = c.height;
    options.frames = 8;
    options.jmv.frameRate = 10;
    options.jmv.version2 = true;
    options.sound = "";
    const std::string base = TempBase(std::to_string(c.width));
    ASSERT_TRUE(kestrel_tools::WriteSampleMovie(base, options));
    CMoviePlayer movie;
    ASSERT_EQ(movie.Open((base + ".jmv").c_str(), nullptr, 100, 0, 1, 0), 1u);
    EXPECT_EQ(movie.direct, c.direct);
    std::uint32_t frames = 1;
    Pairs before = Brackets();
    std::uint32_t shown = movie.frameIndex;
    while (movie.Update() == 1) {
      if (movie.frameIndex != shown) {
        shown = movie.frameIndex;
        ++frames;
        // One bracket per frame shown, in both modes (decode in it, or present in it).
        EXPECT_EQ(Brackets().begins, before.begins + 1) << c.width << " frame " << shown;
        EXPECT_EQ(Brackets().ends, before.ends + 1);
        before = Brackets();
      } else {
        EXPECT_EQ(Brackets().begins, before.begins);
      }
    }
    EXPECT_EQ(frames, 8u);
    EXPECT_EQ(HostTestRecords().gxChangesOutsideBracket, 0);
    std::remove((base + ".jmv2").c_str());
  }
}

// With every other begin giving NULL, half the frames are not drawn and nothing is written
// outside a bracket; the movie still plays to its end.
TEST(GapiBuild, AMovieSkipsTheFramesWhoseBeginGivesNull) {
  for (bool version2 : {true, false}) {
    OpenGapi(HostPanelKind::kPortrait240x320);
    HostTestRecords().gxWatchScreen = true;
    kestrel_tools::SampleMovieOptions options;
    options.width = version2 ? 320 : 160;
    options.height = version2 ? 240 : 120;
    options.frames = 10;
    options.jmv.frameRate = 10;
    options.jmv.version2 = version2;
    options.sound = "";
    const std::string base = TempBase(version2 ? "null2" : "null1");
    ASSERT_TRUE(kestrel_tools::WriteSampleMovie(base, options));
    CMoviePlayer movie;
    HostTestRecords().gxFailBeginDrawEvery = 2;
    ASSERT_EQ(movie.Open((base + ".jmv").c_str(), nullptr, 100, 0, 1, 0), 1u);
    while (movie.Update() == 1) {
    }
    EXPECT_GT(HostTestRecords().gxBeginDrawNulls, 3);
    EXPECT_EQ(HostTestRecords().gxBeginDrawCalls - HostTestRecords().gxBeginDrawNulls,
              HostTestRecords().gxEndDrawCalls);
    EXPECT_EQ(HostTestRecords().gxChangesOutsideBracket, 0);
    std::remove((base + (version2 ? ".jmv2" : ".jmv")).c_str());
  }
}

}  // namespace

namespace {

// The popup menu on the CE 3.0 build: saving the picture under it, drawing, moving the highlight
// and giving the picture back each take a bracket of their own; with every other begin giving
// NULL nothing is written outside one.
TEST(GapiBuild, ThePopupMenuDrawsOnlyInsideBrackets) {
  for (int failEvery : {0, 2}) {
    OpenGapi(HostPanelKind::kPortrait240x320);
    SetOutputRate(22050);
    HostTestRecords().gxWatchScreen = true;
    HostTestRecords().gxFailBeginDrawEvery = failEvery;
    CPopupMenu menu;
    BuildMenuTree(&menu, nullptr);
    const std::uint32_t none[15] = {};
    menu.SetSaveSlotItems(menu_id::kLoadSlot, menu_id::kSaveSlot, none, -1);
    menu.SetQuickSlotItems(menu_id::kQuickLoad, none, -1);
    menu.EnableSaveLoad(nullptr, nullptr, 1, 0);
    InputState input{};
    for (int attempt = 0; attempt < 4 && menu.IsOpen() == 0; ++attempt) menu.Open(nullptr);
    ASSERT_EQ(menu.IsOpen(), 1u) << failEvery;
    for (InputButton button : {kButtonDown, kButtonDown, kButtonUp, kButtonA}) {
      input.counters[button] = 1;
      menu.HandleInput(nullptr, &input);
    }
    EXPECT_EQ(menu.IsOpen(), 0u);
    const HostDeviceRecords& r = HostTestRecords();
    EXPECT_GT(r.gxBeginDrawCalls, 3);
    EXPECT_EQ(r.gxEndDrawCalls, r.gxBeginDrawCalls - r.gxBeginDrawNulls) << failEvery;
    EXPECT_EQ(r.gxChangesOutsideBracket, 0) << failEvery;
    if (failEvery == 0) {
      EXPECT_EQ(r.gxBeginDrawNulls, 0);
    }
  }
}

}  // namespace
