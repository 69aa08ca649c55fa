/*
 * Checks a sprite from its setters to the draw record that Update fills in. Setters take
 * coordinates of a virtual 800x600 screen, turn them into pixels of the real one and keep the
 * bounds and dirty rectangle current. Update moves a running cel animation on by the clock and
 * returns whether the sprite is to be drawn. The helpers Frame and Drawn play the compositor's
 * part, and their order matters: the dirty rectangle joins the present bounds with those stored by
 * the last Drawn.
 */
#include "player/graphics/sprite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sprite_test_support.h"

namespace {

using sprite_testing::AdvanceTo;
using sprite_testing::RectIs;
using sprite_testing::UseScreen;

class SpriteTest : public sprite_testing::VirtualClockTest {
 protected:
  // One due frame as the compositor's update pass runs it: the clock frozen for the sprite.
  std::uint32_t Frame(CSprite& sprite) {
    // The result is dropped; the call is there so that the clock is read before it is frozen and
    // the whole update works with one moment.
    GetClock();
    SetClockFrozen(1);
    std::uint32_t report = 256;
    const std::uint32_t linked = sprite.Update(&report);
    SetClockFrozen(0);
    return linked;
  }
  // What the compositor's invalidate pass does once the frame is drawn.
  static void Drawn(CSprite& sprite) {
    // Clearing the flag and storing the bounds belong together: the stored rectangle is what the
    // next move must repaint, besides the new place.
    sprite.record.changed = 0;
    sprite.GetDrawnBounds(&sprite.record.lastRect);
  }
};

TEST_F(SpriteTest, NewSpriteHasTheRecordDefaults) {
  CSprite s;
  EXPECT_EQ(s.record.kind, kDrawKindImage);
  EXPECT_EQ(s.record.alpha, 256);
  EXPECT_EQ(s.record.level, 256);
  EXPECT_EQ(s.record.scaleX, 1000);
  EXPECT_EQ(s.record.special, kSpecialNone);
  EXPECT_EQ(s.record.size, sizeof(DrawRecord));
  // A last rectangle of all -1 marks a sprite that has not been drawn yet, so it adds nothing to
  // the first dirty rectangle.
  EXPECT_TRUE(RectIs(s.record.lastRect, -1, -1, -1, -1));
  EXPECT_EQ(s.priority, 1);
  EXPECT_EQ(s.visible, 1u);
  EXPECT_EQ(s.record.changed, 0u);
  for (std::int16_t start : s.sequenceStarts) EXPECT_EQ(start, -1);
}

// A position is scaled to whole pixels first and multiplied by 1000 afterwards, so the fraction is
// lost: 799 * 640 / 800 = 639.2 is stored as 639000. The virtual position is kept beside it
// without that loss.
TEST_F(SpriteTest, SettersConvertVirtualUnitsAtBothScreenSizes) {
  struct Case {
    int screenW, screenH;
    int px, py;
    std::int32_t x, y;  // stored, x 1000
  };
  const Case cases[] = {
      {640, 480, 400, 300, 320000, 240000}, {320, 240, 400, 300, 160000, 120000},
      {640, 480, 799, 599, 639000, 479000}, {640, 480, -1, -1, 0, 0},  // -0.8 truncates toward zero
      {320, 240, 3, 3, 1000, 1000},
  };
  for (const Case& c : cases) {
    UseScreen(c.screenW, c.screenH);
    CSprite s;
    s.SetPosition(c.px, c.py);
    EXPECT_EQ(s.x, c.x) << c.screenW << " " << c.px;
    EXPECT_EQ(s.y, c.y) << c.screenW << " " << c.py;
    EXPECT_EQ(s.virtualX, c.px * 1000);
  }
  UseScreen(640, 480);
  CSprite s;
  // The last two arguments are a size, not a corner. 100 and 200 become 80 and 160 pixels, so the
  // right edge is 80 + 160 = 240.
  s.SetSource(3, 100, 50, 200, 150);
  EXPECT_EQ(s.record.imageSlot, 3);
  EXPECT_TRUE(RectIs(
      RECT{s.record.sourceLeft, s.record.sourceTop, s.record.sourceRight, s.record.sourceBottom},
      80, 40, 240, 160));
  EXPECT_EQ(s.width, 160);
  EXPECT_EQ(s.height, 120);
  EXPECT_EQ(s.record.changed, 0u) << "SetSource is for building, it marks nothing";
}

TEST_F(SpriteTest, SettersKeepTheirRanges) {
  CSprite s;
  s.SetAlpha(300);
  EXPECT_EQ(s.record.alpha, 256);
  s.SetAlpha(0xFFFFFFFFu);  // taken as unsigned
  EXPECT_EQ(s.record.alpha, 256);
  s.SetAlpha(17);
  EXPECT_EQ(s.record.alpha, 17);
  s.SetPriority(40);
  // Priority ignores a value outside 0 to 127 and keeps the previous one, unlike alpha, which is
  // cut to 256.
  s.SetPriority(128);
  EXPECT_EQ(s.priority, 40);
  s.SetPriority(-1);
  EXPECT_EQ(s.priority, 40);
  s.SetPriority(127);
  EXPECT_EQ(s.priority, 127);

  // Positions far beyond any screen stop instead of wrapping around.
  s.SetPosition(2000000000, -2000000000);
  EXPECT_GT(s.x, 0);
  EXPECT_LT(s.y, 0);

  CSprite fill;
  // The height of 100 becomes 100 * 480 / 600 = 80 pixels, and x = 10 becomes pixel 8, stored as
  // 8000.
  fill.InitFill(10, 20, 0, 100, 0xFF0000);
  EXPECT_EQ(fill.record.kind, kDrawKindFill);
  EXPECT_EQ(fill.width, 1) << "a fill of virtual width 0 is one pixel wide";
  EXPECT_EQ(fill.record.sourceRight, 1);
  EXPECT_EQ(fill.record.sourceBottom, 80);
  EXPECT_EQ(fill.x, 8000);
}

TEST_F(SpriteTest, SetVisibleWithTheSameValueChangesNothing) {
  CSprite s;
  s.SetVisible(1);
  EXPECT_EQ(s.record.changed, 0u);
  s.SetVisible(0);
  EXPECT_EQ(s.visible, 0u);
  EXPECT_EQ(s.record.changed, 1u);
}

TEST_F(SpriteTest, DirtyRectangleIsTheUnionOfLastAndNow) {
  CSprite s;
  s.SetSource(1, 0, 0, 100, 100);
  s.SetPosition(100, 100);
  // Never drawn: the dirty rectangle is the bounds alone.
  EXPECT_TRUE(RectIs(s.dirtyRect, 80, 80, 160, 160));
  // From here the stored rectangle is {80, 80, 160, 160}. The place visited by the next move is
  // never drawn, so it drops out of the dirty rectangle once the sprite moves back.
  Drawn(s);
  s.SetPosition(200, 125);
  EXPECT_TRUE(RectIs(s.bounds, 160, 100, 240, 180));
  EXPECT_TRUE(RectIs(s.dirtyRect, 80, 80, 240, 180));
  EXPECT_EQ(s.record.changed, 1u);
  // Moving back to where it was drawn repaints only that.
  s.SetPosition(100, 100);
  EXPECT_TRUE(RectIs(s.dirtyRect, 80, 80, 160, 160));
}

// The anchor becomes pixel (80, 40), the exact middle of a 160x80 picture placed at (320, 240), so
// the centre must stay put at any scale. At 1500 the picture is 240 wide and spans 200 to 440. The
// tolerance of 1 allows for halves lost in integer division.
TEST_F(SpriteTest, ScaleIsAppliedAboutTheAnchor) {
  CSprite s;
  s.SetSource(1, 0, 0, 200, 100);
  s.SetAnchor(100, 50);
  s.SetPosition(400, 300);
  for (int scale : {250, 500, 1000, 1500, 2000}) {
    s.SetScale(scale, scale);
    const LONG cx = (s.bounds.left + s.bounds.right) / 2;
    const LONG cy = (s.bounds.top + s.bounds.bottom) / 2;
    EXPECT_NEAR(cx, 320, 1) << scale;
    EXPECT_NEAR(cy, 240, 1) << scale;
    EXPECT_EQ(s.bounds.right - s.bounds.left, 160 * scale / 1000) << scale;
  }
  // Update hands the anchor to the record as its centre of scaling.
  EXPECT_EQ(Frame(s), 1u);
  // The record gets the unscaled corner even at scale 2000, because scaling about the centre is
  // left to whoever draws the record.
  EXPECT_EQ(s.record.destX, 320 - 80);
  EXPECT_EQ(s.record.centreX, 80);
  EXPECT_EQ(s.record.scaleX, 2000);
}

// With no image to show, Update still returns 1 but leaves the record alone, so the planted 77
// survives.
TEST_F(SpriteTest, NegativeImageSlotIsLinkedButKeepsItsState) {
  CSprite s;
  s.SetSource(-1, 0, 0, 10, 10);
  s.record.destX = 77;
  EXPECT_EQ(Frame(s), 1u);
  EXPECT_EQ(s.record.destX, 77);
}

// A two-cel loop: row 0 (200 ms) and row 1 (300 ms, a different size and an offset).
class CelAnimationTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    sprite.SetSource(4, 0, 0, 100, 100);
    sprite.SetPosition(100, 100);
    // The arguments are row, next row, duration, image slot, source rectangle as position and
    // size, offset, and the sequence that starts here. Sequence 2 therefore begins at row 0, while
    // -1 in row 1 registers none. In pixels row 1 is 80x20 with an offset of (20, 40).
    sprite.SetCel(0, 1, 200, 5, 0, 0, 50, 50, 0, 0, 2);
    sprite.SetCel(1, 0, 300, 5, 50, 0, 100, 25, 25, 50, -1);
  }
  CSprite sprite;
};

