#include "platform/ce/device/audio_capture.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/ce/device/device.h"
#include "platform/ce/device/setting_file.h"
#include "platform/kernel/error_text.h"

namespace {

constexpr std::size_t kWavHeaderBytes = 44;
// The in-memory record stops growing here (about six minutes at 44100 Hz); the file goes on.
constexpr std::size_t kMaxCapturedSamples = 64u << 20;
// The rate a file's header names before any sound has been opened.
constexpr std::uint32_t kRateBeforeAnySound = 44100;

struct CaptureStore {
  std::mutex mutex;
  std::vector<std::int16_t> samples;
  std::uint32_t rate = 0;
  HostSettingFile file;
  std::uint64_t fileDataBytes = 0;
  // The file stopped at a write that failed: kept as it stood, written no more.
  bool fileStopped = false;
};

CaptureStore& Store() {
  static CaptureStore store;
  return store;
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void PutU16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

bool WriteWavHeader(CaptureStore& store, DWORD* error) {
  std::uint8_t h[kWavHeaderBytes] = {'R', 'I', 'F', 'F', 0,   0,   0,   0,
                                     'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  const std::uint32_t rate = store.rate != 0 ? store.rate : kRateBeforeAnySound;
  std::uint32_t dataBytes = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(store.fileDataBytes, 0xFFFFFFFFu - kWavHeaderBytes));
  PutU32(h + 4, dataBytes + kWavHeaderBytes - 8);
  PutU32(h + 16, 16);
  PutU16(h + 20, 1);  // PCM
  PutU16(h + 22, 2);
  PutU32(h + 24, rate);
  PutU32(h + 28, rate * 4);
  PutU16(h + 32, 4);
  PutU16(h + 34, 16);
  h[36] = 'd';
  h[37] = 'a';
  h[38] = 't';
  h[39] = 'a';
  PutU32(h + 40, dataBytes);
  return store.file.WriteAt(0, h, sizeof h, error);
}

// The line that names a failed write of the capture (said once, after the store is unlocked).
std::string StopLine(const std::string& path, DWORD error) {
  return "cannot write the sound capture " + path + " (" + HostDescribeError(error) +
         "); it keeps the sound before this point";
}

// Called with the store locked: an empty WAV, the header naming the current rate. "" or the line
// that names why it could not be written.
std::string StartFileLocked(CaptureStore& store) {
  store.fileDataBytes = 0;
  store.fileStopped = false;
  DWORD error = 0;
  if (store.file.Truncate(0, &error) && WriteWavHeader(store, &error)) return std::string();
  store.fileStopped = true;
  return StopLine(store.file.path(), error);
}

// Called with the store locked: a first capture, a new file or a new rate starts afresh. "" or
// the line naming a file that could not be written.
std::string BeginCapture(CaptureStore& store, const std::string& path, std::uint32_t rate) {
  const bool newRate = store.rate != rate;
  if (newRate) store.samples.clear();
  store.rate = rate;
  if (path.empty()) return std::string();
  if (store.file.IsOpen() && store.file.path() == path) {
    return newRate && !store.fileStopped ? StartFileLocked(store) : std::string();
  }
  // A file the device did not open at start (a test that chose the capture itself).
  DWORD error = 0;
  if (!store.file.Open(path, HostSettingFile::Use::kReplacePlain, &error)) {
    store.fileStopped = true;
    return StopLine(path, error);
  }
  return StartFileLocked(store);
}

}  // namespace

bool AudioCaptureOpenFile(const std::string& path, DWORD* error) {
  CaptureStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  if (!store.file.Open(path, HostSettingFile::Use::kReplacePlain, error)) return false;
  store.fileDataBytes = 0;
  store.fileStopped = false;
  if (WriteWavHeader(store, error)) return true;
  store.file.CloseAndRemoveIfMade();
  return false;
}

void AudioCaptureAbandonFile() {
  CaptureStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.file.CloseAndRemoveIfMade();
}

bool CaptureAudioSink::Open(std::uint32_t rate) {
  std::string failure;
  {
    CaptureStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    failure = BeginCapture(store, path_, rate);
  }
  if (!failure.empty()) HostDeviceOutputFailed(failure);
  pending_.clear();
  return PacedAudioSink::Open(rate);
}

void CaptureAudioSink::OnSubmitted(const std::int16_t* samples, std::size_t bytes) {
  pending_.insert(pending_.end(), samples, samples + bytes / 2);
}

void CaptureAudioSink::OnPlayed(std::uint64_t bytes) {
  std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes / 2, pending_.size()));
  std::vector<std::int16_t> played(pending_.begin(), pending_.begin() + count);
  pending_.erase(pending_.begin(), pending_.begin() + count);
  std::string failure;
  {
    CaptureStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    std::size_t room = kMaxCapturedSamples - std::min(kMaxCapturedSamples, store.samples.size());
    store.samples.insert(store.samples.end(), played.begin(),
                         played.begin() + std::min(room, played.size()));
    if (store.file.IsOpen() && store.file.path() == path_ && !store.fileStopped &&
        !played.empty()) {
      std::vector<std::uint8_t> bytesOut(played.size() * 2);
      for (std::size_t i = 0; i < played.size(); ++i) {
        PutU16(&bytesOut[i * 2], static_cast<std::uint16_t>(played[i]));
      }
      DWORD error = 0;
      const std::uint64_t before = store.fileDataBytes;
      bool written = store.file.Append(bytesOut.data(), bytesOut.size(), &error);
      if (written) {
        store.fileDataBytes += bytesOut.size();
        written = WriteWavHeader(store, &error);
        if (!written) {
          // The header still counts what was there before: so must the file.
          DWORD ignored = 0;
          store.fileDataBytes = before;
          store.file.Truncate(kWavHeaderBytes + before, &ignored);
        }
      }
      if (!written) {
        store.fileStopped = true;
        failure = StopLine(path_, error);
      }
    }
  }
  if (!failure.empty()) HostDeviceOutputFailed(failure);
}

void CaptureAudioSink::OnDropped(std::uint64_t bytes) {
  std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes / 2, pending_.size()));
  pending_.erase(pending_.end() - count, pending_.end());
}

std::vector<std::int16_t> AudioCaptured() {
  CaptureStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.samples;
}

std::uint32_t AudioCapturedRate() {
  CaptureStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.rate;
}

void AudioClearCaptured() {
  CaptureStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.samples.clear();
}
