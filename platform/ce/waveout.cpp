// waveOut over the device's audio sinks: one kernel thread per open device hands the queued
// buffers to its sink in order, waits until the sink has played each one, and delivers the
// completions in the same order. The device's own mutex is never held while the callback runs,
// so the callback may call back into waveOut and other threads may reset or close meanwhile.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ce/coredll_waveout.h"
#include "platform/ce/device/audio_sink.h"
#include "platform/kernel/host_clock.h"
#include "platform/kernel/host_wait.h"
#include "platform/kernel/threads.h"

namespace {

constexpr DWORD kMinRate = 8000;
constexpr DWORD kMaxRate = 48000;
constexpr DWORD kFrameBytes = 4;
constexpr DWORD kUnityVolume = 0xFFFF;
// How long (device time) an idle device thread waits before it looks again; writes, resets,
// closes and steps wake it at once.
constexpr std::uint32_t kIdleRecheckMs = 100;

struct QueuedBuffer {
  WAVEHDR* header;
  bool submitted;
  bool stepped;            // let through by a step credit (manual pacing)
  std::uint64_t endBytes;  // the sink's played count at which this buffer is done
};

struct Completion {
  UINT message;
  WAVEHDR* header;
  bool stepped;  // the completion of a buffer a step credit let through
  bool played;   // the completion of a buffer played through (not returned by a reset)
};

struct WaveDevice {
  std::uintptr_t id = 0;
  std::mutex mutex;
  // Bumped (then HostWaitNotify) whenever the device thread has something new to look at; its
  // idle wait watches this atomic, never the state under `mutex`.
  std::atomic<std::uint64_t> signal{0};
  WaveOutCallback callback = nullptr;
  DWORD_PTR instance = 0;
  std::unique_ptr<AudioSink> sink;
  std::deque<QueuedBuffer> queue;
  std::deque<Completion> pending;
  std::uint64_t submittedBytes = 0;
  std::uint64_t positionBase = 0;
  bool closed = false;
  std::vector<std::int16_t> scratch;
};

// Process-wide state; never destroyed, so that device threads still running at exit are safe.
struct WaveRegistry {
  std::mutex mutex;
  std::map<std::uintptr_t, std::shared_ptr<WaveDevice>> devices;
  std::uintptr_t nextId = 1;
  std::atomic<DWORD> volume{0xFFFFFFFFu};

  std::mutex stepMutex;
  std::condition_variable stepDone;
  std::uint64_t stepCredits = 0;
  std::uint64_t delivered = 0;
  std::atomic<std::uint64_t> played{0};

  // Threads of closed devices that have not yet returned (a callback may still be running).
  std::mutex exitMutex;
  std::condition_variable exitDone;
  std::uint64_t closingThreads = 0;
};

WaveRegistry& Registry() {
  static WaveRegistry* registry = new WaveRegistry;
  return *registry;
}

HWAVEOUT HandleOf(std::uintptr_t id) { return reinterpret_cast<HWAVEOUT>(id); }

std::shared_ptr<WaveDevice> Lookup(HWAVEOUT handle) {
  WaveRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.devices.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found == registry.devices.end()) return nullptr;
  return found->second;
}

std::int16_t ApplyGain(std::int16_t sample, DWORD gain) {
  return static_cast<std::int16_t>(static_cast<std::int32_t>(sample) *
                                   static_cast<std::int32_t>(gain) /
                                   static_cast<std::int32_t>(kUnityVolume));
}

