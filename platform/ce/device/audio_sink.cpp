/*
 * Chooses and builds the sink for wave output and holds the process-wide sound settings.
 * CreateAudioSink takes the override if one is set, otherwise the environment, and parses it;
 * without a usable choice, the presence of a display decides between SDL with a fallback and the
 * null sink. The override and the failure requests share one mutex, while pacing is a separate
 * atomic that sinks read without that lock.
 */
#include "platform/ce/device/audio_sink.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/ce/device/audio_capture.h"
#include "platform/ce/device/audio_paced.h"
#include "platform/ce/device/audio_sdl.h"
#include "platform/ce/device/device.h"
#include "platform/ce/device/device_settings.h"
#include "platform/ce/device/setting_file.h"

namespace {

// The other fields are read and written with mutex held. failOpens counts down as opens are
// failed; a failRate of 0 matches no rate.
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
  // Capped because the setting allows values up to 0xFFFFFFFF, which would not fit an int and
  // could turn negative, requesting no failures.
  settings.failOpens = static_cast<int>(std::min<std::uint32_t>(
      HostSettingNumberFromEnvironment(kAudioFailOpenSetting, 0), std::numeric_limits<int>::max()));
  settings.failRate = HostSettingNumberFromEnvironment(kAudioFailRateSetting, 0);
}

void SayMuted() {
  static std::once_flag told;
  std::call_once(told, [] { HostDeviceNote("no audio output; running muted"); });
}

bool DisplayPresent() {
  bool headless = false;
  // When KESTREL_DEVICE parses as a back end, it decides alone; the display variables count only
  // otherwise.
  if (HostParseBackendName(EnvText("KESTREL_DEVICE"), &headless)) return !headless;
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
    SayMuted();
    if (required_) return false;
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
  // Starts at the null sink so that calls made before a successful Open still have a target.
  AudioSink* active_ = &null_;
};

}  // namespace

std::uint32_t AudioStallMs() {
  // Read on the first call and kept for the process; later changes of the environment have no
  // effect.
  static const std::uint32_t stall = HostSettingNumberFromEnvironment(kAudioStallSetting, 0);
  return stall;
}

std::unique_ptr<AudioSink> CreateAudioSink() {
  std::string spec;
  {
    AudioSettings& settings = Settings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    spec = settings.overridden ? settings.overrideSpec : EnvText("KESTREL_AUDIO");
  }
  // A value the device refused never gets here; a test's own choice that is no value is the
  // default.
  AudioChoice choice;
  AudioParseSetting(spec, &choice);
  switch (choice.output) {
    case AudioChoice::Output::kNull:
      return std::make_unique<PacedAudioSink>();
    case AudioChoice::Output::kCapture:
      return std::make_unique<CaptureAudioSink>(choice.captureFile);
    case AudioChoice::Output::kSdl:
      return std::make_unique<FallbackSdlSink>(true);
    case AudioChoice::Output::kDefault:
      break;
  }
  if (DisplayPresent()) return std::make_unique<FallbackSdlSink>(false);
  return std::make_unique<PacedAudioSink>();
}

bool AudioParseSetting(const std::string& text, AudioChoice* choice) {
  AudioChoice read;
  constexpr char kCaptureTo[] = "capture:";
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. sizeof counts the terminating NUL, hence the minus one below: "capture:a.wav" yields
  // "a.wav".
  if (text.rfind(kCaptureTo, 0) == 0) {
    read.output = AudioChoice::Output::kCapture;
    read.captureFile = text.substr(sizeof kCaptureTo - 1);
    if (!HostSettingFileNameUsable(read.captureFile)) return false;
  } else if (text == "capture") {
    read.output = AudioChoice::Output::kCapture;
  } else if (text == "sdl") {
    read.output = AudioChoice::Output::kSdl;
  } else if (text == "null") {
    read.output = AudioChoice::Output::kNull;
  } else if (!text.empty()) {
    return false;
  }
  *choice = read;
  return true;
}

void AudioSetPacing(AudioPacing pacing) {
  // Stored before the wake, so that a woken device finds the new pacing.
  g_pacing.store(pacing);
  AudioWakeDevices();
}
AudioPacing AudioGetPacing() { return g_pacing.load(); }

void AudioSelectSink(const std::string& spec) {
  AudioSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  // An empty spec hands the choice back to the environment. Sinks already made keep their output,
  // since only CreateAudioSink reads this.
  settings.overridden = !spec.empty();
  settings.overrideSpec = spec;
}

void AudioFailOpens(int count) {
  AudioSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  // The environment has to be read before count is stored; otherwise the first AudioShouldFailOpen
  // would read it later and overwrite count.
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
  // A rate match comes first and uses up no counted failure. With failRate 44100 and failOpens 2,
  // opens at 44100, 22050, 22050 and 22050 give true, true, true and false.
  if (settings.failRate != 0 && settings.failRate == rate) return true;
  if (settings.failOpens > 0) {
    --settings.failOpens;
    return true;
  }
  return false;
}
