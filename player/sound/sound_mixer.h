// The player's only sound output: one waveOut device in 16-bit stereo with three buffers queued,
// each refilled when it comes back by decoding, converting and adding up to 64 channels of MP3
// or Ogg Vorbis. All decoding and mixing runs in the completion callback under `lock_`.
//
// Channel numbers by convention: 0 BGM and a movie's sound track, 10 sound effects, 20 voices.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/ce/coredll_waveout.h"
#include "platform/kernel/kernel.h"

class CMp3Stream;
class COggStream;
class CArchiveReader;

enum SoundChannelState : std::uint32_t {
  kChannelIdle = 0,  // not started yet, or its non-looping stream has ended
  kChannelPlaying = 1,
  kChannelStopRequested = 3,  // the callback frees the record in its next period
};

enum SoundStreamKind : std::uint32_t {
  kStreamMp3 = 0,
  kStreamOgg = 1,
};

// One playing channel. Allocated by the mixer; freed only under the mixer's lock.
struct CSoundChannel {
  CMp3Stream* mp3;  // owned; empty for an Ogg channel
  COggStream* ogg;  // owned; empty for an MP3 channel
  WAVEFORMATEX sourceFormat;
  BYTE* pcm;                 // one period of converted output PCM (period bytes + 8)
  DWORD pcmLength;           // bytes of `pcm` that count: the period size
  BYTE* sourceBlock;         // the whole sound file when it was loaded into memory; owned
  DWORD readPos;             // next byte of `pcm` to mix
  std::int32_t mixCount;     // mixes since Start, from -2
  DWORD level;               // 0-100, what the mix applies
  DWORD gain;                // fixed 100
  DWORD volume;              // the caller's 0-100
  DWORD state;               // SoundChannelState
  DWORD wrap;                // `pcm` is read cyclically
  DWORD loop;                // the stream starts again at its end
  std::int32_t playedBytes;  // output bytes played since the position was last sampled
  DWORD lastDevicePos;       // device byte position at the last sampling; 0 = not sampled yet
  double msFactor;           // seconds per output byte
  DWORD kind;                // SoundStreamKind
  DWORD fadeIn;
  DWORD fadeOut;
  DWORD fadeMs;
  DWORD fadeStart;  // GetClock when the fade began
  DWORD fadePercent;
};

class CSoundMixer {
 public:
  static constexpr int kChannelCount = 64;
  static constexpr int kBufferCount = 3;
  static constexpr DWORD kPeriodBytesLowRate = 10240;   // at 22050 Hz
  static constexpr DWORD kPeriodBytesHighRate = 20480;  // at any other rate
  static constexpr DWORD kDecodeBufferBytes = 49152;
  static constexpr DWORD kLowRate = 22050;
  static constexpr DWORD kHighRate = 44100;
  static constexpr int kNameLimit = 64;  // a name of this many bytes or more is refused

  CSoundMixer();
  ~CSoundMixer();
  CSoundMixer(const CSoundMixer&) = delete;
  CSoundMixer& operator=(const CSoundMixer&) = delete;

  // Opens the device at `rate`, falling back to 22050 Hz; answers the rate in effect (22050 also
  // when the device could not be opened at all: the mixer then stays silent, frees the channels
  // it had and plays no new ones).
  DWORD Open(DWORD rate);
  // Stops every channel, frees records, streams and buffers, and closes the device. Afterwards
  // the mixer no longer resumes; a second Close does nothing more.
  void Close();
  // Closes the device while the game is in the background; channels keep their places.
  void Suspend();
  // Opens the device again at the stored rate; decoding goes on where each stream stood.
  void Resume();

  // 0: .mp3 first, 1: .ogg first; 2 or more is taken as 0.
  void SetDecoderOrder(DWORD order);
  // The device gain, min(value, 65535) on both sides.
  void SetDeviceVolume(DWORD value);

  // Sets up `channel` with the sound file `name` (Shift-JIS, extension replaced by the decoder
  // order's) from the RLZ archive `path` through `archive`, or from the folder `path` (empty or
  // ending with a backslash). 1 when the channel was set up, else 0 (the old channel on that
  // number is stopped either way). Without an open device (and not suspended) it answers 0.
  int Play(int channel, const char* name, const char* path, CArchiveReader* archive, int volume,
           DWORD fadeInMs, int loop, int start, int wholeFile);
  // Opens the sound file exactly as Play with the same `name`, `path`, `archive` and `wholeFile`
  // would, into a record that belongs to no channel: that Play then takes it instead of opening
  // the file itself. Opening an Ogg stream builds the library's codebooks (millions of
  // instructions), which a frame with room can pay ahead of the frame that plays the sound. One
  // record is held at a time; a Play of anything else, a change of decoder order, StopAll,
  // Suspend and Close drop it (so no file stays open in the background). 1 when the record is
  // held, else 0 (nothing playable, no device, suspended). No volume is taken: Play gives it.
  int Prepare(const char* name, const char* path, CArchiveReader* archive, int wholeFile);
  void Start(int channel, int loop);
  // Returns when the channel's record is gone.
  void Stop(int channel);
  // Stops every channel; returns when all records are gone (one period at most).
  void StopAll();
  int FadeIn(int channel, DWORD ms);
  int FadeOut(int channel, DWORD ms);

