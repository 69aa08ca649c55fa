// Where the device's wave output goes. waveOut (platform/ce/waveout.cpp) hands every buffer it
// consumes to one sink and asks it how much has been played:
//   sdl            SDL audio (a real sound card, or SDL's dummy and disk drivers)
//   null           plays nothing, paced on the device clock (host_clock.h), so a headless run
//                  under the virtual clock is deterministic
//   capture:F.wav  as null, and keeps what was played in F.wav and in memory (AudioCaptured)
// chosen by KESTREL_AUDIO; without it: sdl when KESTREL_DEVICE is sdl or a display is there,
// otherwise null. When SDL audio cannot be opened the device says "no audio output; running
// muted" once; asked for by name, its open then fails (the program goes on without sound as on
// a handheld without one), otherwise null is used.
//
// The rest of this header is the test interface of the device's sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/setting_number.h"

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Opens for 16-bit stereo at `rate`. False when the output cannot be had.
  virtual bool Open(std::uint32_t rate) = 0;
  virtual void Close() = 0;
  // Appends `bytes` bytes of 16-bit stereo samples to what is played.
  virtual void Submit(const std::int16_t* samples, std::size_t bytes) = 0;
  // Bytes of everything submitted that have been played (never more than submitted).
  virtual std::uint64_t PlayedBytes() = 0;
  // Drops whatever was submitted and not yet played.
  virtual void Clear() = 0;
  // Milliseconds until `targetBytes` (counted like PlayedBytes) will have been played; 0 when
  // already played.
  virtual std::uint32_t MsUntilPlayed(std::uint64_t targetBytes) = 0;
  // True when the sink's time is the device clock (waits go through HostClockSleep), false for
  // real time.
  virtual bool UsesDeviceClock() const = 0;
};

// A sink for the setting of KESTREL_AUDIO (or the test override below); falls back as described
// above. Never null.
std::unique_ptr<AudioSink> CreateAudioSink();

// The values of KESTREL_AUDIO, read by one routine for the device's check at start and for the
// sink it makes.
struct AudioChoice {
  enum class Output { kDefault, kSdl, kNull, kCapture } output = Output::kDefault;
  std::string captureFile;  // capture:FILE ("" for a capture kept in memory only)
};
inline constexpr char kAudioSettingRule[] =
    "sdl, null, capture or capture:FILE.wav (a file name that neither is empty nor begins or "
    "ends with a blank)";
// False, *choice untouched, for any other value ("" is the default).
bool AudioParseSetting(const std::string& text, AudioChoice* choice);

// The numbers of the test settings of the sound (described below).
inline constexpr HostNumberSetting kAudioFailOpenSetting{"KESTREL_AUDIO_FAIL_OPEN", "opens", 0,
                                                         0xFFFFFFFFu, false};
inline constexpr HostNumberSetting kAudioFailRateSetting{"KESTREL_AUDIO_FAIL_RATE", "Hz", 0,
                                                         0xFFFFFFFFu, false};
inline constexpr HostNumberSetting kAudioStallSetting{"KESTREL_AUDIO_STALL_MS", "milliseconds", 0,
                                                      60000, false};

// --- Test interface ------------------------------------------------------------------------

// How the null and capture sinks consume buffers.
enum class AudioPacing {
  kDeviceClock,  // in real time on the device clock (the default)
  kImmediate,    // as soon as they are written: the callback runs back to back
  kManual,       // only when a test allows it with AudioStep
};
void AudioSetPacing(AudioPacing pacing);
// Makes every open device look at its queue and the pacing again.
void AudioWakeDevices();
AudioPacing AudioGetPacing();

// Manual pacing: lets the open device consume `buffers` more buffers and waits (in real time, up
// to `timeoutMs`) until their completions have been delivered and the callback has returned.
// False on time-out.
bool AudioStep(int buffers, std::uint32_t timeoutMs = 5000);

// Completion callbacks that have returned for buffers AudioStep let through, over all devices.
std::uint64_t AudioCompletionsDelivered();
// Completion callbacks that have returned for played buffers (not those of a reset), however
// they were paced, over all devices.
std::uint64_t AudioBuffersPlayed();
// Waits (in real time, up to `timeoutMs`) until the thread of every closed device has returned:
// waveOutClose never waits for a running callback, so whoever owns the callback's instance data
// waits here before freeing it. False on time-out.
bool AudioWaitClosedDevices(std::uint32_t timeoutMs = 5000);

// Overrides KESTREL_AUDIO ("sdl", "null", "capture", "capture:FILE.wav"); empty restores it.
void AudioSelectSink(const std::string& spec);

// The next `count` opens fail (also KESTREL_AUDIO_FAIL_OPEN=N at start).
void AudioFailOpens(int count);
// Every open at `rate` fails (0: none; also KESTREL_AUDIO_FAIL_RATE=HZ).
void AudioFailOpenAtRate(std::uint32_t rate);
// True when an open at `rate` must fail now (consumes one of the counted failures).
bool AudioShouldFailOpen(std::uint32_t rate);

// KESTREL_AUDIO_STALL_MS=N: a host that is slow to feed its sound. Before every completion of a
// buffer it played, the thread of a device on the null or capture sink waits N ms of real time
// outside the kernel, as behind a lock that another thread holds or on a core that runs others
// first. 0 (the default): no stall.
std::uint32_t AudioStallMs();

// What the capture sinks played since the last AudioClearCaptured (interleaved stereo), and its
// rate (0 before anything was captured). A capture at a new rate starts the record again.
std::vector<std::int16_t> AudioCaptured();
std::uint32_t AudioCapturedRate();
void AudioClearCaptured();
