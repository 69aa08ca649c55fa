// The null sink: plays nothing, but consumes what it is given at the output rate on the device
// clock, so that completions and positions behave as on a real device. The capture sink builds
// on it and keeps what was played.
#pragma once

#include <cstdint>

#include "platform/ce/device/audio_sink.h"

class PacedAudioSink : public AudioSink {
 public:
  bool Open(std::uint32_t rate) override;
  void Close() override {}
  void Submit(const std::int16_t* samples, std::size_t bytes) override;
  std::uint64_t PlayedBytes() override;
  void Clear() override;
  std::uint32_t MsUntilPlayed(std::uint64_t targetBytes) override;
  bool UsesDeviceClock() const override { return true; }

 protected:
  // Called with bytes newly submitted and when bytes have been played or dropped; the capture
  // sink keeps them.
  virtual void OnSubmitted(const std::int16_t* samples, std::size_t bytes) {}
  virtual void OnPlayed(std::uint64_t bytes) {}
  virtual void OnDropped(std::uint64_t bytes) {}
  std::uint32_t rate() const { return rate_; }

 private:
  void Update();
  // Starts a new stretch of playing at the current time from what has been played.
  void Restart();

  std::uint32_t rate_ = 0;
  std::uint64_t submitted_ = 0;
  std::uint64_t played_ = 0;
  // The current stretch: played bytes and clock when it began.
  std::uint64_t runStartBytes_ = 0;
  std::uint32_t runStartMs_ = 0;
  AudioPacing pacing_ = AudioPacing::kDeviceClock;
};
