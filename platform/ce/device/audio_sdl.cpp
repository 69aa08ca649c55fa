#include "platform/ce/device/audio_sdl.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

// The sound libraries under SDL write several lines of their own to standard error when there
// is no sound device; the device says it in one line instead (audio_sink.cpp). Standard error
// is pointed at /dev/null while SDL looks for a device.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

constexpr std::uint64_t kFrameBytes = 4;
constexpr Uint16 kSdlBufferFrames = 1024;
// How long the device thread waits between looks at SDL's queue.
constexpr std::uint32_t kPollMs = 2;
}  // namespace

SdlAudioSink::~SdlAudioSink() { Close(); }

bool SdlAudioSink::Open(std::uint32_t rate) {
  Close();
  QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  subsystemUp_ = true;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = kSdlBufferFrames;
  SDL_AudioSpec have{};
  // No allowed changes: SDL converts if the card wants another format.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    Close();
    return false;
  }
  rate_ = rate;
  submitted_ = 0;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlAudioSink::Close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (subsystemUp_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemUp_ = false;
  }
}

void SdlAudioSink::Submit(const std::int16_t* samples, std::size_t bytes) {
  if (device_ == 0) return;
  if (SDL_QueueAudio(device_, samples, static_cast<Uint32>(bytes)) == 0) submitted_ += bytes;
}

std::uint64_t SdlAudioSink::PlayedBytes() {
  if (device_ == 0) return submitted_;
  std::uint64_t queued = SDL_GetQueuedAudioSize(device_);
  return submitted_ - std::min(queued, submitted_);
}

void SdlAudioSink::Clear() {
  if (device_ == 0) return;
  std::uint64_t queued = SDL_GetQueuedAudioSize(device_);
  SDL_ClearQueuedAudio(device_);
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