TEST_F(CelAnimationTest, SwitchesOnTheFirstFrameAtOrAfterTheDurationWithoutCatchUp) {
  const std::uint32_t base = GetClock();
  sprite.StartAnimation(2);
  // The first cel is shown by StartAnimation itself, before any Update has run.
  EXPECT_EQ(sprite.record.imageSlot, 5);
  EXPECT_EQ(sprite.width, 40);
  std::vector<std::uint32_t> switchFrames;
  std::int16_t shown = sprite.animation.currentCel;
  for (std::uint32_t frame = 1; frame <= 40; ++frame) {
    AdvanceTo(base, frame * 16);
    Frame(sprite);
    if (sprite.animation.currentCel != shown) {
      shown = sprite.animation.currentCel;
      switchFrames.push_back(frame * 16);
    }
  }
  // 200 ms is reached at 208 (frame 13); the 300 ms of row 1 count from 208, so 512 (frame 32).
  ASSERT_GE(switchFrames.size(), 2u);
  EXPECT_EQ(switchFrames[0], 208u);
  EXPECT_EQ(switchFrames[1], 512u);
}

TEST_F(CelAnimationTest, CelSwitchUpdatesTheSizeAndTheOffsetMovesTheBounds) {
  const std::uint32_t base = GetClock();
  sprite.StartAnimation(2);
  Frame(sprite);
  Drawn(sprite);
  EXPECT_TRUE(RectIs(sprite.bounds, 80, 80, 120, 120));
  // Exactly 200 ms is enough, as a cel is due once its duration is reached. The dirty rectangle
  // then joins the drawn {80, 80, 120, 120} with the new {100, 120, 180, 140}.
  AdvanceTo(base, 200);
  Frame(sprite);
  // Row 1: 80x20 pixels, drawn 20 right and 40 down of the anchor point.
  EXPECT_EQ(sprite.width, 80);
  EXPECT_EQ(sprite.height, 20);
  EXPECT_EQ(sprite.record.destX, 80 + 20);
  EXPECT_EQ(sprite.record.destY, 80 + 40);
  EXPECT_TRUE(RectIs(sprite.bounds, 100, 120, 180, 140));
  EXPECT_TRUE(RectIs(sprite.dirtyRect, 80, 80, 180, 140));
  EXPECT_EQ(sprite.record.changed, 1u);
}

