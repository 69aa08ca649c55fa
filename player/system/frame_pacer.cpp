#include "player/system/frame_pacer.h"

#include "player/system/app_window.h"
#include "player/system/game_clock.h"

namespace {
constexpr std::uint32_t kSecondMs = 1000;
CAppWindow* g_pacerOwner = nullptr;
}  // namespace

std::uint32_t InitFramePacer(CAppWindow* owner, std::uint32_t stepMs) {
  g_pacerOwner = owner;
  const std::uint32_t now = GetClock();
  // A zero step would never move the next frame past the sample.
  const std::uint32_t step = stepMs != 0 ? stepMs : 1;
  owner->frames.lastClock = now;
  owner->frames.nextFrameTime = now + step;
  owner->frameStepMs = step;
  owner->secondLengthMs = kSecondMs;
  return now;
}

bool IsFrameDue() {
  if (g_pacerOwner == nullptr) return false;
  CAppWindow::FrameCounters& frames = g_pacerOwner->frames;
  const std::uint32_t step = g_pacerOwner->frameStepMs;
  const std::uint32_t now = GetClock();
  frames.lastClock = now;
  // Signed difference: the clock is a u32 that wraps after about 49.7 days.
  const std::int32_t ahead = static_cast<std::int32_t>(now - frames.nextFrameTime);
  if (ahead < 0) return false;
  // Skip every boundary already passed: missed frames are dropped, not caught up.
  const std::uint32_t passed = static_cast<std::uint32_t>(ahead) / step + 1;
  frames.nextFrameTime += passed * step;
  return true;
}
