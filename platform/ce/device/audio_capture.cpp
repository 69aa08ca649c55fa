#include "platform/ce/device/audio_capture.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

constexpr std::size_t kWavHeaderBytes = 44;
// The in-memory record stops growing here (about six minutes at 44100 Hz); the file goes on.
constexpr std::size_t kMaxCapturedSamples = 64u << 20;

struct CaptureStore {
  std::mutex mutex;
  std::vector<std::int16_t> samples;
  std::uint32_t rate = 0;
  std::string filePath;
  std::FILE* file = nullptr;
  std::uint64_t fileDataBytes = 0;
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

void WriteWavHeader(CaptureStore& store) {
  std::uint8_t h[kWavHeaderBytes] = {'R', 'I', 'F', 'F', 0,   0,   0,   0,
                                     'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  std::uint32_t dataBytes = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(store.fileDataBytes, 0xFFFFFFFFu - kWavHeaderBytes));
  PutU32(h + 4, dataBytes + kWavHeaderBytes - 8);
  PutU32(h + 16, 16);
  PutU16(h + 20, 1);  // PCM
  PutU16(h + 22, 2);
  PutU32(h + 24, store.rate);
  PutU32(h + 28, store.rate * 4);
  PutU16(h + 32, 4);
  PutU16(h + 34, 16);
  h[36] = 'd';
  h[37] = 'a';
  h[38] = 't';
  h[39] = 'a';
  PutU32(h + 40, dataBytes);
  std::fseek(store.file, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, store.file);
  std::fseek(store.file, 0, SEEK_END);
  std::fflush(store.file);
}

// Called with the store locked: a first capture, a new file or a new rate starts afresh.
void BeginCapture(CaptureStore& store, const std::string& path, std::uint32_t rate) {
  bool newRate = store.rate != rate;
  if (newRate) store.samples.clear();
  store.rate = rate;
  if (path.empty()) return;
  if (store.file && store.filePath == path && !newRate) return;
  if (store.file) std::fclose(store.file);
  store.filePath = path;
  store.fileDataBytes = 0;
  store.file = std::fopen(path.c_str(), "wb");
  if (store.file) WriteWavHeader(store);
}

}  // namespace

bool CaptureAudioSink::Open(std::uint32_t rate) {
  {
    CaptureStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    BeginCapture(store, path_, rate);
  }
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
  CaptureStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  std::size_t room = kMaxCapturedSamples - std::min(kMaxCapturedSamples, store.samples.size());
  store.samples.insert(store.samples.end(), played.begin(),
                       played.begin() + std::min(room, played.size()));
  if (store.file && store.filePath == path_) {
    std::vector<std::uint8_t> bytesOut(played.size() * 2);
    for (std::size_t i = 0; i < played.size(); ++i) {
      PutU16(&bytesOut[i * 2], static_cast<std::uint16_t>(played[i]));
    }
    std::fwrite(bytesOut.data(), 1, bytesOut.size(), store.file);
    store.fileDataBytes += bytesOut.size();
    WriteWavHeader(store);
  }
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
