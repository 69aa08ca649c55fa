// Window input messages through the system part into the input state, and the per-frame latch.
#include <gtest/gtest.h>

#include <memory>

#include "platform/ce/coredll.h"
#include "player/graphics/back_buffer.h"
#include "player/system/system.h"
#include "shell_test_support.h"

namespace {

// Messages go straight into SystemProc with a null window. Key messages change the counters at
// once; stylus messages set pending flags, and LatchInput, standing for one frame, turns those
// into latched ones and settles presses that conflict.
class SystemInput : public testing::Test {
 protected:
  void SetUp() override {
    shell_test::MakeProgramFolder("input");
    shell_test::FreshDevice();
    system_ = std::make_unique<CSystem>();
  }

  void Key(std::uint32_t vk, bool down) {
    system_->SystemProc(nullptr, down ? WM_KEYDOWN : WM_KEYUP, vk, 0);
  }
  void Pen(UINT message, int x, int y) {
    // The button is reported as held except in the release. Each coordinate passes through SHORT
    // into its word, so a negative one keeps its 16-bit pattern: -5 travels as 0xFFFB.
    system_->SystemProc(nullptr, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON,
                        MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)),
                                   static_cast<WORD>(static_cast<SHORT>(y))));
  }
  std::uint32_t* counters() { return system_->input.counters; }

  std::unique_ptr<CSystem> system_;
  const GXKeyList keys_ = GXGetDefaultKeys(GX_LANDSCAPEKEYS);
};

TEST_F(SystemInput, KeysReachCountersThroughTheWindowProcedure) {
  Key(keys_.vkRight, true);
  // A second key-down without a key-up counts as a repeat and brings the counter to 2; the release
  // sets it back to 0.
  Key(keys_.vkRight, true);
  EXPECT_EQ(counters()[kButtonRight], 2u);
  Key(keys_.vkRight, false);
  EXPECT_EQ(counters()[kButtonRight], 0u);
}

TEST_F(SystemInput, CursorModeIsReadFromTheSettingsOnEveryMessage) {
  // Mode 2 keeps the press of Up from counting. The change to 0 below takes effect with the next
  // message, on the same CSystem.
  system_->settings.KET_CUR_MODE = 2;
  Key(keys_.vkUp, true);
  EXPECT_EQ(counters()[kButtonUp], 0u);
  system_->settings.KET_CUR_MODE = 0;
  Key(keys_.vkUp, true);
  EXPECT_EQ(counters()[kButtonUp], 1u);
}

TEST_F(SystemInput, TapInSameFrameAsFirstPressOfAClearsIt) {
  Key(keys_.vkA, true);
  Key(keys_.vkUp, true);
  Pen(WM_LBUTTONDOWN, 10, 10);
  // The tap wins over an A at its first count: A and the direction go to 0, and the tap moves from
  // pending to latched.
  system_->LatchInput();
  EXPECT_EQ(system_->input.tapLatched, 1u);
  EXPECT_EQ(counters()[kButtonA], 0u);
  EXPECT_EQ(counters()[kButtonUp], 0u);
  EXPECT_EQ(system_->input.tapPending, 0u);
}

TEST_F(SystemInput, NewPressOfButtonCancelsDirectionsAndStart) {
  system_->settings.KET_CUR_MODE = 4;
  Key(keys_.vkLeft, true);  // arms the LEFT latch
  Key(keys_.vkStart, true);
  Key(keys_.vkB, true);
  system_->LatchInput();
  EXPECT_EQ(counters()[kButtonB], 1u);  // B itself stays for the screen to consume
  EXPECT_EQ(counters()[kButtonStart], 0u);
  EXPECT_EQ(system_->input.latches[kLatchLeft], 0u);
  // A held B (counter above 1) no longer cancels.
  Key(keys_.vkB, true);
  Key(keys_.vkRight, true);
  system_->settings.KET_CUR_MODE = 0;
  Key(keys_.vkRight, true);
  system_->LatchInput();
  // The press under mode 4 added nothing to this counter and the one under mode 0 added 1. B
  // stands at 2 by now, so the latch leaves that 1 alone.
  EXPECT_EQ(counters()[kButtonRight], 1u);
}

