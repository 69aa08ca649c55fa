#include "player/sound/mp3_stream.h"

#include <cstring>

#include "platform/kernel/kernel.h"
#include "player/sound/mp3_tail.h"
#include "player/sound/sound_stream.h"

namespace {
constexpr DWORD kHeaderBytes = 4;
constexpr DWORD kBytesPerSample = 2;
}  // namespace

void CMp3Stream::Close() {
  if (decoder_ != nullptr) {
    g_mp3Library.destroy(decoder_);
    decoder_ = nullptr;
  }
  if (sourceKind_ == kMp3SourceMappedFile) Unmap();
  data_ = nullptr;
  finished_ = 0;
  played_.Forget();
}

void CMp3Stream::Unmap() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
  if (file_ != nullptr && file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  data_ = nullptr;
  mapping_ = nullptr;
  file_ = nullptr;
}

void CMp3Stream::SetDataEnd(DWORD end) {
  dataEnd_ = EndBeforeTrailingTags(data_, dataStart_, end);
  paddingStart_ = ZeroPaddingStart(data_, dataStart_, dataEnd_);
}

int CMp3Stream::CreateDecoder() {
  carryPos_ = carryLen_ = 0;
  passBytes_ = 0;
  if (data_ == nullptr || dataStart_ > dataEnd_ || dataEnd_ - dataStart_ < kHeaderBytes) return 1;
  // Without the library the stream has no decoder and must not be read.
  if (g_mp3Library.create == nullptr) return 1;
  std::memcpy(frameIn_, data_ + dataStart_, kHeaderBytes);
  decoder_ = g_mp3Library.create(frameIn_);
  if (decoder_ == nullptr) return 1;
  const auto* handle = static_cast<const BYTE*>(decoder_);
  DWORD channels = ReadLe32(handle + kMp3HandleChannelsOffset) & 0xFFFF;
  DWORD rate = ReadLe32(handle + kMp3HandleSampleRateOffset);
  if (channels < 1 || channels > 2 || rate == 0) {
    g_mp3Library.destroy(decoder_);
    decoder_ = nullptr;
    return 1;
  }
  format_.wFormatTag = WAVE_FORMAT_PCM;
  format_.nChannels = static_cast<WORD>(channels);
  format_.nSamplesPerSec = rate;
  format_.nBlockAlign = static_cast<WORD>(channels * kBytesPerSample);
  format_.nAvgBytesPerSec = rate * channels * kBytesPerSample;
  format_.wBitsPerSample = 16;
  format_.cbSize = 0;
  bytesPerSecond_ = format_.nAvgBytesPerSec;
  return 0;
}

int CMp3Stream::OpenMemory(const BYTE* block, DWORD size) {
  Close();
  finished_ = 0;
  dataStart_ = 0;
  format_ = {};
  path_[0] = '\0';
  if (block == nullptr) size = 0;
  if (HasId3v1Tag(block, size)) size -= kId3v1TagBytes;
  // A tag size past the end leaves no frame to find: CreateDecoder refuses it.
  dataStart_ = Id3v2TagBytes(block, size);
  sourceKind_ = kMp3SourceMemory;
  data_ = block;
  SetDataEnd(size);
  position_ = dataStart_;
  return CreateDecoder();
}

