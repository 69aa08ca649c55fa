#include "player/sound/sound_mixer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "player/sound/decoder_library.h"
#include "player/sound/mp3_stream.h"
#include "player/sound/ogg_stream.h"
#include "player/sound/pcm_mix.h"
#include "player/system/archive_reader.h"
#include "player/system/display.h"
#include "player/system/game_clock.h"

namespace {

constexpr DWORD kFrameBytes = 4;
constexpr DWORD kFullLevel = 100;
constexpr DWORD kCloseTries = 7;
constexpr DWORD kCloseRetryMs = 50;
constexpr DWORD kSuspendCloseTries = 9;
constexpr DWORD kSuspendCloseRetryMs = 100;
// Every channel buffer has room for the larger period, so a device that comes back at the
// other rate needs no new buffers.
constexpr DWORD kChannelBufferBytes = CSoundMixer::kPeriodBytesHighRate + 8;
// A stop waits for the callback at most this long (device time) before it frees the record
// itself: a device that stopped handing buffers back must not hang the game.
constexpr DWORD kStopWaitLimitMs = 1000;

const char* const kExtensions[2] = {".mp3", ".ogg"};

// Mixers alive, so that a completion that arrives while (or after) a mixer is destroyed never
// reaches it: the callback holds this mutex for its whole run and the destructor takes it after
// the device is closed.
std::mutex& LiveMixersMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::set<CSoundMixer*>& LiveMixers() {
  static auto* mixers = new std::set<CSoundMixer*>;
  return *mixers;
}

// The fade clock. The game clock's freezable value belongs to the window thread, so the
// callback reads the same time source directly.
DWORD FadeClock() { return SampleTimeSource(); }

// Starts a fade-in or (`out`) a fade-out of `ms` on the record from now; the level follows at the
// record's next fade step.
void StartFadeOn(CSoundChannel* channel, DWORD ms, bool out) {
  channel->fadePercent = out ? kFullLevel : 0;
  channel->fadeIn = out ? 0 : 1;
  channel->fadeOut = out ? 1 : 0;
  channel->fadeStart = FadeClock();
  channel->fadeMs = ms;
}

DWORD LevelOf(DWORD volume, DWORD percent) {
  return std::min<DWORD>(kFullLevel, volume * percent / 100);
}

// `base` with its extension (from the last '.' of the part after the last backslash) replaced
// by `extension`, or with `extension` appended when that part has none.
std::string WithExtension(const std::string& base, const char* extension) {
  const char* text = base.c_str();
  const char* slash = StrFindLastChar(text, '\\');
  const char* namePart = slash ? slash + 1 : text;
  const char* dot = StrFindLastChar(namePart, '.');
  std::string result = dot ? base.substr(0, static_cast<std::size_t>(dot - text)) : base;
  return result + extension;
}

bool FormatBound(DWORD kind) { return kind == kStreamMp3 ? IsMp3Bound() : IsOggBound(); }

void Mix(std::int16_t* target, const std::int16_t* source, std::uint32_t count,
         std::uint32_t percent) {
  if (MixFastPathEnabled()) {
    MixSamplesFast(target, source, count, percent);
  } else {
    MixSamples(target, source, count, percent);
  }
}

}  // namespace

CSoundMixer::CSoundMixer() {
  InitializeCriticalSection(&lock_);
  std::lock_guard<std::mutex> guard(LiveMixersMutex());
  LiveMixers().insert(this);
}

CSoundMixer::~CSoundMixer() {
  Close();
  {
    std::lock_guard<std::mutex> guard(LiveMixersMutex());
    LiveMixers().erase(this);
  }
  DeleteCriticalSection(&lock_);
}

// ---- Device ----------------------------------------------------------------------------------

