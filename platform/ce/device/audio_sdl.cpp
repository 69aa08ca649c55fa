#include "platform/ce/device/audio_sdl.h"

#include <SDL.h>

#include <algorithm>

#include "platform/ce/device/sdl_library.h"

namespace {
constexpr std::uint64_t kFrameBytes = 4;
constexpr Uint16 kSdlBufferFrames = 1024;
// How long the device thread waits between looks at SDL's queue.
constexpr std::uint32_t kPollMs = 2;
}  // namespace

SdlAudioSink::~SdlAudioSink() { Close(); }

bool SdlAudioSink::Open(std::uint32_t rate) {
  Close();
  sdl_ = HostSdl();
  if (sdl_ == nullptr) return false;
  if (sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  subsystemUp_ = true;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = kSdlBufferFrames;
  SDL_AudioSpec have{};
  // No allowed changes: SDL converts if the card wants another format.
  device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    Close();
    return false;
  }
  rate_ = rate;
  submitted_ = 0;
  sdl_->PauseAudioDevice(device_, 0);
  return true;
}

void SdlAudioSink::Close() {
  if (device_ != 0) {
    sdl_->CloseAudioDevice(device_);
    device_ = 0;
  }
  if (subsystemUp_) {
    sdl_->QuitSubSystem(SDL_INIT_AUDIO);
    subsystemUp_ = false;
  }
}

void SdlAudioSink::Submit(const std::int16_t* samples, std::size_t bytes) {
  if (device_ == 0) return;
  if (sdl_->QueueAudio(device_, samples, static_cast<Uint32>(bytes)) == 0) submitted_ += bytes;
}

std::uint64_t SdlAudioSink::PlayedBytes() {
  if (device_ == 0) return submitted_;
  std::uint64_t queued = sdl_->GetQueuedAudioSize(device_);
  return submitted_ - std::min(queued, submitted_);
}

void SdlAudioSink::Clear() {
  if (device_ == 0) return;
  std::uint64_t queued = sdl_->GetQueuedAudioSize(device_);
  sdl_->ClearQueuedAudio(device_);
  submitted_ -= std::min(queued, submitted_);
}

std::uint32_t SdlAudioSink::MsUntilPlayed(std::uint64_t targetBytes) {
  std::uint64_t played = PlayedBytes();
  if (targetBytes <= played) return 0;
  std::uint64_t ms =
      (targetBytes - played) * 1000 / (static_cast<std::uint64_t>(rate_) * kFrameBytes);
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::max<std::uint64_t>(ms, 1), kPollMs));
}