TEST_F(CelAnimationTest, StopAnimationRestoresThePictureShownBefore) {
  const std::uint32_t base = GetClock();
  sprite.StartAnimation(2);
  // The loop takes the chain round three times, so the picture saved at the start must survive the
  // switches and the returns to row 0. After the stop the cel's offset is gone too, which puts
  // destX back at 80.
  for (std::uint32_t t = 16; t < 2000; t += 16) {
    AdvanceTo(base, t);
    Frame(sprite);
  }
  EXPECT_EQ(sprite.animation.active, 1u) << "a looping chain runs until stopped";
  sprite.StopAnimation();
  EXPECT_EQ(sprite.record.imageSlot, 4);
  EXPECT_EQ(sprite.width, 80);
  EXPECT_EQ(sprite.height, 80);
  EXPECT_EQ(Frame(sprite), 1u);
  EXPECT_EQ(sprite.record.destX, 80);
  sprite.StopAnimation();  // a second stop does nothing
  EXPECT_EQ(sprite.record.imageSlot, 4);
}

// A marker takes effect as soon as its row is reached: at 100 ms row 0 gives way to row 1, and the
// same Update ends or hides the sprite and returns 0 without waiting for row 1's duration. The
// starting row is treated differently, as its link is only used as a row number. A marker or a
// number outside the table there leaves row 0 showing.
TEST_F(SpriteTest, ChainMarkersAndLinksOutsideTheTable) {
  struct Case {
    const char* what;
    int startNext;  // next of the starting row 0
    int row1Next;   // next of row 1 (when reached)
    std::uint32_t linkedAfter;
    std::uint32_t finished;
    std::uint32_t visible;
    std::int16_t celAfter;
  };
  const Case cases[] = {
      {"end marker reached", 1, kCelEnd, 0, 1, 1, 1},
      {"hide marker reached", 1, kCelHide, 0, 0, 0, 1},
      {"start row has the end marker as its link", kCelEnd, 0, 1, 0, 1, 0},
      {"start row has the hide marker as its link", kCelHide, 0, 1, 0, 1, 0},
      {"link past the table", 64, 0, 1, 0, 1, 0},
      {"link far before the table", -200, 0, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    CSprite s;
    s.SetSource(4, 0, 0, 100, 100);
    s.SetCel(0, c.startNext, 100, 5, 0, 0, 10, 10, 0, 0, 0);
    s.SetCel(1, c.row1Next, 100, 6, 0, 0, 10, 10, 0, 0, -1);
    const std::uint32_t base = GetClock();
    s.StartAnimation(0);
    AdvanceTo(base, 100);
    const std::uint32_t linked = Frame(s);
    EXPECT_EQ(linked, c.linkedAfter) << c.what;
    EXPECT_EQ(s.finished, c.finished) << c.what;
    EXPECT_EQ(s.visible, c.visible) << c.what;
    EXPECT_EQ(s.animation.currentCel, c.celAfter) << c.what;
    // Later frames never index outside the table either (and a hidden chain stays stopped).
    AdvanceTo(base, 400);
    Frame(s);
    EXPECT_GE(s.animation.currentCel, 0) << c.what;
    EXPECT_LT(s.animation.currentCel, kCelCount) << c.what;
  }
}

TEST_F(SpriteTest, UndefinedSequencesAndRowsAreIgnored) {
  CSprite s;
  s.SetSource(4, 0, 0, 100, 100);
  s.StartAnimation(3);  // never defined
  s.StartAnimation(-1);
  s.StartAnimation(16);
  EXPECT_EQ(s.animation.active, 0u);
  // Both calls ask to start sequence 0 at a row outside the table. The whole call must be dropped,
  // so sequence 0 stays undefined at -1.
  s.SetCel(64, 0, 100, 5, 0, 0, 10, 10, 0, 0, 0);
  s.SetCel(-1, 0, 100, 5, 0, 0, 10, 10, 0, 0, 0);
  EXPECT_EQ(s.sequenceStarts[0], -1);
  EXPECT_EQ(s.record.imageSlot, 4);
}

TEST_F(SpriteTest, AnimationSurvivesTheClockWrap) {
  // The clock now starts 50 ms short of the 32-bit limit, so the switch due after 100 ms falls at
  // 49. At 48 ms the clock reads 0xFFFFFFFD, and a plain "now >= due" would switch too early. At
  // 112 ms it has wrapped to 61 and the switch is due.
  HostClockSetStartOffset(0xFFFFFFFFu - 50 - GetClock());
  CSprite s;
  s.SetSource(4, 0, 0, 100, 100);
  s.SetCel(0, 1, 100, 5, 0, 0, 10, 10, 0, 0, 0);
  s.SetCel(1, 0, 100, 6, 0, 0, 10, 10, 0, 0, -1);
  const std::uint32_t base = GetClock();
  s.StartAnimation(0);
  AdvanceTo(base, 48);
  Frame(s);
  EXPECT_EQ(s.animation.currentCel, 0) << "not yet due although the switch time wrapped";
  AdvanceTo(base, 112);
  Frame(s);
  EXPECT_EQ(s.animation.currentCel, 1);
  // The offset belongs to the clock and not to the sprite, so it is put back for whatever runs
  // next.
  HostClockSetStartOffset(0);
}

}  // namespace