bool CSoundMixer::OpenDevice(DWORD rate) {
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = rate;
  format.nAvgBytesPerSec = rate * kFrameBytes;
  format.nBlockAlign = kFrameBytes;
  format.wBitsPerSample = 16;
  HWAVEOUT device = nullptr;
  MMRESULT result = waveOutOpen(&device, WAVE_MAPPER, &format,
                                reinterpret_cast<DWORD_PTR>(&CSoundMixer::WaveOutProc),
                                reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
  device_ = result == MMSYSERR_NOERROR ? device : nullptr;
  return device_ != nullptr;
}

DWORD CSoundMixer::Open(DWORD rate) {
  EnterCriticalSection(&lock_);
  if (device_ != nullptr) {
    LeaveCriticalSection(&lock_);
    return outputRate_;
  }
  outputRate_ = rate;
  if (!OpenDevice(rate)) {
    outputRate_ = kLowRate;
    OpenDevice(kLowRate);
  }
  DWORD previousPeriod = periodBytes_;
  periodBytes_ = outputRate_ == kLowRate ? kPeriodBytesLowRate : kPeriodBytesHighRate;
  if (periodBytes_ != previousPeriod) FitChannelsToPeriod();
  // Buffers only for a device that opened: nothing is left queued on a dead one.
  if (device_ != nullptr) {
    for (int i = 0; i < kBufferCount; ++i) {
      headers_[i] = {};
      buffers_[i] = static_cast<BYTE*>(LocalAlloc(LPTR, periodBytes_));
      if (buffers_[i] == nullptr) continue;
      headers_[i].lpData = reinterpret_cast<LPSTR>(buffers_[i]);
      headers_[i].dwBufferLength = periodBytes_;
      headers_[i].dwUser = static_cast<DWORD_PTR>(i);
      waveOutPrepareHeader(device_, &headers_[i], sizeof(WAVEHDR));
      waveOutWrite(device_, &headers_[i], sizeof(WAVEHDR));
    }
  }
  // Without a device no channel can ever be mixed again; records kept would answer position 0
  // for ever and hold up whoever waits for a voice or a movie's sound to end.
  if (device_ == nullptr) {
    for (int channel = 0; channel < kChannelCount; ++channel) FreeChannel(channel);
  }
  SetOutputRate(outputRate_);
  DWORD result = outputRate_;
  LeaveCriticalSection(&lock_);
  return result;
}

void CSoundMixer::ShutDevice(int tries, DWORD retryMs) {
  if (device_ == nullptr) return;
  waveOutReset(device_);
  for (int i = 0; i < kBufferCount; ++i) {
    if (headers_[i].lpData != nullptr)
      waveOutUnprepareHeader(device_, &headers_[i], sizeof(WAVEHDR));
    LocalFree(buffers_[i]);
    buffers_[i] = nullptr;
    headers_[i].lpData = nullptr;
  }
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (waveOutClose(device_) == MMSYSERR_NOERROR) break;
    Sleep(retryMs);
  }
  device_ = nullptr;
}

void CSoundMixer::Close() {
  StopAll();
  EnterCriticalSection(&lock_);
  closing_ = 1;
  DropPrepared();
  ShutDevice(kCloseTries, kCloseRetryMs);
  // Whatever the device's state, nothing may outlive the close: records a stop could not reach
  // (there are none after StopAll, unless a caller played meanwhile) go too.
  for (int channel = 0; channel < kChannelCount; ++channel) FreeChannel(channel);
  LeaveCriticalSection(&lock_);
}

void CSoundMixer::Suspend() {
  EnterCriticalSection(&lock_);
  if (suspended_ || closing_) {
    LeaveCriticalSection(&lock_);
    return;
  }
  suspended_ = 1;
  // A prepared stream may hold its file open; the Play that would take it opens anew.
  DropPrepared();
  if (device_ != nullptr) {
    // Positions go on from here when the device comes back.
    devicePosBase_ = DeviceBytePosition();
    ShutDevice(kSuspendCloseTries, kSuspendCloseRetryMs);
  }
  for (CSoundChannel* channel : channels_) {
    if (channel == nullptr) continue;
    if (channel->mp3) channel->mp3->Suspend();
    if (channel->ogg) channel->ogg->Suspend();
  }
  LeaveCriticalSection(&lock_);
}

void CSoundMixer::Resume() {
  EnterCriticalSection(&lock_);
  if (!suspended_ || closing_) {
    LeaveCriticalSection(&lock_);
    return;
  }
  suspended_ = 0;
  for (CSoundChannel* channel : channels_) {
    if (channel == nullptr) continue;
    if (channel->mp3) channel->mp3->Resume();
    if (channel->ogg) channel->ogg->Resume();
  }
  Open(outputRate_);
  LeaveCriticalSection(&lock_);
}

bool CSoundMixer::IsDeviceOpen() {
  EnterCriticalSection(&lock_);
  bool open = device_ != nullptr;
  LeaveCriticalSection(&lock_);
  return open;
}

