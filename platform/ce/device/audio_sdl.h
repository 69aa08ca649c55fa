// The SDL audio sink: buffers go to SDL's own queue as soon as they are written, and what SDL
// has taken from its queue counts as played. Nothing of ours runs inside SDL's audio callback.
#pragma once

#include <cstdint>

#include "platform/ce/device/audio_sink.h"

class SdlAudioSink : public AudioSink {
 public:
  ~SdlAudioSink() override;
  bool Open(std::uint32_t rate) override;
  void Close() override;
  void Submit(const std::int16_t* samples, std::size_t bytes) override;
  std::uint64_t PlayedBytes() override;
  void Clear() override;
  std::uint32_t MsUntilPlayed(std::uint64_t targetBytes) override;
  bool UsesDeviceClock() const override { return false; }

 private:
  const struct HostSdlCalls* sdl_ = nullptr;
  std::uint32_t device_ = 0;  // SDL_AudioDeviceID
  std::uint32_t rate_ = 0;
  std::uint64_t submitted_ = 0;
  bool subsystemUp_ = false;
};