  // The channel's record, or null. The record may be freed by the callback at any time after
  // this returns: hand it only to SetVolume, which checks that it is still in place.
  CSoundChannel* GetChannel(int channel);
  int SetVolume(CSoundChannel* record, int volume);
  // Milliseconds played; -1 without a record or when the channel is not playing.
  int GetPositionMs(int channel);
  // Milliseconds played; -1 without a record.
  int GetPlayedMs(int channel);

  DWORD OutputRate() const { return outputRate_; }
  DWORD PeriodBytes() const { return periodBytes_; }
  DWORD DecoderOrder() const { return decoderOrder_; }
  bool IsDeviceOpen();
  bool IsSuspended() const { return suspended_ != 0; }
  // Sound files opened (by Play or Prepare) and Plays that took the prepared record instead.
  DWORD SourcesOpened() const { return sourcesOpened_; }
  DWORD PreparedPlays() const { return preparedPlays_; }
  // Whether a prepared record is held.
  bool HasPrepared();

 private:
  static void WaveOutProc(HWAVEOUT hwo, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                          DWORD_PTR param2);
  void OnBufferDone(HWAVEOUT hwo, WAVEHDR* header);

  bool OpenDevice(DWORD rate);
  // Finds the sound file for Play and opens a stream on it into `record`. False when nothing
  // playable was found.
  bool OpenChannelSource(CSoundChannel* record, const char* name, const char* path,
                         CArchiveReader* archive, int wholeFile);
  // A new record (no channel's yet) with the source opened and its format filled in; null when
  // nothing playable was found.
  CSoundChannel* OpenRecord(const char* name, const char* path, CArchiveReader* archive,
                            int wholeFile);
  // The prepared record when it was made for this source with the current decoder order (the
  // mixer lets go of it); else null, and a record prepared for anything else is freed.
  CSoundChannel* TakePrepared(const char* name, const char* path, CArchiveReader* archive,
                              int wholeFile);
  // Whether the prepared record was opened from this source in this decoder order. Called with
  // the lock held.
  bool PreparedFor(const char* name, const char* path, CArchiveReader* archive, int wholeFile,
                   DWORD order) const;
  // Frees the prepared record. Called with the lock held.
  void DropPrepared();
  // Fits the channels' buffers to a period size that changed when the device came back at
  // another rate.
  void FitChannelsToPeriod();
  // Resets and closes the device and frees the buffers; `tries` and `retryMs` bound the close.
  void ShutDevice(int tries, DWORD retryMs);
  bool ValidChannel(int channel) const;
  // Frees the record in `channel` now. Called with the lock held.
  void FreeChannel(int channel);
  static void FreeRecord(CSoundChannel* record);
  // Marks the channels (bit n: channel n) for stopping and waits until the callback has freed
  // them; frees them directly when no completion can come.
  void StopChannels(std::uint64_t which);
  void StopChannel(int channel);
  bool CompletionsCanCome() const;
  // The device's byte position, counted on across suspends so that the channels' position
  // bookkeeping never sees it go back.
  DWORD DeviceBytePosition();
  void SampleDevicePosition(CSoundChannel* channel);

  // FadeIn (`out` false) or FadeOut on `channel`'s record, when there is one. Answers 1.
  int BeginFade(int channel, DWORD ms, bool out);
  void StepFade(CSoundChannel* channel);
  void DecodeChannel(CSoundChannel* channel);
  int MixChannel(CSoundChannel* channel, std::int16_t* output);

  HWAVEOUT device_ = nullptr;
  WAVEHDR headers_[kBufferCount] = {};
  BYTE* buffers_[kBufferCount] = {};
  DWORD periodBytes_ = kPeriodBytesLowRate;
  DWORD outputRate_ = kLowRate;
  CSoundChannel* channels_[kChannelCount] = {};
  std::atomic<DWORD> decoderOrder_{0};
  CRITICAL_SECTION lock_;
  DWORD suspended_ = 0;
  DWORD closing_ = 0;
  // The record Prepare opened and what it was opened from; the callback never sees it. Changed
  // under `lock_`.
  struct PreparedSource {
    CSoundChannel* record = nullptr;
    std::string name;
    std::string path;  // a null path is taken as empty, as when opening
    CArchiveReader* archive = nullptr;
    int wholeFile = 0;
    DWORD order = 0;
  };
  PreparedSource prepared_;
  std::atomic<DWORD> sourcesOpened_{0};
  std::atomic<DWORD> preparedPlays_{0};
  // Bytes the devices of earlier sessions (before a Suspend) consumed.
  DWORD devicePosBase_ = 0;
  // Decoded source PCM of the channel being mixed; used only by the callback under the lock.
  // Larger than any request plus what one read may write past it.
  alignas(8) BYTE decodeBuffer_[kDecodeBufferBytes] = {};
};