void CSoundMixer::FitChannelsToPeriod() {
  for (CSoundChannel* channel : channels_) {
    if (channel == nullptr) continue;
    channel->pcmLength = periodBytes_;
    channel->readPos = 0;
    channel->msFactor = 1.0 / (static_cast<double>(outputRate_) * kFrameBytes);
  }
}

void CSoundMixer::SetDecoderOrder(DWORD order) {
  const DWORD taken = order >= 2 ? 0 : order;
  if (decoderOrder_.exchange(taken) == taken) return;
  // The prepared record was found in the other order: it may be the other format's file.
  EnterCriticalSection(&lock_);
  DropPrepared();
  LeaveCriticalSection(&lock_);
}

void CSoundMixer::SetDeviceVolume(DWORD value) {
  DWORD side = std::min<DWORD>(value, 0xFFFF);
  EnterCriticalSection(&lock_);
  waveOutSetVolume(device_, side | (side << 16));
  LeaveCriticalSection(&lock_);
}

DWORD CSoundMixer::DeviceBytePosition() {
  if (device_ == nullptr) return devicePosBase_;
  MMTIME time = {};
  time.wType = TIME_BYTES;
  if (waveOutGetPosition(device_, &time, sizeof time) != MMSYSERR_NOERROR) return devicePosBase_;
  return devicePosBase_ + time.u.cb;
}

void CSoundMixer::SampleDevicePosition(CSoundChannel* channel) {
  channel->lastDevicePos = DeviceBytePosition();
}

// ---- Callback --------------------------------------------------------------------------------

void CSoundMixer::WaveOutProc(HWAVEOUT hwo, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                              DWORD_PTR param2) {
  if (msg != WOM_DONE) return;
  std::lock_guard<std::mutex> guard(LiveMixersMutex());
  auto* mixer = reinterpret_cast<CSoundMixer*>(instance);
  if (LiveMixers().count(mixer) == 0) return;
  mixer->OnBufferDone(hwo, reinterpret_cast<WAVEHDR*>(param1));
}

void CSoundMixer::OnBufferDone(HWAVEOUT hwo, WAVEHDR* header) {
  EnterCriticalSection(&lock_);
  // Completions of a device that was reset and closed meanwhile (suspend, close) may still
  // arrive; their headers may already belong to the next device and must not be queued twice.
  if (device_ == nullptr || hwo != device_ || header == nullptr) {
    LeaveCriticalSection(&lock_);
    return;
  }
  waveOutUnprepareHeader(device_, header, sizeof(WAVEHDR));
  if (header->lpData == nullptr) {
    LeaveCriticalSection(&lock_);
    return;
  }
  auto* output = reinterpret_cast<std::int16_t*>(header->lpData);
  std::memset(output, 0, periodBytes_);
  for (int number = 0; number < kChannelCount; ++number) {
    CSoundChannel* channel = channels_[number];
    if (channel == nullptr) continue;
    StepFade(channel);
    DecodeChannel(channel);
    if (MixChannel(channel, output) == 0) FreeChannel(number);
  }
  if (!closing_) {
    waveOutPrepareHeader(device_, header, sizeof(WAVEHDR));
    waveOutWrite(device_, header, sizeof(WAVEHDR));
  }
  LeaveCriticalSection(&lock_);
}

void CSoundMixer::StepFade(CSoundChannel* channel) {
  if (!channel->fadeIn && !channel->fadeOut) return;
  DWORD elapsed = FadeClock() - channel->fadeStart;
  if (channel->fadeOut) {
    if (elapsed >= channel->fadeMs) {
      channel->state = kChannelStopRequested;
      channel->fadePercent = 0;
      channel->level = 0;
      channel->fadeOut = 0;
      return;
    }
    channel->fadePercent =
        100 - static_cast<DWORD>(static_cast<std::uint64_t>(elapsed) * 100 / channel->fadeMs);
    channel->level = LevelOf(channel->volume, channel->fadePercent);
    return;
  }
  if (elapsed >= channel->fadeMs) {
    channel->fadePercent = 100;
    channel->fadeIn = 0;
    channel->level = std::min<DWORD>(kFullLevel, channel->volume);
    return;
  }
  channel->fadePercent =
      static_cast<DWORD>(static_cast<std::uint64_t>(elapsed) * 100 / channel->fadeMs);
  channel->level = LevelOf(channel->volume, channel->fadePercent);
}

