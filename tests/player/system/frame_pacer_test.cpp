// The 16 ms frame pacer on the device clock, across the u32 wrap, and the game clock's freeze.
#include "player/system/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

#include "player/system/app_window.h"
#include "player/system/game_clock.h"
#include "shell_test_support.h"

namespace {

// Millisecond by millisecond, the times (relative to the start) at which frames fall due.
std::vector<std::uint32_t> DueTimes(std::uint32_t clockOffset, std::uint32_t runMs) {
  shell_test::FreshDevice(HostPanelKind::kPortrait480x640, clockOffset);
  CAppWindow owner;
  const std::uint32_t start = InitFramePacer(&owner, 16);
  std::vector<std::uint32_t> due;
  for (std::uint32_t t = 0; t < runMs; ++t) {
    if (IsFrameDue()) due.push_back(GetClock() - start);
    HostTestAdvanceClock(1);
  }
  return due;
}

TEST(FramePacer, SixteenMillisecondFrames) {
  const std::vector<std::uint32_t> due = DueTimes(0, 10001);
  ASSERT_EQ(due.size(), 625u);
  for (std::size_t i = 0; i < due.size(); ++i) EXPECT_EQ(due[i], 16 * (i + 1));
}

TEST(FramePacer, SurvivesTheWrapOfTheClock) {
  // Starts 40 ms before the u32 clock wraps: the pacing must not notice.
  const std::vector<std::uint32_t> wrapped = DueTimes(0xFFFFFFFFu - 40, 1000);
  const std::vector<std::uint32_t> plain = DueTimes(0, 1000);
  EXPECT_EQ(wrapped, plain);
  EXPECT_EQ(wrapped.size(), 62u);
}

TEST(FramePacer, StallGivesOneFrameThenNormalPacing) {
  for (const std::uint32_t offset : {0u, 0xFFFFFFFFu - 3000}) {
    shell_test::FreshDevice(HostPanelKind::kPortrait480x640, offset);
    CAppWindow owner;
    const std::uint32_t start = InitFramePacer(&owner, 16);
    HostTestAdvanceClock(16);
    ASSERT_TRUE(IsFrameDue());
    HostTestAdvanceClock(5003);  // a stall of several seconds
    EXPECT_TRUE(IsFrameDue());
    EXPECT_FALSE(IsFrameDue());  // missed frames are dropped, not caught up
    // The next frame is due one step after the last boundary passed (5008 + 16).
    std::uint32_t waited = 0;
    while (!IsFrameDue() && waited < 100) {
      HostTestAdvanceClock(1);
      ++waited;
    }
    EXPECT_EQ(GetClock() - start, 5024u) << "offset " << offset;
    EXPECT_EQ(waited, 5u);
  }
}

TEST(FramePacer, KeepsItsCountersInTheOwner) {
  shell_test::FreshDevice();
  CAppWindow owner;
  const std::uint32_t now = InitFramePacer(&owner, 16);
  EXPECT_EQ(owner.frames.nextFrameTime, now + 16);
  EXPECT_EQ(owner.frameStepMs, 16u);
  EXPECT_EQ(owner.secondLengthMs, 1000u);
  HostTestAdvanceClock(20);
  EXPECT_TRUE(IsFrameDue());
  EXPECT_EQ(owner.frames.lastClock, now + 20);
  EXPECT_EQ(owner.frames.nextFrameTime, now + 32);
}

TEST(GameClock, FrozenClockRepeatsItsValueUntilThawed) {
  shell_test::FreshDevice(HostPanelKind::kPortrait480x640, 1000);
  const std::uint32_t before = GetClock();
  SetClockFrozen(1);
  HostTestAdvanceClock(50);
  EXPECT_EQ(GetClock(), before);
  Sleep(20);
  EXPECT_EQ(GetClock(), before);
  SetClockFrozen(0);
  EXPECT_EQ(GetClock(), before + 70);
}

}  // namespace