// Hands `buffer` to the sink with the device gain. Called with the device locked.
void Submit(WaveDevice& device, QueuedBuffer& buffer) {
  const WAVEHDR* header = buffer.header;
  DWORD bytes = header->dwBufferLength - header->dwBufferLength % kFrameBytes;
  DWORD volume = Registry().volume.load();
  DWORD left = volume & 0xFFFF;
  DWORD right = volume >> 16;
  const auto* data = reinterpret_cast<const std::uint8_t*>(header->lpData);
  device.scratch.resize(bytes / 2);
  for (DWORD i = 0; i < bytes / 2; ++i) {
    auto sample = static_cast<std::int16_t>(data[i * 2] | (data[i * 2 + 1] << 8));
    DWORD gain = (i & 1) ? right : left;
    device.scratch[i] = gain == kUnityVolume ? sample : ApplyGain(sample, gain);
  }
  device.sink->Submit(device.scratch.data(), bytes);
  device.submittedBytes += bytes;
  buffer.submitted = true;
  buffer.endBytes = device.submittedBytes;
}

// Manual pacing: takes one of the credits AudioStep handed out.
bool TakeStepCredit() {
  WaveRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.stepMutex);
  if (registry.stepCredits == 0) return false;
  --registry.stepCredits;
  return true;
}

void CountDelivered() {
  WaveRegistry& registry = Registry();
  {
    std::lock_guard<std::mutex> lock(registry.stepMutex);
    ++registry.delivered;
  }
  registry.stepDone.notify_all();
}