void CSoundMixer::DecodeChannel(CSoundChannel* channel) {
  if (channel->state != kChannelPlaying) return;
  std::memset(channel->pcm, 0, periodBytes_);
  bool finished = channel->mp3 ? channel->mp3->IsFinished() != 0
                               : (channel->ogg == nullptr || channel->ogg->IsFinished() != 0);
  if (finished) {
    channel->state = kChannelIdle;
    return;
  }
  const DWORD sourceRate = channel->sourceFormat.nSamplesPerSec;
  const bool mono = channel->sourceFormat.nChannels == 1;
  DWORD wanted = periodBytes_;
  if (mono) wanted /= 2;
  if (outputRate_ == kLowRate && sourceRate == kHighRate) wanted *= 2;
  if (outputRate_ != kLowRate && sourceRate == kLowRate) wanted /= 2;

  DWORD delivered = channel->mp3 ? channel->mp3->Read(decodeBuffer_, wanted, channel->loop)
                                 : channel->ogg->Read(decodeBuffer_, wanted, channel->loop);
  delivered = std::min(delivered, wanted);
  DWORD outBytes = delivered;
  if (mono) outBytes *= 2;
  if (outputRate_ == kLowRate && sourceRate == kHighRate) outBytes /= 2;
  if (outputRate_ != kLowRate && sourceRate == kLowRate) outBytes *= 2;
  outBytes = std::min(outBytes - outBytes % kFrameBytes, periodBytes_);
  ConvertPcm(reinterpret_cast<std::int16_t*>(channel->pcm),
             reinterpret_cast<const std::int16_t*>(decodeBuffer_), outBytes,
             channel->sourceFormat.nChannels, sourceRate, outputRate_);
}

int CSoundMixer::MixChannel(CSoundChannel* channel, std::int16_t* output) {
  if (channel == nullptr) return 1;
  if (channel->state != kChannelPlaying) return channel->state == kChannelStopRequested ? 0 : 1;
  if (channel->readPos >= channel->pcmLength && !channel->wrap) {
    channel->state = kChannelIdle;
    return 1;
  }
  // The third mix after Start: the first mixed buffer starts playing now.
  if (channel->mixCount == 0) SampleDevicePosition(channel);
  if (channel->mixCount < 1) ++channel->mixCount;

  DWORD level = channel->level * channel->gain / 100;
  const auto* pcm = reinterpret_cast<const std::int16_t*>(channel->pcm);
  DWORD remaining = channel->pcmLength - channel->readPos;
  if (remaining >= periodBytes_) {
    Mix(output, pcm + channel->readPos / 2, periodBytes_ / 2, level);
    channel->readPos += periodBytes_;
    if (channel->readPos >= channel->pcmLength && channel->wrap) channel->readPos = 0;
  } else {
    Mix(output, pcm + channel->readPos / 2, remaining / 2, level);
    channel->readPos = channel->pcmLength;
    if (channel->wrap) {
      DWORD rest = periodBytes_ - remaining;
      Mix(output + remaining / 2, pcm, rest / 2, level);
      channel->readPos = rest;
      SampleDevicePosition(channel);
      channel->playedBytes = 0;
    }
  }
  return channel->state == kChannelStopRequested ? 0 : 1;
}

// ---- Channels --------------------------------------------------------------------------------

bool CSoundMixer::ValidChannel(int channel) const {
  return channel >= 0 && channel < kChannelCount;
}

bool CSoundMixer::CompletionsCanCome() const {
  return device_ != nullptr && !suspended_ && !closing_;
}

void CSoundMixer::FreeChannel(int number) {
  CSoundChannel* channel = channels_[number];
  if (channel == nullptr) return;
  channels_[number] = nullptr;
  FreeRecord(channel);
}

void CSoundMixer::FreeRecord(CSoundChannel* record) {
  if (record == nullptr) return;
  delete record->mp3;
  delete record->ogg;
  LocalFree(record->sourceBlock);
  LocalFree(record->pcm);
  LocalFree(record);
}

