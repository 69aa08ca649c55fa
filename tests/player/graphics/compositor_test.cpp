/*
 * Plays small scenes through the compositor and compares pixels, dirty rectangles and the shown
 * screen with values worked out in the test or drawn by a plainer path. Scenes are built on a
 * Stage, marked dirty and drawn with Frame; later frames rely on setters and removals to mark what
 * changed. Sprites are placed in virtual units of 800x600 but pixels are read on a 640x480 screen,
 * so positions shrink by 0.8. OpaqueArea, ClearOutside and DrawNodeClipped are also called
 * directly, in device pixels. Timed tests step the virtual clock from a base they read first.
 */
#include "player/graphics/compositor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compositor_test_support.h"
#include "player/graphics/blitters.h"
#include "player/graphics/blitters_sse2.h"
#include "player/graphics/rule_transition.h"

namespace {

using sprite_testing::AdvanceTo;
using sprite_testing::Stage;
using sprite_testing::UseScreen;

constexpr std::uint16_t kRed = 0xF800;
constexpr std::uint16_t kGreen = 0x07E0;
constexpr std::uint16_t kBlue = 0x001F;
// RGB565 packs five bits of red, six of green and five of blue. This grey has just the top bit of
// each channel set: 16 of 31, 32 of 63 and 16 of 31.
constexpr std::uint16_t kGrey = 0x8410;

class CompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseScreen(640, 480);
    // The panel is 480x640 while the picture is 640x480, so what these tests present also goes
    // through a quarter turn.
    HostTestResetDevice(HostPanelKind::kPortrait480x640);
    SetClockFrozen(0);
  }
  void TearDown() override { SetClockFrozen(0); }
};

// Follows next from the head of layer 127 down to layer 0. With no sprites in, each layer's head
// is its own sentinel of kind none, which links straight to the sentinel one priority lower, so an
// empty layer does not break the chain.
TEST_F(CompositorTest, LayerSentinelsFormOneChainFromBackToFront) {
  Stage stage;
  stage.system.ResetLayerLists();
  const DrawRecord* node = stage.system.layerHeads[127];
  for (int p = 127; p >= 0; --p) {
    ASSERT_EQ(node, &stage.system.layerSentinels[p]);
    EXPECT_EQ(node->kind, kDrawKindNone);
    EXPECT_EQ(stage.system.layerHeads[p], &stage.system.layerSentinels[p]);
    node = node->next;
  }
  EXPECT_EQ(node, nullptr);
}

TEST_F(CompositorTest, DrawOrderByPriorityThenSlot) {
  Stage stage;
  stage.MakeSolid(1, 100, 100, kRed);
  stage.MakeSolid(2, 100, 100, kGreen);
  stage.MakeSolid(3, 100, 100, kBlue);
  stage.MarkAll();
  // Slots 3 and 7 share priority 10 and overlap; slot 3 lies in front. Slot 9 at priority 9
  // lies in front of both, slot 1 at 127 behind everything.
  stage.MakeSprite(7, 1, 0, 0, 100, 100, 0, 0, 10);
  // In pixels slot 7 spans columns 0 to 79, slot 3 columns 40 to 119 and slot 9 columns 80 to 159,
  // all in rows 0 to 79. Slot 1 takes columns 0 to 79 of rows 40 to 119.
  stage.MakeSprite(3, 2, 0, 0, 100, 100, 50, 0, 10);
  stage.MakeSprite(9, 3, 0, 0, 100, 100, 100, 0, 9);
  stage.MakeSprite(1, 1, 0, 0, 100, 100, 0, 50, 127);
  stage.Frame();
  EXPECT_EQ(stage.Pixel(10, 10), kRed);    // slot 7 alone
  EXPECT_EQ(stage.Pixel(60, 10), kGreen);  // slot 3 over slot 7
  EXPECT_EQ(stage.Pixel(90, 10), kBlue);   // priority 9 over both
  EXPECT_EQ(stage.Pixel(10, 70), kRed);    // slot 7 over the back layer
  EXPECT_EQ(stage.Pixel(10, 100), kRed);   // the back layer where nothing covers it
  EXPECT_EQ(stage.Pixel(300, 300), 0);     // cleared before drawing

  // Moving slot 7 to priority 0 brings it to the front.
  stage.system.sprites[7]->SetPriority(0);
  stage.Frame();
  EXPECT_EQ(stage.Pixel(60, 10), kRed);
  EXPECT_EQ(stage.Pixel(79, 10), kRed);
  EXPECT_EQ(stage.Pixel(90, 10), kBlue);
}