void DeviceThread(std::shared_ptr<WaveDevice> device) {
  // A sink that plays on the device clock is fed by this thread alone: under the virtual clock,
  // time waits for it, so that what is played of the time that passed does not depend on how
  // soon the host runs it.
  std::optional<HostClockPacedScope> paced;
  std::uint32_t stallMs = 0;
  if (device->sink->UsesDeviceClock()) {
    paced.emplace();
    stallMs = AudioStallMs();
  }
  bool pacedNow = true;
  std::unique_lock<std::mutex> lock(device->mutex);
  while (!device->closed) {
    // A device paced otherwise (at once or by test steps) never waits for the clock.
    if (paced && pacedNow != (AudioGetPacing() == AudioPacing::kDeviceClock)) {
      pacedNow = !pacedNow;
      paced->SetPaced(pacedNow);
    }
    if (!device->pending.empty()) {
      Completion completion = device->pending.front();
      device->pending.pop_front();
      WaveOutCallback callback = device->callback;
      DWORD_PTR instance = device->instance;
      lock.unlock();
      if (stallMs != 0 && completion.played) {
        HostClockIdleScope stalled;
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
      }
      if (callback) {
        callback(HandleOf(device->id), completion.message, instance,
                 reinterpret_cast<DWORD_PTR>(completion.header), 0);
      }
      if (completion.played) ++Registry().played;
      if (completion.stepped) CountDelivered();
      lock.lock();
      continue;
    }
    // Buffers are normally handed to the sink as they are written; under manual pacing one at a
    // time, each on a step credit, so that a test sees every completion with its own position.
    if (AudioGetPacing() == AudioPacing::kManual) {
      if (!device->queue.empty() && !device->queue.front().submitted && TakeStepCredit()) {
        Submit(*device, device->queue.front());
        device->queue.front().stepped = true;
      }
    } else {
      for (QueuedBuffer& buffer : device->queue) {
        if (!buffer.submitted) Submit(*device, buffer);
      }
    }
    if (device->queue.empty() || !device->queue.front().submitted) {
      std::uint64_t seen = device->signal.load();
      lock.unlock();
      HostWaitFor([&] { return device->signal.load() != seen; }, kIdleRecheckMs);
      lock.lock();
      continue;
    }
    QueuedBuffer& head = device->queue.front();
    if (device->sink->PlayedBytes() >= head.endBytes) {
      head.header->dwFlags = (head.header->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
      device->pending.push_back({WOM_DONE, head.header, head.stepped, true});
      device->queue.pop_front();
      continue;
    }
    std::uint32_t waitMs = device->sink->MsUntilPlayed(head.endBytes);
    bool deviceClock = device->sink->UsesDeviceClock();
    lock.unlock();
    if (deviceClock) {
      HostClockSleep(waitMs);
    } else {
      // A real-time sink (SDL) is polled on the host's clock.
      HostClockIdleScope idle;
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    }
    lock.lock();
  }
}

DWORD DeviceThreadEntry(LPVOID parameter) {
  auto* device = static_cast<std::shared_ptr<WaveDevice>*>(parameter);
  DeviceThread(*device);
  delete device;
  WaveRegistry& registry = Registry();
  {
    std::lock_guard<std::mutex> lock(registry.exitMutex);
    --registry.closingThreads;
  }
  registry.exitDone.notify_all();
  return 0;
}

void Wake(WaveDevice& device) {
  ++device.signal;
  HostWaitNotify();
}

bool ValidHeader(const WAVEHDR* header, UINT size) {
  return header != nullptr && size >= sizeof(WAVEHDR);
}

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen) {
  if (uDeviceID != WAVE_MAPPER && uDeviceID != 0) return MMSYSERR_BADDEVICEID;
  if (pwfx == nullptr) return MMSYSERR_INVALPARAM;
  DWORD callbackKind = fdwOpen & 0x00070000;
  if (callbackKind != CALLBACK_FUNCTION && callbackKind != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
  if (pwfx->wFormatTag != WAVE_FORMAT_PCM || pwfx->nChannels != 2 || pwfx->wBitsPerSample != 16 ||
      pwfx->nBlockAlign != kFrameBytes || pwfx->nSamplesPerSec < kMinRate ||
      pwfx->nSamplesPerSec > kMaxRate) {
    return WAVERR_BADFORMAT;
  }
  if (fdwOpen & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (phwo == nullptr) return MMSYSERR_INVALPARAM;
  *phwo = nullptr;
  if (AudioShouldFailOpen(pwfx->nSamplesPerSec)) return MMSYSERR_NODRIVER;

  auto device = std::make_shared<WaveDevice>();
  device->sink = CreateAudioSink();
  if (!device->sink->Open(pwfx->nSamplesPerSec)) return MMSYSERR_NODRIVER;
  if (callbackKind == CALLBACK_FUNCTION) {
    device->callback = reinterpret_cast<WaveOutCallback>(dwCallback);
  }
  device->instance = dwInstance;
  device->pending.push_back({WOM_OPEN, nullptr, false, false});
  WaveRegistry& registry = Registry();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    device->id = registry.nextId++;
    registry.devices[device->id] = device;
  }
  // A kernel thread, so that under the virtual clock the owner lets it take its turns.
  auto* parameter = new std::shared_ptr<WaveDevice>(device);
  HANDLE thread = CreateThread(nullptr, 0, DeviceThreadEntry, parameter, 0, nullptr);
  if (thread == nullptr) {
    delete parameter;
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.devices.erase(device->id);
    device->sink->Close();
    return MMSYSERR_NOMEM;
  }
  CloseHandle(thread);
  *phwo = HandleOf(device->id);
  return MMSYSERR_NOERROR;
}

namespace {

// Marks a header prepared or unprepared; a header still in the queue keeps its state.
MMRESULT MarkPrepared(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh, bool prepared) {
  std::shared_ptr<WaveDevice> device = Lookup(hwo);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(pwh, cbwh) || (prepared && pwh->lpData == nullptr)) {
    return MMSYSERR_INVALPARAM;
  }
  std::lock_guard<std::mutex> lock(device->mutex);
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwFlags = prepared ? (pwh->dwFlags | WHDR_PREPARED) : (pwh->dwFlags & ~WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  return MarkPrepared(hwo, pwh, cbwh, true);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  return MarkPrepared(hwo, pwh, cbwh, false);
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  std::shared_ptr<WaveDevice> device = Lookup(hwo);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(pwh, cbwh) || pwh->lpData == nullptr) return MMSYSERR_INVALPARAM;
  {
    std::lock_guard<std::mutex> lock(device->mutex);
    if (!(pwh->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    device->queue.push_back({pwh, false, false, 0});
    // The sink starts on it now (SDL keeps its queue fed; the paced sinks time it from here).
    if (AudioGetPacing() != AudioPacing::kManual) Submit(*device, device->queue.back());
  }
  Wake(*device);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
  std::shared_ptr<WaveDevice> device = Lookup(hwo);
  if (!device) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> lock(device->mutex);
    for (QueuedBuffer& buffer : device->queue) {
      buffer.header->dwFlags = (buffer.header->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
      device->pending.push_back({WOM_DONE, buffer.header, false, false});
    }
    device->queue.clear();
    device->sink->Clear();
    device->submittedBytes = device->sink->PlayedBytes();
    device->positionBase = device->submittedBytes;
  }
  Wake(*device);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
  std::shared_ptr<WaveDevice> device = Lookup(hwo);
  if (!device) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> lock(device->mutex);
    if (!device->queue.empty()) return WAVERR_STILLPLAYING;
    // Counted before the thread can see `closed`, so its exit never comes first.
    {
      WaveRegistry& registry = Registry();
      std::lock_guard<std::mutex> exitLock(registry.exitMutex);
      ++registry.closingThreads;
    }
    device->closed = true;
    device->pending.clear();
    device->sink->Close();
  }
  {
    WaveRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.devices.erase(device->id);
  }
  Wake(*device);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, UINT cbmmt) {
  std::shared_ptr<WaveDevice> device = Lookup(hwo);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (pmmt == nullptr || cbmmt < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  std::uint64_t bytes;
  {
    std::lock_guard<std::mutex> lock(device->mutex);
    bytes = device->sink->PlayedBytes() - device->positionBase;
  }
  // The rate is not kept per device: samples and ms are derived from the format every device
  // has here (16-bit stereo) and the sink's rate would be needed for ms; bytes are what the
  // player asks for.
  switch (pmmt->wType) {
    case TIME_SAMPLES:
      pmmt->u.sample = static_cast<DWORD>(bytes / kFrameBytes);
      break;
    default:
      pmmt->wType = TIME_BYTES;
      pmmt->u.cb = static_cast<DWORD>(bytes);
      break;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume) {
  if (hwo != nullptr && !Lookup(hwo)) return MMSYSERR_INVALHANDLE;
  Registry().volume.store(dwVolume);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT hwo, DWORD* pdwVolume) {
  if (hwo != nullptr && !Lookup(hwo)) return MMSYSERR_INVALHANDLE;
  if (pdwVolume == nullptr) return MMSYSERR_INVALPARAM;
  *pdwVolume = Registry().volume.load();
  return MMSYSERR_NOERROR;
}

bool AudioStep(int buffers, std::uint32_t timeoutMs) {
  WaveRegistry& registry = Registry();
  std::uint64_t target;
  {
    std::lock_guard<std::mutex> lock(registry.stepMutex);
    registry.stepCredits += static_cast<std::uint64_t>(buffers);
    target = registry.delivered + static_cast<std::uint64_t>(buffers);
  }
  AudioWakeDevices();
  // Not an idle scope: a step must not let time move (the device's own waits would move it).
  std::unique_lock<std::mutex> lock(registry.stepMutex);
  bool reached = registry.stepDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                            [&] { return registry.delivered >= target; });
  if (!reached) registry.stepCredits = 0;
  return reached;
}

void AudioWakeDevices() {
  WaveRegistry& registry = Registry();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (auto& entry : registry.devices) ++entry.second->signal;
  }
  HostWaitNotify();
}

std::uint64_t AudioCompletionsDelivered() {
  WaveRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.stepMutex);
  return registry.delivered;
}

std::uint64_t AudioBuffersPlayed() { return Registry().played.load(); }

bool AudioWaitClosedDevices(std::uint32_t timeoutMs) {
  WaveRegistry& registry = Registry();
  std::unique_lock<std::mutex> lock(registry.exitMutex);
  return registry.exitDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return registry.closingThreads == 0; });
}