void CSoundMixer::StopChannels(std::uint64_t which) {
  // Mark every asked channel at once, then wait for all: the callback frees them in the same
  // period, so stopping many channels takes one period, not one each.
  CSoundChannel* marked[kChannelCount] = {};
  bool waiting = false;
  EnterCriticalSection(&lock_);
  for (int number = 0; number < kChannelCount; ++number) {
    CSoundChannel* channel = channels_[number];
    if (channel == nullptr || !(which >> number & 1)) continue;
    if (!CompletionsCanCome()) {
      FreeChannel(number);
      continue;
    }
    channel->state = kChannelStopRequested;
    marked[number] = channel;
    waiting = true;
  }
  LeaveCriticalSection(&lock_);
  for (DWORD waited = 0; waiting; ++waited) {
    Sleep(1);
    waiting = false;
    EnterCriticalSection(&lock_);
    for (int number = 0; number < kChannelCount; ++number) {
      if (marked[number] == nullptr || channels_[number] != marked[number]) continue;
      if (!CompletionsCanCome() || waited >= kStopWaitLimitMs) {
        FreeChannel(number);
      } else {
        waiting = true;
      }
    }
    LeaveCriticalSection(&lock_);
  }
}

void CSoundMixer::StopChannel(int number) { StopChannels(std::uint64_t{1} << number); }

void CSoundMixer::Stop(int channel) {
  if (ValidChannel(channel)) StopChannel(channel);
}

void CSoundMixer::StopAll() {
  EnterCriticalSection(&lock_);
  DropPrepared();
  LeaveCriticalSection(&lock_);
  StopChannels(~std::uint64_t{0});
}

void CSoundMixer::Start(int number, int loop) {
  if (!ValidChannel(number)) return;
  EnterCriticalSection(&lock_);
  CSoundChannel* channel = channels_[number];
  if (channel != nullptr && channel->state != kChannelPlaying) {
    channel->state = kChannelPlaying;
    channel->wrap = 1;
    channel->loop = loop;
    channel->mixCount = -2;
    channel->playedBytes = 0;
    channel->lastDevicePos = 0;
  }
  LeaveCriticalSection(&lock_);
}

int CSoundMixer::FadeIn(int number, DWORD ms) { return BeginFade(number, ms, false); }

int CSoundMixer::FadeOut(int number, DWORD ms) { return BeginFade(number, ms, true); }

int CSoundMixer::BeginFade(int number, DWORD ms, bool out) {
  if (!ValidChannel(number)) return 1;
  EnterCriticalSection(&lock_);
  // An empty channel has nothing to fade (a page without a voice fades nothing).
  if (CSoundChannel* channel = channels_[number]) StartFadeOn(channel, ms, out);
  LeaveCriticalSection(&lock_);
  return 1;
}

CSoundChannel* CSoundMixer::GetChannel(int number) {
  if (!ValidChannel(number)) return nullptr;
  EnterCriticalSection(&lock_);
  CSoundChannel* channel = channels_[number];
  LeaveCriticalSection(&lock_);
  return channel;
}

int CSoundMixer::SetVolume(CSoundChannel* record, int volume) {
  if (record == nullptr) return 1;
  EnterCriticalSection(&lock_);
  // The record may have been freed since GetChannel: touch it only while it is in a slot.
  if (std::find(std::begin(channels_), std::end(channels_), record) != std::end(channels_)) {
    if (volume >= 0 && volume <= 100) record->volume = static_cast<DWORD>(volume);
    record->level = LevelOf(record->volume, record->fadePercent);
  }
  LeaveCriticalSection(&lock_);
  return 1;
}

int CSoundMixer::GetPlayedMs(int number) {
  if (!ValidChannel(number)) return -1;
  EnterCriticalSection(&lock_);
  CSoundChannel* channel = channels_[number];
  int result = -1;
  if (channel != nullptr) {
    result = 0;
    if (channel->lastDevicePos != 0) {
      DWORD position = DeviceBytePosition();
      std::int64_t played = static_cast<std::int64_t>(channel->playedBytes) +
                            static_cast<std::int32_t>(position - channel->lastDevicePos);
      channel->playedBytes =
          static_cast<std::int32_t>(std::clamp<std::int64_t>(played, INT32_MIN, INT32_MAX));
      channel->lastDevicePos = position;
      if (channel->playedBytes > 0) {
        result =
            static_cast<int>(static_cast<DWORD>(channel->playedBytes * channel->msFactor * 1000.0));
      }
    }
  }
  LeaveCriticalSection(&lock_);
  return result;
}