TEST_F(SystemInput, SkipLockStartsOnLeftAndStopsOnC) {
  system_->settings.LOCK_SKIP = 1;
  Key(keys_.vkLeft, true);
  system_->LatchInput();
  EXPECT_EQ(system_->settings.skipLockActive, 1u);
  EXPECT_EQ(counters()[kButtonLeft], 0u);
  Key(keys_.vkLeft, false);
  system_->LatchInput();
  // Releasing LEFT does not end the lock. C does, and its press is used up like the one that
  // started the lock.
  EXPECT_EQ(system_->settings.skipLockActive, 1u);
  Key(keys_.vkC, true);
  system_->LatchInput();
  EXPECT_EQ(system_->settings.skipLockActive, 0u);
  EXPECT_EQ(counters()[kButtonC], 0u);
}

TEST_F(SystemInput, SkipLockStopsOnTapAndConsumesIt) {
  system_->settings.LOCK_SKIP = 1;
  Key(keys_.vkLeft, true);
  system_->LatchInput();
  Pen(WM_LBUTTONDOWN, 5, 5);
  system_->LatchInput();
  EXPECT_EQ(system_->settings.skipLockActive, 0u);
  EXPECT_EQ(system_->input.tapLatched, 0u);
}

TEST_F(SystemInput, LeftWithoutLockSkipStaysAPress) {
  Key(keys_.vkLeft, true);
  system_->LatchInput();
  EXPECT_EQ(system_->settings.skipLockActive, 0u);
  EXPECT_EQ(counters()[kButtonLeft], 1u);
}

TEST_F(SystemInput, StylusMessagesSetTheTapFlagsInGameCoordinates) {
  // Portrait VGA panel with the 640x480 game.
  Pen(WM_LBUTTONDOWN, 0, 0);
  EXPECT_EQ(system_->input.tapPending, 1u);
  EXPECT_EQ(system_->input.penDown, 1u);
  EXPECT_EQ(system_->input.tapX, 639);
  EXPECT_EQ(system_->input.tapY, 0);
  Pen(WM_MOUSEMOVE, 100, 200);
  // On this panel game x is 639 minus panel y, and game y is panel x: (100, 200) gives 439 and
  // 100. The move updates the point without a new press.
  EXPECT_EQ(system_->input.tapX, 439);
  EXPECT_EQ(system_->input.tapY, 100);
  system_->LatchInput();
  EXPECT_EQ(system_->input.tapLatched, 1u);
  Pen(WM_LBUTTONUP, 100, 200);
  EXPECT_EQ(system_->input.penDown, 0u);
  EXPECT_EQ(system_->input.releasePending, 1u);
  system_->LatchInput();
  EXPECT_EQ(system_->input.tapLatched, 0u);
  EXPECT_EQ(system_->input.releaseLatched, 1u);
  // A latched release lasts one frame: the next latch finds nothing pending and clears it.
  system_->LatchInput();
  EXPECT_EQ(system_->input.releaseLatched, 0u);
}

TEST_F(SystemInput, StylusPointsAreSigned16Bit) {
  Pen(WM_LBUTTONDOWN, -5, 650);  // off the panel's edges
  // Points beyond the panel are not clamped: x becomes 639 - 650 = -11.
  EXPECT_EQ(system_->input.tapX, 639 - 650);
  EXPECT_EQ(system_->input.tapY, -5);
}

TEST_F(SystemInput, ActivateIsIgnoredAndOtherMessagesGetDefaultHandling) {
  EXPECT_EQ(system_->SystemProc(nullptr, WM_ACTIVATE, WA_ACTIVE, 0), 0);
  EXPECT_EQ(system_->SystemProc(nullptr, WM_TIMER, 0, 0), 0);
}

}  // namespace
