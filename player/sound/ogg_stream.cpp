#include "player/sound/ogg_stream.h"

#include <cstring>

#include "common/file_routines.h"
#include "player/sound/sound_stream.h"

namespace {
// Calls in a row that deliver nothing while the library says it has not ended: after this many
// the stream counts as ended, so a misbehaving library cannot hold the sound callback.
constexpr int kMaxEmptyCalls = 16;
constexpr DWORD kBytesPerSample = 2;
}  // namespace

// Without the library there is no decoder: every open then fails and a read ends the stream.
COggStream::COggStream() {
  if (g_oggLibrary.create != nullptr) decoder_ = g_oggLibrary.create();
}

COggStream::~COggStream() {
  if (decoder_ != nullptr) g_oggLibrary.free(decoder_);
}

int COggStream::OpenMemory(const BYTE* block, DWORD size) {
  finished_ = 0;
  carryPos_ = carryLen_ = 0;
  endReached_ = 0;
  played_.Forget();
  fromFile_ = false;
  if (decoder_ == nullptr || block == nullptr) return 1;
  g_oggLibrary.inputMemory(decoder_, block, size, 0);
  if (GetFormat()->nChannels == 0) return 1;
  Prime();
  return 0;
}

int COggStream::OpenFile(const char* path, DWORD offset, DWORD length) {
  finished_ = 0;
  carryPos_ = carryLen_ = 0;
  endReached_ = 0;
  played_.Forget();
  fromFile_ = true;
  if (decoder_ == nullptr || path == nullptr) return 1;
  const std::int32_t size = FileGetSize(path);
  if (size >= 0) played_.Watch(path, static_cast<std::uint64_t>(size));
  g_oggLibrary.inputFileOpen(decoder_, path, offset, length);
  if (GetFormat()->nChannels == 0) return 1;
  Prime();
  return 0;
}

void COggStream::Prime() {
  // The library builds its codebooks on its first read: well over a million instructions per
  // stream, which must not fall into the sound callback. The frame read stays in the carry, so
  // the stream's bytes are the same.
  const DWORD frame = format_.nBlockAlign;
  DWORD got = g_oggLibrary.processFrame(decoder_, carry_, frame, 0);
  if (got > sizeof carry_) got = sizeof carry_;
  carryPos_ = 0;
  carryLen_ = got;
}

const WAVEFORMATEX* COggStream::GetFormat() {
  format_ = {};
  const void* record = decoder_ ? g_oggLibrary.pcmFormat(decoder_) : nullptr;
  if (record == nullptr) return &format_;
  const auto* bytes = static_cast<const BYTE*>(record);
  WORD channels = ReadLe16(bytes + kOggFormatChannelsOffset);
  DWORD rate = ReadLe32(bytes + kOggFormatSampleRateOffset);
  WORD bits = ReadLe16(bytes + kOggFormatBitsPerSampleOffset);
  // Only what the mixer can convert counts as a format: 16-bit mono or stereo.
  if (channels < 1 || channels > 2 || rate == 0 || bits != 16) return &format_;
  format_.wFormatTag = WAVE_FORMAT_PCM;
  format_.nChannels = channels;
  format_.nSamplesPerSec = rate;
  format_.nBlockAlign = static_cast<WORD>(channels * kBytesPerSample);
  format_.nAvgBytesPerSec = rate * format_.nBlockAlign;
  format_.wBitsPerSample = bits;
  return &format_;
}

void COggStream::GetPcmSize(DWORD* size) {
  if (size == nullptr) return;
  *size = 0;
  if (decoder_ != nullptr) g_oggLibrary.pcmSize(decoder_, size);
}

bool COggStream::SourceCut() {
  if (!played_.IsWatched() || !played_.Shrank()) return false;
  played_.Report(fromFile_ ? "the sound ends" : "the sound is played as it was loaded");
  return fromFile_;
}

DWORD COggStream::Read(BYTE* out, DWORD wanted, int loop) {
  if (suspended_) {
    std::memset(out, 0, wanted);
    return wanted;
  }
  DWORD written = 0;
  for (;;) {
    if (carryLen_ > carryPos_) {
      DWORD held = carryLen_ - carryPos_;
      DWORD missing = wanted - written;
      if (held >= missing) {
        std::memcpy(out + written, carry_ + carryPos_, missing);
        carryPos_ += missing;
        return wanted;
      }
      std::memcpy(out + written, carry_ + carryPos_, held);
      written += held;
    }
    carryPos_ = carryLen_ = 0;
    if (endReached_ || decoder_ == nullptr) {
      finished_ = 1;
      return written;
    }
    // A replay that is at its end again before giving a single byte means there is nothing to
    // loop over: the stream ends instead of spinning inside the sound callback.
    bool deliveredSinceReplay = true;
    int emptyCalls = 0;
    do {
      DWORD missing = wanted - written;
      DWORD got = g_oggLibrary.processFrame(decoder_, out + written, missing, loop);
      if (got > missing + kOggMaxOverrunBytes) got = missing + kOggMaxOverrunBytes;
      written += got;
      if (got > 0) {
        deliveredSinceReplay = true;
        emptyCalls = 0;
      }
      if (written > wanted) {
        carryLen_ = written - wanted;
        carryPos_ = 0;
        std::memcpy(carry_, out + wanted, carryLen_);
        written = wanted;
      }
      if (g_oggLibrary.eof(decoder_)) {
        if (SourceCut()) {
          endReached_ = 1;
        } else if (loop && deliveredSinceReplay) {
          g_oggLibrary.replay(decoder_);
          deliveredSinceReplay = false;
        } else {
          endReached_ = 1;
        }
      } else if (got == 0 && ++emptyCalls >= kMaxEmptyCalls) {
        endReached_ = 1;
      }
    } while (!endReached_ && written < wanted);
    if (written >= wanted) return wanted;
  }
}

void COggStream::Suspend() {
  if (suspended_) return;
  suspended_ = 1;
  if (decoder_ != nullptr && g_oggLibrary.suspend != nullptr) g_oggLibrary.suspend(decoder_);
}

void COggStream::Resume() {
  if (!suspended_) return;
  suspended_ = 0;
  if (decoder_ != nullptr && g_oggLibrary.resume != nullptr) g_oggLibrary.resume(decoder_);
}