int CSoundMixer::GetPositionMs(int number) {
  if (!ValidChannel(number)) return -1;
  EnterCriticalSection(&lock_);
  CSoundChannel* channel = channels_[number];
  int result = channel != nullptr && channel->state == kChannelPlaying ? GetPlayedMs(number) : -1;
  LeaveCriticalSection(&lock_);
  return result;
}

// ---- Play ------------------------------------------------------------------------------------

bool CSoundMixer::OpenChannelSource(CSoundChannel* record, const char* name, const char* path,
                                    CArchiveReader* archive, int wholeFile) {
  const DWORD order = decoderOrder_;
  const DWORD kinds[2] = {order, 1 - order};
  const bool archiveForm =
      path != nullptr && path[0] != '\0' && path[std::strlen(path) - 1] != '\\';
  std::string full = archiveForm ? std::string(name) : std::string(path ? path : "") + name;
  for (DWORD kind : kinds) {
    // A format whose library is missing is not looked for at all.
    if (!FormatBound(kind)) continue;
    std::string candidate = WithExtension(full, kExtensions[kind]);
    BYTE* block = nullptr;
    DWORD size = 0;
    if (archiveForm) {
      if (archive == nullptr) return false;
      block = archive->Load(path, candidate.c_str(), &size);
      if (block == nullptr) continue;
    } else {
      if (!FileExists(candidate.c_str())) continue;
      if (wholeFile) {
        std::uint32_t loaded = 0;
        block = static_cast<BYTE*>(FileLoad(candidate.c_str(), &loaded, 0));
        // A file that exists but cannot be read plays nothing, in either format.
        if (block == nullptr) return false;
        size = loaded;
      }
    }
    record->kind = kind;
    record->sourceBlock = block;
    int failed;
    // A file loaded whole is watched all the same: a data set copied over the running game
    // is named when its song comes round, though the song plays on as it was loaded.
    const bool watched = block != nullptr && !archiveForm;
    if (kind == kStreamMp3) {
      record->mp3 = new CMp3Stream;
      failed = block ? record->mp3->OpenMemory(block, size)
                     : record->mp3->OpenFile(candidate.c_str(), 0, 0);
      if (watched) record->mp3->WatchFile(candidate.c_str(), size);
    } else {
      record->ogg = new COggStream;
      failed = block ? record->ogg->OpenMemory(block, size)
                     : record->ogg->OpenFile(candidate.c_str(), 0, 0);
      if (watched) record->ogg->WatchFile(candidate.c_str(), size);
    }
    return failed == 0;
  }
  return false;
}

CSoundChannel* CSoundMixer::OpenRecord(const char* name, const char* path, CArchiveReader* archive,
                                       int wholeFile) {
  ++sourcesOpened_;
  auto* record = static_cast<CSoundChannel*>(LocalAlloc(LPTR, sizeof(CSoundChannel)));
  if (record == nullptr) return nullptr;
  record->pcm = static_cast<BYTE*>(LocalAlloc(LPTR, kChannelBufferBytes));
  if (record->pcm == nullptr || !OpenChannelSource(record, name, path, archive, wholeFile)) {
    FreeRecord(record);
    return nullptr;
  }
  const WAVEFORMATEX* format = record->mp3 ? record->mp3->GetFormat() : record->ogg->GetFormat();
  record->sourceFormat = {};
  record->sourceFormat.wFormatTag = WAVE_FORMAT_PCM;
  record->sourceFormat.nChannels = format->nChannels;
  record->sourceFormat.nSamplesPerSec = format->nSamplesPerSec;
  record->sourceFormat.wBitsPerSample = format->wBitsPerSample;
  record->sourceFormat.nBlockAlign = kFrameBytes;
  DWORD pcmSize = 0;
  if (record->mp3) {
    record->mp3->GetPcmSize(&pcmSize);
  } else {
    record->ogg->GetPcmSize(&pcmSize);
  }
  return record;
}

void CSoundMixer::DropPrepared() {
  FreeRecord(prepared_.record);
  prepared_ = {};
}

bool CSoundMixer::HasPrepared() {
  EnterCriticalSection(&lock_);
  bool held = prepared_.record != nullptr;
  LeaveCriticalSection(&lock_);
  return held;
}

