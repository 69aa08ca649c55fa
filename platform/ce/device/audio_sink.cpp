#include "platform/ce/device/audio_sink.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ce/device/audio_capture.h"
#include "platform/ce/device/audio_paced.h"
#include "platform/ce/device/audio_sdl.h"
#include "platform/ce/device/device.h"

namespace {

struct AudioSettings {
  std::mutex mutex;
  bool overridden = false;
  std::string overrideSpec;
  bool failuresRead = false;
  int failOpens = 0;
  std::uint32_t failRate = 0;
};

AudioSettings& Settings() {
  static AudioSettings settings;
  return settings;
}

std::atomic<AudioPacing> g_pacing{AudioPacing::kDeviceClock};

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Reads the failure requests of the environment once. Called with the settings locked.
void ReadFailureEnvironment(AudioSettings& settings) {
  if (settings.failuresRead) return;
  settings.failuresRead = true;
  std::string count = EnvText("KESTREL_AUDIO_FAIL_OPEN");
  if (!count.empty()) settings.failOpens = std::atoi(count.c_str());
  std::string rate = EnvText("KESTREL_AUDIO_FAIL_RATE");
  if (!rate.empty())
    settings.failRate = static_cast<std::uint32_t>(std::strtoul(rate.c_str(), nullptr, 10));
}

bool DisplayPresent() {
  std::string device = EnvText("KESTREL_DEVICE");
  if (device == "headless") return false;
  if (device == "sdl") return true;
  return !EnvText("DISPLAY").empty() || !EnvText("WAYLAND_DISPLAY").empty();
}

// SDL's sink, or the null one when SDL audio is not there and nobody asked for it by name.
class FallbackSdlSink : public AudioSink {
 public:
  explicit FallbackSdlSink(bool required) : required_(required) {}
  bool Open(std::uint32_t rate) override {
    if (sdl_.Open(rate)) {
      active_ = &sdl_;
      return true;
    }
    if (required_) return false;
    static std::once_flag told;
    std::call_once(told, [] { HostDeviceNote("no audio output; running muted"); });
    active_ = &null_;
    return null_.Open(rate);
  }
  void Close() override { active_->Close(); }
  void Submit(const std::int16_t* samples, std::size_t bytes) override {
    active_->Submit(samples, bytes);
  }
  std::uint64_t PlayedBytes() override { return active_->PlayedBytes(); }
  void Clear() override { active_->Clear(); }
  std::uint32_t MsUntilPlayed(std::uint64_t targetBytes) override {
    return active_->MsUntilPlayed(targetBytes);
  }
  bool UsesDeviceClock() const override { return active_->UsesDeviceClock(); }

 private:
  bool required_;
  SdlAudioSink sdl_;
  PacedAudioSink null_;
  AudioSink* active_ = &null_;
};

}  // namespace

std::uint32_t AudioStallMs() {
  static const std::uint32_t stall = static_cast<std::uint32_t>(
      std::strtoul(EnvText("KESTREL_AUDIO_STALL_MS").c_str(), nullptr, 10));
  return stall;
}

std::unique_ptr<AudioSink> CreateAudioSink() {
  std::string spec;
  {
    AudioSettings& settings = Settings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    spec = settings.overridden ? settings.overrideSpec : EnvText("KESTREL_AUDIO");
  }
  if (spec == "null") return std::make_unique<PacedAudioSink>();
  if (spec == "capture") return std::make_unique<CaptureAudioSink>(std::string());
  if (spec.rfind("capture:", 0) == 0) return std::make_unique<CaptureAudioSink>(spec.substr(8));
  if (spec == "sdl") return std::make_unique<FallbackSdlSink>(true);
  if (DisplayPresent()) return std::make_unique<FallbackSdlSink>(false);
  return std::make_unique<PacedAudioSink>();
}

bool AudioSpecKnown(const std::string& spec, std::string* captureFile) {
  captureFile->clear();
  if (spec.rfind("capture:", 0) == 0) {
    *captureFile = spec.substr(8);
    return !captureFile->empty();
  }
  return spec.empty() || spec == "null" || spec == "capture" || spec == "sdl";
}

void AudioSetPacing(AudioPacing pacing) {
  g_pacing.store(pacing);
  AudioWakeDevices();
}
AudioPacing AudioGetPacing() { return g_pacing.load(); }

void AudioSelectSink(const std::string& spec) {
  AudioSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  settings.overridden = !spec.empty();
  settings.overrideSpec = spec;
}

void AudioFailOpens(int count) {
  AudioSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  ReadFailureEnvironment(settings);
  settings.failOpens = count;
}

void AudioFailOpenAtRate(std::uint32_t rate) {
  AudioSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  ReadFailureEnvironment(settings);
  settings.failRate = rate;
}

bool AudioShouldFailOpen(std::uint32_t rate) {
  AudioSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  ReadFailureEnvironment(settings);
  if (settings.failRate != 0 && settings.failRate == rate) return true;
  if (settings.failOpens > 0) {
    --settings.failOpens;
    return true;
  }
  return false;
}