// Each 25-unit patch is 20 pixels wide. The patches start at pixel columns 0, 40, 80 and 120 in
// row 0 and at columns 0 and 40 in row 80, so (30, 5) falls in a gap and shows the plain
// background.
TEST_F(CompositorTest, FillsAndAdditiveBlending) {
  Stage stage;
  stage.MakeSolid(1, 200, 200, kGrey);
  stage.MarkAll();
  stage.MakeSprite(20, 1, 0, 0, 200, 200, 0, 0, 50);
  // An opaque fill, a half-transparent fill, an additive fill and an additive image.
  stage.MakeFill(21, 0, 0, 25, 25, 0x00FF00, 40);
  CSprite* half = stage.MakeFill(22, 50, 0, 25, 25, 0xFF0000, 40);
  half->SetAlpha(128);
  CSprite* added = stage.MakeFill(23, 100, 0, 25, 25, 0x102030, 40);
  added->record.blend = kBlendAdd;
  stage.MakeSolid(2, 20, 20, 0x0841);
  CSprite* addImage = stage.MakeSprite(24, 2, 0, 0, 25, 25, 150, 0, 40);
  addImage->record.blend = kBlendAdd;
  CSprite* odd = stage.MakeFill(25, 0, 100, 25, 25, 0xFFFFFF, 40);
  odd->record.blend = 2;  // no such blend: nothing drawn
  CSprite* clear = stage.MakeFill(26, 50, 100, 25, 25, 0xFFFFFF, 40);
  clear->SetAlpha(0);  // nothing drawn
  stage.Frame();
  EXPECT_EQ(stage.Pixel(5, 5), kGreen);
  EXPECT_EQ(stage.Pixel(30, 5), kGrey);
  EXPECT_EQ(stage.Pixel(55, 5), Blend565(kGrey, kRed, 128 >> 2));
  // Additive fill: each channel of the colour's 8 bits saturating onto the widened grey.
  const std::uint32_t r8 = (kGrey >> 8) & 0xF8, g8 = (kGrey & 0x07E0) >> 3,
                      b8 = (kGrey & 0x1F) << 3;
  // The grey widens to 0x80 in each channel. Adding 0x10, 0x20 and 0x30 gives 0x90, 0xA0 and 0xB0,
  // which packs back to 0x9516; the cap at 255 is not reached with these numbers.
  const std::uint32_t r = std::min<std::uint32_t>(r8 + 0x10, 255);
  const std::uint32_t g = std::min<std::uint32_t>(g8 + 0x20, 255);
  const std::uint32_t b = std::min<std::uint32_t>(b8 + 0x30, 255);
  EXPECT_EQ(stage.Pixel(85, 5), ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
  // 0x0841 is 1, 2 and 1 in the three channels. With no carry between them the packed values can
  // simply be added, giving 0x8C51.
  EXPECT_EQ(stage.Pixel(125, 5), 0x8410 + 0x0841);  // no channel saturates
  EXPECT_EQ(stage.Pixel(5, 85), kGrey);
  EXPECT_EQ(stage.Pixel(45, 85), kGrey);
}

TEST_F(CompositorTest, ClearBeforeDrawOffKeepsUncoveredPixels) {
  Stage stage;
  stage.MakeSolid(1, 100, 100, kRed);
  stage.MakeSolid(2, 50, 50, kBlue);
  stage.MarkAll();
  stage.MakeSprite(10, 1, 0, 0, 100, 100, 0, 0, 50);
  CSprite* small = stage.MakeSprite(11, 2, 0, 0, 50, 50, 0, 0, 40);
  stage.Frame();
  // The back sprite goes away with the clear flag off: its pixels outside the small one stay.
  stage.RemoveSprite(10);
  stage.system.clearBeforeDraw = 0;
  small->SetAlpha(256);
  stage.Frame();
  EXPECT_EQ(stage.Pixel(70, 70), kRed);
  EXPECT_EQ(stage.Pixel(10, 10), kBlue);
  stage.system.clearBeforeDraw = 1;
  // Switching the flag marks nothing dirty, so without this the frame would not touch the old red
  // pixels.
  stage.MarkAll();
  stage.Frame();
  EXPECT_EQ(stage.Pixel(70, 70), 0);
}

// Only an unscaled, unrotated, fully opaque picture without an alpha plane paints every pixel
// of its rectangle; the clearing under the cover sprite may be left out there and nowhere else.
TEST_F(CompositorTest, OpaqueAreaIsWhereAPicturePaintsEveryPixel) {
  Stage stage;
  stage.MakeSolid(1, 200, 150, kRed);
  // Alpha is 255 throughout, so this image would look as opaque as image 1. The alpha plane case
  // thus shows that having a plane is enough to be refused, whatever it holds.
  stage.MakeImage(
      2, 200, 150, true, [](std::uint32_t, std::uint32_t) { return kBlue; },
      [](std::uint32_t, std::uint32_t) { return 255; });
  const DrawTarget target{stage.system.backBuffer->GetBits(),
                          static_cast<std::int32_t>(stage.Width()),
                          static_cast<std::int32_t>(stage.Height()), stage.system.images, 0};
  // Cases start from a fresh copy of this record, which unchanged paints 200x150 pixels from (100,
  // 50) to (300, 200).
  auto plain = [] {
    DrawRecord r;
    InitDrawRecord(&r);
    r.kind = kDrawKindImage;
    r.imageSlot = 1;
    r.sourceRight = 200;
    r.sourceBottom = 150;
    r.destX = 100;
    r.destY = 50;
    return r;
  };
  struct Case {
    const char* what;
    void (*change)(DrawRecord*);
    RECT expected;
  };
  const RECT none{0, 0, 0, 0};
  const Case cases[] = {
      {"plain", [](DrawRecord*) {}, {100, 50, 300, 200}},
      {"source past the image", [](DrawRecord* r) { r->sourceRight = 400; }, {100, 50, 300, 200}},
      {"source starting left of the image",
       [](DrawRecord* r) {
         // Twenty of the 220 source columns lie left of the image, so painting starts at 100 + 20
         // = 120 and ends at 320. The 140 source rows from 10 on fill rows 50 to 189.
         r->sourceLeft = -20;
         r->sourceTop = 10;
       },
       {120, 50, 320, 190}},
      {"past the screen's corner",
       [](DrawRecord* r) {
         // From x 560 the picture would reach 760 and is cut at 640. From y -30 its 150 rows end
         // at 120, and the part above row 0 is dropped.
         r->destX = 560;
         r->destY = -30;
       },
       {560, 0, 640, 120}},
      {"wholly off the screen", [](DrawRecord* r) { r->destX = 700; }, none},
      {"alpha plane", [](DrawRecord* r) { r->imageSlot = 2; }, none},
      {"see-through", [](DrawRecord* r) { r->alpha = 255; }, none},
      {"additive", [](DrawRecord* r) { r->blend = kBlendAdd; }, none},
      {"scaled", [](DrawRecord* r) { r->scaleX = 1001; }, none},
      {"rotated", [](DrawRecord* r) { r->angle = 5; }, none},
      {"rule carrier", [](DrawRecord* r) { r->special = kSpecialRuleCarrier; }, none},
      {"a fill", [](DrawRecord* r) { r->kind = kDrawKindFill; }, none},
      {"empty slot", [](DrawRecord* r) { r->imageSlot = 9; }, none},
      {"negative slot", [](DrawRecord* r) { r->imageSlot = -1; }, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawRecord record = plain();
    c.change(&record);
    const RECT area = OpaqueArea(target, record);
    // A rectangle without width or height counts as none, so OpaqueArea may return other values
    // than four zeros. A right edge of 0 in the expected rectangle marks these cases.
    const bool empty = area.left >= area.right || area.top >= area.bottom;
    if (c.expected.right == 0) {
      EXPECT_TRUE(empty);
      continue;
    }
    EXPECT_EQ(area.left, c.expected.left);
    EXPECT_EQ(area.top, c.expected.top);
    EXPECT_EQ(area.right, c.expected.right);
    EXPECT_EQ(area.bottom, c.expected.bottom);
  }
}

TEST_F(CompositorTest, ClearOutsideKeepsOnlyTheKeptPart) {
  Stage stage;
  const DrawTarget target{stage.system.backBuffer->GetBits(),
                          static_cast<std::int32_t>(stage.Width()),
                          static_cast<std::int32_t>(stage.Height()), stage.system.images, 0};
  const RECT rect{10, 20, 110, 90};
  // In order: a hole in the middle, all of rect, its upper left corner, its lower right corner, a
  // miss, a band from top to bottom that leaves a piece on either side, and an empty rectangle.
  // The miss and the empty one must leave rect cleared whole.
  const RECT keeps[] = {{40, 40, 60, 60},     {0, 0, 640, 480}, {0, 0, 30, 30}, {100, 80, 300, 300},
                        {200, 200, 300, 300}, {50, 0, 60, 480}, {0, 0, 0, 0}};
  for (const RECT& keep : keeps) {
    SCOPED_TRACE(testing::Message()
                 << keep.left << "," << keep.top << "," << keep.right << "," << keep.bottom);
    std::fill(target.pixels, target.pixels + stage.Width() * stage.Height(), kGrey);
    ClearOutside(target, rect, keep);
    for (int y = 0; y < target.height; ++y) {
      for (int x = 0; x < target.width; ++x) {
        const bool inRect = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
        const bool kept = x >= keep.left && x < keep.right && y >= keep.top && y < keep.bottom;
        ASSERT_EQ(stage.Pixel(x, y), inRect && !kept ? 0 : kGrey) << x << "," << y;
      }
    }
  }
}

// The event picture's case: a cover picture smaller than the screen, moved, over pixels a
// sprite behind it left. Wherever it does not reach the old pixels are cleared.
TEST_F(CompositorTest, ACoverSpriteSmallerThanTheScreenLeavesNoTrail) {
  Stage stage;
  stage.MakeSolid(1, 640, 480, kGreen);
  stage.MakeSolid(2, 320, 240, kRed);
  stage.MarkAll();
  stage.MakeSprite(10, 1, 0, 0, 800, 600, 0, 0, 60);
  CSprite* cover = stage.MakeSprite(28, 2, 0, 0, 400, 300, 0, 0, 48);
  stage.system.clearCoverSlot = 28;
  stage.Frame();
  stage.RemoveSprite(10);
  stage.Frame();
  EXPECT_EQ(stage.Pixel(10, 10), kRed);
  EXPECT_EQ(stage.Pixel(400, 300), 0);
  // Moves the picture to pixel columns 160 to 479 and rows 80 to 319. Clearing may be spared where
  // the cover is now, not where it was, so its old corner has to turn black.
  cover->SetPosition(200, 100);
  stage.Frame();
  EXPECT_EQ(stage.Pixel(10, 10), 0);  // where it was
  EXPECT_EQ(stage.Pixel(170, 90), kRed);
  EXPECT_EQ(stage.Pixel(500, 300), 0);
  // Half see-through it covers nothing: under it is cleared too.
  cover->SetAlpha(128);
  stage.Frame();
  // The red is mixed with black. Left uncleared, the pixel would still hold the red of the frame
  // before and come out brighter.
  EXPECT_EQ(stage.Pixel(170, 90), Blend565(0, kRed, 128 >> 2));
  stage.system.clearCoverSlot = -1;
}

TEST_F(CompositorTest, AlphaZeroSpriteStillMarksItsRectangles) {
  Stage stage;
  stage.MakeSolid(1, 100, 100, kRed);
  stage.MakeSolid(2, 100, 100, kGreen);
  stage.MarkAll();
  stage.MakeSprite(10, 1, 0, 0, 100, 100, 0, 0, 50);
  CSprite* ghost = stage.MakeSprite(11, 2, 0, 0, 100, 100, 0, 0, 40);
  ghost->SetAlpha(0);
  stage.Frame();
  EXPECT_EQ(stage.Pixel(10, 10), kRed);
  ghost->SetPosition(200, 200);
  // The steps that come ahead of drawing are called by hand, as a whole Frame would use up the
  // list of rectangles before it could be read.
  stage.system.SortSprites();
  stage.system.ReapSprites();
  stage.system.InvalidateChangedSprites();
  // The old place covers pixels 0 to 79 both ways and the new one 160 to 239; the two are reported
  // as a single rectangle around both.
  ASSERT_EQ(stage.system.regions->GetCount(), 1u);
  RECT dirty;
  stage.system.regions->GetRect(0, &dirty);
  EXPECT_TRUE(sprite_testing::RectIs(dirty, 0, 0, 240, 240));
}

TEST_F(CompositorTest, EmptyFramePresentsNothingAndGlyphRectanglesAreOnlyPresented) {
  Stage stage;
  stage.MakeSolid(1, 640, 480, kGrey);
  stage.MarkAll();
  stage.MakeSprite(10, 1, 0, 0, 800, 600, 0, 0, 50);
  stage.Frame();
  // Scribble on the screen; a frame without dirty rectangles leaves it alone.
  auto* screen = static_cast<std::uint16_t*>(FrameBufferBeginDraw());
  ASSERT_NE(screen, nullptr);
  const GXDisplayProperties& props = stage.system.backBuffer->displayProperties;
  const std::size_t count = std::size_t(props.cxWidth) * props.cyHeight;
  for (std::size_t i = 0; i < count; ++i) screen[i] = 0x1234;
  FrameBufferEndDraw();
  stage.Frame();
  for (std::uint16_t p : Stage::Screen()) ASSERT_EQ(p, 0x1234);
  // A glyph-cell rectangle (flag 0) is presented but its layers are not redrawn.
  std::uint16_t* bits = stage.system.backBuffer->GetBits();
  // Written straight into the back buffer at column 10 of row 20. Were the layers redrawn for this
  // rectangle, the grey sprite would paint over it.
  bits[20 * 640 + 10] = kBlue;
  RECT glyph{8, 18, 16, 26};
  stage.system.regions->AddRect(&glyph, 0);
  stage.Frame();
  const std::vector<std::uint16_t> shown = Stage::Screen();
  EXPECT_EQ(shown[20 * 640 + 10], kBlue);
  EXPECT_EQ(shown[20 * 640 + 9], kGrey);
  EXPECT_EQ(shown[30 * 640 + 10], 0x1234);
}

TEST_F(CompositorTest, QuakeOffsetsDisplaceTheWholePicture) {
  struct Case {
    int dx, dy;
  };
  for (const Case& c : {Case{4, 0}, Case{-4, 0}, Case{0, 3}, Case{-2, -5}}) {
    Stage stage;
    // The colour is x + 7y, at most 639 + 3353 = 3992, so no picture pixel can be taken for the
    // 0xABCD put on the screen first.
    stage.MakeImage(
        1, 640, 480, false, [](std::uint32_t x, std::uint32_t y) { return x + y * 7; },
        [](std::uint32_t, std::uint32_t) { return 0; });
    stage.MarkAll();
    stage.MakeSprite(10, 1, 0, 0, 800, 600, 0, 0, 50);
    stage.Frame();
    auto* screen = static_cast<std::uint16_t*>(FrameBufferBeginDraw());
    const GXDisplayProperties& props = stage.system.backBuffer->displayProperties;
    for (std::size_t i = 0; i < std::size_t(props.cxWidth) * props.cyHeight; ++i)
      screen[i] = 0xABCD;
    FrameBufferEndDraw();
    stage.system.quakeX = c.dx;
    stage.system.quakeY = c.dy;
    stage.Frame();  // nothing is dirty: the quake presents the whole screen anyway
    const std::vector<std::uint16_t> shown = Stage::Screen();
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        // What shows at x comes from x - dx. With dx 4, screen columns 0 to 3 ask for columns -4
        // to -1, which the picture does not have, and keep what was there.
        const int sx = x - c.dx;
        const int sy = y - c.dy;
        const bool uncovered = sx < 0 || sy < 0 || sx >= 640 || sy >= 480;
        const std::uint16_t expected = uncovered ? 0xABCD : static_cast<std::uint16_t>(sx + sy * 7);
        ASSERT_EQ(shown[y * 640 + x], expected) << c.dx << "," << c.dy << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(CompositorTest, FinishedSpritesAreReapedInTheFrameTheyEnd) {
  HostClockUseVirtual(true);
  Stage stage;
  stage.MakeSolid(1, 640, 480, kRed);
  stage.MakeSolid(2, 640, 480, kBlue);
  stage.MarkAll();
  stage.MakeSprite(5, 1, 0, 0, 800, 600, 0, 0, 50);
  CSprite* capture = stage.MakeSprite(0, 2, 0, 0, 800, 600, 0, 0, 0);
  const std::uint32_t base = GetClock();
  ASSERT_EQ(capture->StartTransition(129, 1000, 0, 0, 0), 1u);
  stage.Frame();
  EXPECT_EQ(stage.Pixel(10, 10), kBlue);
  AdvanceTo(base, 500);
  stage.Frame();
  EXPECT_EQ(stage.Pixel(10, 10), Blend565(kRed, kBlue, 128 >> 2));
  EXPECT_EQ(Stage::Screen()[10 * 640 + 10], stage.Pixel(10, 10));
  // At exactly the full duration the sprite is removed, and the same frame draws and presents what
  // lay behind it.
  AdvanceTo(base, 1000);
  stage.Frame();
  EXPECT_EQ(stage.system.sprites[0], nullptr) << "the game's next poll finds the slot empty";
  EXPECT_EQ(stage.Pixel(10, 10), kRed);
  EXPECT_EQ(Stage::Screen()[479 * 640 + 639], kRed);
}

TEST_F(CompositorTest, BadImageSlotsAndSourcesAreClipped) {
  Stage stage;
  stage.MakeSolid(1, 40, 30, kGreen);
  stage.MarkAll();
  // Sources reaching past every edge of a 40x30 image; slots outside 0-255 or empty.
  CSprite* wide = stage.MakeSprite(10, 1, -50, -50, 200, 200, 100, 100, 50);
  CSprite* empty = stage.MakeSprite(11, 77, 0, 0, 100, 100, 0, 0, 50);
  CSprite* beyond = stage.MakeSprite(12, 300, 0, 0, 100, 100, 0, 0, 50);
  CSprite* scaled = stage.MakeSprite(13, 1, -10, 0, 100, 100, 400, 300, 50);
  scaled->SetScale(1500, 1500);
  (void)empty;
  (void)beyond;
  stage.Frame();
  // The 40x30 image lands where its pixel (0, 0) belongs: 40 pixels right of the sprite.
  EXPECT_EQ(stage.Pixel(80 + 40 - 1, 80 + 40 - 1), 0);
  // 100 units are pixel 80, and the source starts 50 units, or 40 pixels, left of the image. So
  // image pixel (0, 0) lands at (120, 120) and the far corner at (159, 149).
  EXPECT_EQ(stage.Pixel(80 + 40, 80 + 40), kGreen);
  EXPECT_EQ(stage.Pixel(80 + 40 + 39, 80 + 40 + 29), kGreen);
  EXPECT_EQ(stage.Pixel(80 + 40 + 40, 80 + 40 + 30), 0);
  (void)wide;
}

// The rule transition moves on once per frame however many dirty rectangles meet its carrier.
TEST_F(CompositorTest, RuleCarrierStepsOncePerFrame) {
  HostClockUseVirtual(true);
  Stage stage;
  stage.MakeSolid(1, 640, 480, kRed);
  stage.MarkAll();
  stage.MakeSprite(5, 1, 0, 0, 800, 600, 0, 0, 50);
  // Puts red into the back buffer so that the capture taken next holds the old picture. The blue
  // sprite takes over slot 5 only after that.
  stage.Frame();
  auto* capture = new CImage();
  ASSERT_EQ(capture->CreateFromBackBuffer(*stage.system.backBuffer), 1u);
  stage.system.images[0] = capture;
  CSprite* carrier = stage.MakeSprite(0, 0, 0, 0, 800, 600, 0, 0, 0);
  carrier->record.special = kSpecialRuleCarrier;
  stage.MakeSolid(2, 640, 480, kBlue);
  stage.MakeSprite(5, 2, 0, 0, 800, 600, 0, 0, 50);
  // A hard wipe from the left edge over 1000 ms.
  auto* rule = new CRuleTransition(640, 480);
  ASSERT_EQ(rule->MakeGradient(1, 1000, kRuleModeHard), 1u);
  const std::uint32_t base = GetClock();
  rule->Start();
  stage.system.ruleTransition = rule;
  for (std::uint32_t t : {0u, 250u, 500u, 750u}) {
    AdvanceTo(base, t);
    // Three separate rectangles this frame.
    for (RECT r : {RECT{0, 0, 100, 480}, RECT{200, 0, 400, 480}, RECT{500, 0, 640, 480}}) {
      stage.system.regions->AddRect(&r, 1);
    }
    stage.Frame();
    // The wipe has passed 0, 160, 320 and 480 columns at the four times. Left of the edge is the
    // new blue; from the edge on the old red still shows.
    const int edge = static_cast<int>(t * 640 / 1000);
    for (int x : {0, 50, 99, 200, 399, 500, 639}) {
      const bool old = x >= edge;
      EXPECT_EQ(stage.Pixel(x, 240), old ? kRed : kBlue) << t << " at " << x;
    }
  }
  AdvanceTo(base, 1000);
  stage.MarkAll();
  stage.Frame();
  EXPECT_EQ(stage.system.ruleTransition, nullptr) << "deleted when its time is over";
  EXPECT_EQ(stage.Pixel(639, 0), kBlue);

  // A shatter moves its tiles by one step a frame: after three frames of three rectangles each
  // they are where a transition advanced three times puts them.
  const std::vector<std::uint8_t> file =
      sprite_testing::MakeRulePicture(32, 640, 25, sprite_testing::StripPlane(640, 25, 25));
  // This one comes from the heap because the compositor takes it over and deletes it at its end;
  // the reference stays with the test. The carrier from the wipe is still in slot 0 and serves
  // again.
  auto* shatter = new CRuleTransition(640, 480);
  CRuleTransition reference(640, 480);
  srand(9);
  ASSERT_EQ(shatter->LoadRuleFromRbp(0, file.data(), static_cast<std::uint32_t>(file.size()), 5000),
            1u);
  srand(9);
  ASSERT_EQ(
      reference.LoadRuleFromRbp(0, file.data(), static_cast<std::uint32_t>(file.size()), 5000), 1u);
  const std::uint32_t shatterBase = GetClock();
  shatter->Start();
  reference.Start();
  stage.system.ruleTransition = shatter;
  for (std::uint32_t frame = 1; frame <= 3; ++frame) {
    AdvanceTo(shatterBase, frame * 16);
    for (RECT r : {RECT{0, 0, 100, 480}, RECT{200, 0, 400, 480}, RECT{500, 0, 640, 480}}) {
      stage.system.regions->AddRect(&r, 1);
    }
    stage.Frame();
    // The reference moves on once per frame. A carrier that stepped once per rectangle would be
    // nine steps along by the end instead of three.
    reference.Advance();
  }
  ASSERT_EQ(stage.system.ruleTransition, shatter);
  // 640 / 25 rounds up to 26 columns and 480 / 25 to 20 rows, which makes 520 tiles.
  for (std::uint32_t i = 0; i < 520; ++i) {
    ASSERT_EQ(shatter->GetTile(i).fineX, reference.GetTile(i).fineX) << i;
    ASSERT_EQ(shatter->GetTile(i).fineY, reference.GetTile(i).fineY) << i;
  }
}

// A wipe that runs over a picture that moves and a rectangle that changes colour (as a text
// would) while it runs draws, frame by frame, what drawing every node whole over black draws:
// what lies under the part the wipe leaves to the old picture is left out, never more, and
// what is in front of the carrier is drawn over the whole screen.
TEST_F(CompositorTest, RuleWipeOverChangingSpritesDrawsWhatDrawingEverythingDraws) {
  HostClockUseVirtual(true);
  struct Case {
    std::uint32_t kind;
    std::uint32_t mode;
    bool fast;
    bool cover;
  };
  // The six runs take in gradient kinds 0 to 2, soft and hard edges and both blitter settings; two
  // of them name the background as cover.
  for (const Case c : {Case{1, kRuleModeSoft, false, false}, Case{2, kRuleModeSoft, true, true},
                       Case{2, kRuleModeSoft, false, true}, Case{1, kRuleModeHard, true, false},
                       Case{2, kRuleModeHard, false, false}, Case{0, kRuleModeSoft, true, false}}) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << c.kind << " mode " << c.mode << " fast " << c.fast);
    BlitUseFastPaths(c.fast);
    Stage stage;
    CSystem& system = stage.system;
    stage.MakeImage(
        1, 640, 480, false, [](std::uint32_t x, std::uint32_t y) { return x * 97 + y * 31; },
        [](std::uint32_t, std::uint32_t) { return 255; });
    stage.MakeSprite(10, 1, 0, 0, 800, 600, 0, 0, 60);
    stage.MarkAll();
    stage.Frame();
    auto* capture = new CImage();
    ASSERT_EQ(capture->CreateFromBackBuffer(*system.backBuffer), 1u);
    system.images[0] = capture;
    // Not the front-most node: a half-transparent rectangle lies in front of the carrier.
    stage.MakeSprite(0, 0, 0, 0, 800, 600, 0, 0, 3)->record.special = kSpecialRuleCarrier;
    stage.MakeFill(40, 300, 200, 400, 100, 0x20C0F0, 1)->SetAlpha(128);
    // The new stage: another background, a picture with an alpha plane that moves, and a
    // rectangle that changes colour every frame.
    stage.MakeImage(
        2, 640, 480, false, [](std::uint32_t x, std::uint32_t y) { return (x ^ y) * 13 + 5; },
        [](std::uint32_t, std::uint32_t) { return 255; });
    stage.MakeSprite(10, 2, 0, 0, 800, 600, 0, 0, 60);
    if (c.cover) system.clearCoverSlot = 10;
    stage.MakeImage(
        3, 160, 120, true, [](std::uint32_t x, std::uint32_t y) { return 0xF800 | (x * 3 + y); },
        [](std::uint32_t x, std::uint32_t y) { return (x + y) % 3 == 0 ? 0u : (x * y) % 256; });
    stage.MakeSprite(20, 3, 0, 0, 200, 150, 0, 0, 20);
    auto* rule = new CRuleTransition(640, 480);
    ASSERT_EQ(rule->MakeGradient(c.kind, 700, c.mode), 1u);
    const std::uint32_t base = GetClock();
    rule->Start();
    system.ruleTransition = rule;
    const RECT whole{0, 0, 640, 480};
    // Frames are 31 apart: number 22 falls at 682, still within the 700, and number 23 at 713,
    // past the end. The loop looks at the pointer before drawing, so the frame that ends the wipe
    // is compared as well.
    for (std::uint32_t frame = 0; frame < 24 && system.ruleTransition != nullptr; ++frame) {
      AdvanceTo(base, frame * 31);
      system.sprites[20]->SetPosition(static_cast<int>(frame * 53 % 760) - 80,
                                      static_cast<int>(frame * 29 % 600) - 40);
      stage.MakeFill(30, static_cast<int>(frame * 37 % 700), 320, 150, 40,
                     0x102030u * (frame % 7 + 1), 10);
      // The game keeps the whole screen dirty while a transition runs.
      stage.MarkAll();
      // The frame's steps are taken one by one here because the chain has to stay whole after
      // Render, to be drawn a second time.
      system.SortSprites();
      system.ReapSprites();
      system.InvalidateChangedSprites();
      DrawRecord* chain = system.layerHeads[kLayerCount - 1];
      system.Render(chain);
      std::vector<std::uint16_t> expected(640 * 480, 0);
      const DrawTarget scratch{expected.data(), 640, 480, system.images, 0};
      // Render has already moved the rule on for this frame, and the true says so; a second step
      // would set the two pictures apart. The rule is reached through the system's own pointer, so
      // one that Render deleted is seen as gone.
      RuleFrame stepped{&system.ruleTransition, true};
      for (const DrawRecord* node = chain; node != nullptr; node = node->next) {
        DrawNodeClipped(scratch, *node, whole, &stepped);
      }
      const std::vector<std::uint16_t> drawn = stage.Pixels();
      for (std::size_t i = 0; i < drawn.size(); ++i) {
        ASSERT_EQ(drawn[i], expected[i])
            << "frame " << frame << " at " << i % 640 << "," << i / 640;
      }
      // Does by hand what ends a frame; otherwise the next round would start with old rectangles
      // and records still in the lists.
      system.regions->Clear();
      system.ResetLayerLists();
    }
  }
  // The setting belongs to the blitters and not to the Stage, so it is put back for the tests that
  // follow.
  BlitUseFastPaths(true);
}

// Each case spoils one condition and leaves the others met. The first frame must then drop the
// rule and show the new picture, with none of the red capture at the corners.
TEST_F(CompositorTest, RuleCarrierOfTheWrongSizeEndsTheTransition) {
  struct Case {
    const char* what;
    std::uint32_t captureW, captureH, ruleW, ruleH;
    bool alphaPlane;
  };
  const Case cases[] = {
      {"capture of another size", 320, 240, 640, 480, false},
      {"capture with an alpha plane", 640, 480, 640, 480, true},
      {"transition of another size", 640, 480, 320, 240, false},
      {"transition larger than the screen", 640, 480, 800, 600, false},
  };
  for (const Case& c : cases) {
    HostClockUseVirtual(true);
    Stage stage;
    stage.MakeImage(
        0, c.captureW, c.captureH, c.alphaPlane, [](std::uint32_t, std::uint32_t) { return kRed; },
        [](std::uint32_t, std::uint32_t) { return 255; });
    stage.MakeSolid(1, 640, 480, kBlue);
    stage.MarkAll();
    stage.MakeSprite(5, 1, 0, 0, 800, 600, 0, 0, 50);
    CSprite* carrier = stage.MakeSprite(0, 0, 0, 0, 800, 600, 0, 0, 0);
    carrier->record.special = kSpecialRuleCarrier;
    auto* rule = new CRuleTransition(c.ruleW, c.ruleH);
    ASSERT_EQ(rule->MakeGradient(2, 1000, kRuleModeSoft), 1u);
    rule->Start();
    stage.system.ruleTransition = rule;
    stage.Frame();
    EXPECT_EQ(stage.system.ruleTransition, nullptr) << c.what;
    EXPECT_EQ(stage.Pixel(0, 0), kBlue) << c.what;
    EXPECT_EQ(stage.Pixel(639, 479), kBlue) << c.what;
  }
}

}  // namespace