bool CSoundMixer::PreparedFor(const char* name, const char* path, CArchiveReader* archive,
                              int wholeFile, DWORD order) const {
  return prepared_.record != nullptr && name != nullptr && prepared_.name == name &&
         prepared_.path == (path ? path : "") && prepared_.archive == archive &&
         prepared_.wholeFile == wholeFile && prepared_.order == order;
}

CSoundChannel* CSoundMixer::TakePrepared(const char* name, const char* path,
                                         CArchiveReader* archive, int wholeFile) {
  EnterCriticalSection(&lock_);
  CSoundChannel* record = nullptr;
  if (PreparedFor(name, path, archive, wholeFile, decoderOrder_)) {
    record = prepared_.record;
    prepared_.record = nullptr;
  }
  DropPrepared();
  LeaveCriticalSection(&lock_);
  return record;
}

int CSoundMixer::Prepare(const char* name, const char* path, CArchiveReader* archive,
                         int wholeFile) {
  if (name == nullptr || std::strlen(name) >= static_cast<std::size_t>(kNameLimit)) return 0;
  const DWORD order = decoderOrder_;
  EnterCriticalSection(&lock_);
  // Only for a device that plays now: a record held while suspended would keep its file.
  bool canPrepare = device_ != nullptr && !suspended_ && !closing_;
  bool held = PreparedFor(name, path, archive, wholeFile, order);
  if (!canPrepare || !held) DropPrepared();
  LeaveCriticalSection(&lock_);
  if (!canPrepare) return 0;
  if (held) return 1;

  CSoundChannel* record = OpenRecord(name, path, archive, wholeFile);
  if (record == nullptr) return 0;
  EnterCriticalSection(&lock_);
  // The device may have gone, or the order changed, while the file was opened.
  const bool keep = device_ != nullptr && !suspended_ && !closing_ && decoderOrder_ == order;
  DropPrepared();
  if (keep) {
    prepared_.record = record;
    prepared_.name = name;
    prepared_.path = path ? path : "";
    prepared_.archive = archive;
    prepared_.wholeFile = wholeFile;
    prepared_.order = order;
  }
  LeaveCriticalSection(&lock_);
  if (!keep) FreeRecord(record);
  return keep ? 1 : 0;
}

int CSoundMixer::Play(int number, const char* name, const char* path, CArchiveReader* archive,
                      int volume, DWORD fadeInMs, int loop, int start, int wholeFile) {
  if (!ValidChannel(number)) return 0;
  StopChannel(number);
  // A record prepared for this very source is taken as it stands (its stream is where a fresh
  // open would be); one prepared for anything else is dropped.
  CSoundChannel* record = TakePrepared(name, path, archive, wholeFile);
  if (name == nullptr || std::strlen(name) >= static_cast<std::size_t>(kNameLimit)) return 0;
  // A device that could not be opened plays nothing (while suspended, channels wait for it).
  EnterCriticalSection(&lock_);
  bool canPlay = device_ != nullptr || suspended_;
  LeaveCriticalSection(&lock_);
  if (!canPlay) {
    FreeRecord(record);
    return 0;
  }
  if (record != nullptr) {
    ++preparedPlays_;
  } else {
    record = OpenRecord(name, path, archive, wholeFile);
    if (record == nullptr) return 0;
  }
  record->gain = 100;
  record->fadePercent = 100;
  record->loop = loop;
  record->volume = volume >= 0 && volume <= 100 ? static_cast<DWORD>(volume) : 0;
  record->level = LevelOf(record->volume, record->fadePercent);

  // The record is complete, fade and start included, before the callback can see it.
  EnterCriticalSection(&lock_);
  record->pcmLength = periodBytes_;
  record->msFactor = 1.0 / (static_cast<double>(outputRate_) * kFrameBytes);
  if (fadeInMs > 0) StartFadeOn(record, fadeInMs, false);
  if (start) {
    record->state = kChannelPlaying;
    record->wrap = 1;
    record->mixCount = -2;
  }
  // A channel set up while the game is in the background lets go of its file like the others
  // did at the suspend, and takes it up again with them at the resume.
  if (suspended_) {
    if (record->mp3) record->mp3->Suspend();
    if (record->ogg) record->ogg->Suspend();
  }
  channels_[number] = record;
  LeaveCriticalSection(&lock_);
  return 1;
}
