// An Ogg Vorbis sound over Quendrel.ovl, which does the Ogg work; this class keeps what the
// library delivered beyond a request for the next read, and restarts or ends the stream at its
// end.
//
// A file that another program cuts short while it plays ends the stream at its end (the library
// meets the new end of the file), and the file is named once (played_file.h). A sound loaded
// whole into memory plays on from there; its file is named all the same when the stream was told
// of it (WatchFile).
#pragma once

#include <cstdint>

#include "platform/ce/coredll_waveout.h"
#include "platform/kernel/wintypes.h"
#include "player/sound/decoder_library.h"
#include "player/sound/played_file.h"

class COggStream {
 public:
  COggStream();
  ~COggStream();
  COggStream(const COggStream&) = delete;
  COggStream& operator=(const COggStream&) = delete;

  // 0 when the library took the source and knows its format, 1 otherwise (the stream must not be
  // read). The block stays the caller's. The first samples are decoded here, so the library's
  // set-up for decoding (its codebooks) is done by the caller's thread, not by the first Read.
  int OpenMemory(const BYTE* block, DWORD size);
  int OpenFile(const char* path, DWORD offset, DWORD length);
  // For a stream opened from memory: the Shift-JIS file the block was loaded from, `size` bytes
  // then. At the end of each pass the stream looks whether the file has become shorter since.
  void WatchFile(const char* path, DWORD size) { played_.Watch(path, size); }
  // The library's format, copied into a WAVEFORMATEX.
  const WAVEFORMATEX* GetFormat();
  void GetPcmSize(DWORD* size);
  // Delivers up to `wanted` bytes into `out`, which must have room for `wanted` plus
  // kOggMaxOverrunBytes. Fewer only at the end of a non-looping stream. While suspended: `wanted`
  // zero bytes (the library may have let go of its file).
  DWORD Read(BYTE* out, DWORD wanted, int loop);
  DWORD IsFinished() const { return finished_; }
  void Suspend();
  void Resume();

  DWORD CarryBytes() const { return carryLen_ - carryPos_; }

 private:
  // One sample frame at most (16-bit stereo).
  static constexpr DWORD kPrimeBytes = 4;

  // Decodes the first sample frame at once, into the carry, when a source has been opened.
  void Prime();
  // At the end of the data: whether the file was cut short under the stream. The file is named
  // once; true when the stream must end (it reads the file, not a block in memory).
  bool SourceCut();

  void* decoder_ = nullptr;
  DWORD finished_ = 0;
  // What a read delivered beyond its request (the priming read's frame included).
  BYTE carry_[kOggMaxOverrunBytes + kPrimeBytes] = {};
  DWORD carryPos_ = 0;
  DWORD carryLen_ = 0;
  DWORD endReached_ = 0;
  DWORD suspended_ = 0;
  WAVEFORMATEX format_ = {};
  CPlayedFile played_;
  bool fromFile_ = false;
};