bool CMp3Stream::MapFile(DWORD* fileSize) {
  std::vector<WCHAR> wide = SjisPathToWide(path_);
  if (wide.empty()) return false;
  file_ = CreateFileForMappingW(wide.data(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE || file_ == nullptr) {
    file_ = nullptr;
    return false;
  }
  DWORD size = GetFileSize(file_, nullptr);
  mapping_ = size == 0 || size == 0xFFFFFFFFu
                 ? nullptr
                 : CreateFileMappingW(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
  LPVOID view = mapping_ ? MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0) : nullptr;
  if (view == nullptr) {
    Unmap();
    return false;
  }
  data_ = static_cast<const BYTE*>(view);
  *fileSize = size;
  return true;
}

int CMp3Stream::OpenFile(const char* path, DWORD offset, DWORD length) {
  Close();
  finished_ = 0;
  format_ = {};
  dataStart_ = dataEnd_ = paddingStart_ = position_ = 0;
  path_[0] = '\0';
  sourceKind_ = kMp3SourceMappedFile;
  if (path == nullptr || std::strlen(path) >= kPathSize) return 1;
  std::strcpy(path_, path);
  DWORD fileSize = 0;
  if (!MapFile(&fileSize)) return 1;
  played_.Watch(path_, fileSize);
  if (offset > fileSize) {
    Unmap();
    return 1;
  }
  if (length == 0 || length > fileSize - offset) length = fileSize - offset;
  if (HasId3v1Tag(data_ + offset, length)) length -= kId3v1TagBytes;
  dataStart_ = offset + Id3v2TagBytes(data_ + offset, length);
  SetDataEnd(offset + length);
  position_ = dataStart_;
  return CreateDecoder();
}

void CMp3Stream::GetPcmSize(DWORD* size) const {
  if (size == nullptr) return;
  DWORD bitRate =
      decoder_ ? ReadLe32(static_cast<const BYTE*>(decoder_) + kMp3HandleBitRateOffset) : 0;
  if (bitRate == 0) {
    *size = 0;
    return;
  }
  std::uint64_t playMs = static_cast<std::uint64_t>(dataEnd_) * 8 / bitRate;
  *size = static_cast<DWORD>((playMs / 1000 + 1) * bytesPerSecond_);
}

DWORD CMp3Stream::DecodeFrame(BYTE* out, bool* damaged) {
  *damaged = false;
  if (data_ == nullptr || decoder_ == nullptr || position_ >= dataEnd_ ||
      dataEnd_ - position_ < kHeaderBytes) {
    return 0;
  }
  // Zero padding after the last frame is where the data ends, not damage.
  const bool beforePadding = position_ < paddingStart_;
  std::memcpy(frameIn_, data_ + position_, kHeaderBytes);
  if (g_mp3Library.predecode(decoder_, frameIn_) != 0) {
    *damaged = beforePadding;
    return 0;
  }
  DWORD frameBytes = ReadLe32(static_cast<const BYTE*>(decoder_) + kMp3HandleFrameLengthOffset);
  // A frame without a length (free format) or longer than any frame this walker takes ends the
  // data rather than running past the frame buffer.
  if (frameBytes < kHeaderBytes || frameBytes > kMp3MaxFrameBytes) {
    *damaged = beforePadding;
    return 0;
  }
  // A frame cut off by the end of the data is the end of a shortened file, not damage.
  const bool cut = frameBytes > dataEnd_ - position_;
  if (frameBytes >= dataEnd_ - position_) frameBytes = dataEnd_ - position_;
  std::memcpy(frameIn_, data_ + position_, frameBytes);
  int samples = g_mp3Library.decode(decoder_, reinterpret_cast<std::int16_t*>(out), frameIn_,
                                    static_cast<int>(frameBytes));
  position_ += frameBytes;
  if (samples <= 0) {
    *damaged = !cut && beforePadding;
    return 0;
  }
  DWORD bytes = static_cast<DWORD>(samples) * format_.nBlockAlign;
  return bytes > kMp3MaxFramePcmBytes ? kMp3MaxFramePcmBytes : bytes;
}

bool CMp3Stream::SourceCut() {
  if (!played_.IsWatched()) return false;
  const bool mapped = sourceKind_ == kMp3SourceMappedFile;
  // A mapped view whose pages went with the file reads zeros there, which end the data early.
  if (!(mapped && data_ != nullptr && HostViewCutShort(data_)) && !played_.Shrank()) return false;
  played_.Report(mapped ? "the sound ends" : "the sound is played as it was loaded");
  return mapped;
}

DWORD CMp3Stream::Read(BYTE* out, DWORD wanted, int loop) {
  if (suspended_) {
    std::memset(out, 0, wanted);
    return wanted;
  }
  DWORD written = 0;
  if (carryLen_ > carryPos_) {
    DWORD held = carryLen_ - carryPos_;
    if (held >= wanted) {
      std::memcpy(out, carry_ + carryPos_, wanted);
      carryPos_ += wanted;
      return wanted;
    }
    std::memcpy(out, carry_ + carryPos_, held);
    written = held;
  }
  carryPos_ = carryLen_ = 0;

  // A looping stream that reaches its end twice without a single frame in between has nothing
  // to play (no decodable frame, or a source gone after a suspend): it ends instead of spinning.
  // The tags that files end with were taken off the data when it was opened, and zero padding
  // after the last frame is no damage: such music loops however short it is. Other bytes after
  // the last frame end a pass too, but only after a second of sound: a shorter pass that stops
  // being MP3 is a damaged file, not music. Started again it would repeat its few good frames
  // without end, a single one of them as a loud buzz; it ends like a stream that cannot be read.
  bool decodedSinceRestart = true;
  while (written < wanted) {
    bool damaged = false;
    DWORD bytes = DecodeFrame(out + written, &damaged);
    if (bytes == 0) {
      if (SourceCut()) {
        finished_ = 1;
        return written;
      }
      const bool tooShortToLoop = damaged && passBytes_ < bytesPerSecond_;
      if (!loop || tooShortToLoop || !decodedSinceRestart) {
        finished_ = 1;
        return written;
      }
      finished_ = 0;
      position_ = dataStart_;
      passBytes_ = 0;
      decodedSinceRestart = false;
      continue;
    }
    decodedSinceRestart = true;
    passBytes_ = passBytes_ > bytesPerSecond_ ? passBytes_ : passBytes_ + bytes;
    written += bytes;
    if (written > wanted) {
      carryLen_ = written - wanted;
      carryPos_ = 0;
      std::memcpy(carry_, out + wanted, carryLen_);
      return wanted;
    }
  }
  return written;
}

void CMp3Stream::Suspend() {
  if (suspended_) return;
  suspended_ = 1;
  if (sourceKind_ == kMp3SourceMappedFile) Unmap();
}

void CMp3Stream::Resume() {
  if (!suspended_) return;
  suspended_ = 0;
  if (sourceKind_ != kMp3SourceMappedFile || decoder_ == nullptr) return;
  DWORD fileSize = 0;
  // The file may have gone or shrunk meanwhile: then the stream has ended.
  if (!MapFile(&fileSize) || fileSize < dataEnd_) {
    Unmap();
    finished_ = 1;
    played_.Report("the sound ends");
  }
}
