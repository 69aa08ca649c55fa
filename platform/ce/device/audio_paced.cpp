/*
 * Derives the played position from elapsed clock time: every query first runs Update, which moves
 * played_ towards submitted_ and reports the gain through OnPlayed. Restart rebases that
 * calculation when earlier time must not count: on open, after idling, after a clear or on a
 * pacing change.
 */
#include "platform/ce/device/audio_paced.h"

#include <algorithm>

#include "platform/kernel/host_clock.h"

namespace {
constexpr std::uint64_t kFrameBytes = 4;
}  // namespace

bool PacedAudioSink::Open(std::uint32_t rate) {
  rate_ = rate;
  submitted_ = played_ = 0;
  pacing_ = AudioGetPacing();
  Restart();
  return true;
}

void PacedAudioSink::Restart() {
  runStartBytes_ = played_;
  runStartMs_ = HostClockNow();
}

void PacedAudioSink::Update() {
  AudioPacing pacing = AudioGetPacing();
  if (pacing != pacing_) {
    pacing_ = pacing;
    Restart();
  }
  std::uint64_t played = played_;
  // Immediate and manual pacing both count everything submitted as played at once.
  if (pacing_ != AudioPacing::kDeviceClock) {
    played = submitted_;
  } else {
    std::uint32_t elapsed = HostClockNow() - runStartMs_;
    // Measured from the start of the stretch, so rounding does not accumulate. At 22050 Hz, 10 ms
    // gives 882 bytes, cut to 880 for whole frames.
    std::uint64_t bytes = static_cast<std::uint64_t>(elapsed) * rate_ * kFrameBytes / 1000;
    bytes -= bytes % kFrameBytes;
    played = std::min(submitted_, runStartBytes_ + bytes);
  }
  if (played > played_) {
    std::uint64_t fresh = played - played_;
    played_ = played;
    OnPlayed(fresh);
  }
}

void PacedAudioSink::Submit(const std::int16_t* samples, std::size_t bytes) {
  Update();
  // An idle sink starts playing now, not at the moment it ran dry.
  if (played_ == submitted_) Restart();
  submitted_ += bytes;
  OnSubmitted(samples, bytes);
  Update();
}

std::uint64_t PacedAudioSink::PlayedBytes() {
  Update();
  return played_;
}

void PacedAudioSink::Clear() {
  Update();
  std::uint64_t dropped = submitted_ - played_;
  submitted_ = played_;
  if (dropped) OnDropped(dropped);
  Restart();
}

std::uint32_t PacedAudioSink::MsUntilPlayed(std::uint64_t targetBytes) {
  Update();
  if (targetBytes <= played_ || pacing_ != AudioPacing::kDeviceClock || rate_ == 0) return 0;
  std::uint64_t bytesPerSecond = static_cast<std::uint64_t>(rate_) * kFrameBytes;
  std::uint64_t need = targetBytes - runStartBytes_;
  // Rounded up so that the wait does not end early: at 22050 Hz, 880 bytes take 9.98 ms, which
  // becomes 10.
  std::uint64_t dueMs = (need * 1000 + bytesPerSecond - 1) / bytesPerSecond;
  std::uint32_t elapsed = HostClockNow() - runStartMs_;
  return dueMs > elapsed ? static_cast<std::uint32_t>(dueMs - elapsed) : 1;
}
