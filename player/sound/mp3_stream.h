// An MP3 sound walked frame by frame over Mirrowen.ovl, from a memory block (not owned) or from
// a file mapped read-only. Tags are skipped; a request ending inside a frame keeps the rest of
// that frame's samples for the next read; a looping read starts again at the first frame when it
// reaches the end of the data (trailing tags and zero padding included) or bytes that are no
// frame, unless in that last case the pass gave less than a second of sound (a damaged file,
// whose few good frames would repeat as a buzz).
//
// A file that another program cuts short while it plays ends the stream where its data stops
// (a mapped file's lost pages read as zeros), and the file is named once (played_file.h). A sound
// loaded whole into memory plays on from there; its file is named all the same when the stream
// was told of it (WatchFile).
#pragma once

#include <cstdint>

#include "platform/ce/coredll_waveout.h"
#include "platform/kernel/wintypes.h"
#include "player/sound/decoder_library.h"
#include "player/sound/played_file.h"

enum Mp3SourceKind : std::uint32_t {
  kMp3SourceMemory = 0,
  kMp3SourceMappedFile = 1,
};

class CMp3Stream {
 public:
  static constexpr std::uint32_t kPathSize = 512;

  CMp3Stream() = default;
  ~CMp3Stream() { Close(); }
  CMp3Stream(const CMp3Stream&) = delete;
  CMp3Stream& operator=(const CMp3Stream&) = delete;

  // 0 when a decoder was created on the first frame, 1 otherwise (the stream must not be read).
  int OpenMemory(const BYTE* block, DWORD size);
  // The Shift-JIS file `path` from `offset`, `length` bytes (0: to the end). As OpenMemory.
  int OpenFile(const char* path, DWORD offset, DWORD length);
  // For a stream opened from memory: the Shift-JIS file the block was loaded from, `size` bytes
  // then. At the end of each pass the stream looks whether the file has become shorter since.
  void WatchFile(const char* path, DWORD size) { played_.Watch(path, size); }
  const WAVEFORMATEX* GetFormat() const { return &format_; }
  // The expected decoded size in bytes, from the first frame's bit rate.
  void GetPcmSize(DWORD* size) const;
  // Delivers up to `wanted` bytes into `out`, which must have room for `wanted` plus one decoded
  // frame (kMp3MaxFramePcmBytes). Fewer bytes only at the end of a non-looping stream, which is
  // finished afterwards.
  DWORD Read(BYTE* out, DWORD wanted, int loop);
  DWORD IsFinished() const { return finished_; }
  void Suspend();
  void Resume();
  void Close();

  // For tests: where the frames begin and end in the source (tags excluded), and the next byte
  // to read.
  DWORD DataStart() const { return dataStart_; }
  DWORD DataEnd() const { return dataEnd_; }
  DWORD Position() const { return position_; }
  DWORD CarryBytes() const { return carryLen_ - carryPos_; }

 private:
  // Decodes the frame at `position_` into `out`; the bytes written, or 0 at the end of the data
  // (no frame there, a bad or oversized frame, or a frame that gives no samples). `damaged` is
  // set when the data goes on but is no decodable frame (a frame cut short by the end of the
  // data, or zero padding, is not damage).
  DWORD DecodeFrame(BYTE* out, bool* damaged);
  // Maps `path_` and checks that it still holds [dataStart_, dataEnd_). False on failure.
  bool MapFile(DWORD* fileSize);
  void Unmap();
  // Sets `dataEnd_` to `end` less the tags that end the data, and `paddingStart_`.
  void SetDataEnd(DWORD end);
  // Creates the decoder on the frame at `dataStart_` and fills the format. 0 or 1 as OpenMemory.
  int CreateDecoder();
  // At the end of the data: whether the source changed under the stream (its file cut short).
  // The file is named once; true when the stream must end (what it would play is gone).
  bool SourceCut();

  DWORD finished_ = 0;
  void* decoder_ = nullptr;
  DWORD sourceKind_ = kMp3SourceMemory;
  const BYTE* data_ = nullptr;
  DWORD dataEnd_ = 0;
  DWORD position_ = 0;
  DWORD dataStart_ = 0;
  // Where the zero bytes that end the data begin (`dataEnd_` when it ends otherwise).
  DWORD paddingStart_ = 0;
  HANDLE file_ = nullptr;
  HANDLE mapping_ = nullptr;
  WAVEFORMATEX format_ = {};
  DWORD bytesPerSecond_ = 0;
  BYTE carry_[kMp3MaxFramePcmBytes] = {};
  DWORD carryPos_ = 0;
  DWORD carryLen_ = 0;
  // PCM bytes delivered since the stream opened or last started again, counted up to a second.
  DWORD passBytes_ = 0;
  BYTE frameIn_[kMp3MaxFrameBytes] = {};
  DWORD suspended_ = 0;
  char path_[kPathSize] = {};
  CPlayedFile played_;
};
