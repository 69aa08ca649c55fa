// Audio re-encoding of the game's music, effects and voices: brings the sound to 16-bit PCM at
// the chosen rate and channel count through the audio compression manager, then encodes it as
// MP3 (gogo.dll) or Ogg Vorbis (oggenc). Sources are game sound blocks (a 28-byte GamePcmHeader
// and PCM) or RIFF WAVE files. Every function returns a new LocalAlloc block and its size, or
// NULL and size 0 on failure; a block is never empty.
#pragma once

#include "platform/kernel/wintypes.h"
#include "platform/win32/msacm32.h"

// Format records live in blocks of this size (a WAVE's "fmt " chunk may carry extra bytes).
inline constexpr DWORD kWaveFormatBlockSize = 1024;
inline constexpr int kBitRateIndexCount = 13;

// kbit/s of bit-rate index 0..12: 16 .. 320 in stereo, halved in mono. Out-of-range indexes are
// clamped to the list.
int Mp3KbpsOfIndex(int bitIndex, bool stereo);
// Ogg quality of bit-rate index i: -0.1 .. 0.9 at position max(i - 2, 0) of the quality list, so
// the two lowest indexes are raised to the third
// ("[OGG]の場合は[32/16kbit]以下は[48/24kbit]に強制設定。").
float OggQualityOfIndex(int bitIndex);

// The format the converter encodes to: 16-bit PCM at 44100 Hz (rate index 1) or 22050 Hz, two
// channels when `stereo`, else one.
void MakeTargetFormat(WAVEFORMATEX* format, int rateIndex, bool stereo);

// Converts `size` bytes of PCM from `source` to `target`. AcmConvert reserves `extra` bytes plus
// twice the suggested size (zeroed); AcmConvertExact exactly the suggested size. Returns the
// bytes produced (0 on failure, *out NULL); *out is a LocalAlloc block.
DWORD AcmConvert(const WAVEFORMATEX* source, const WAVEFORMATEX* target, const BYTE* data,
                 DWORD size, BYTE** out, DWORD extra);
DWORD AcmConvertExact(const WAVEFORMATEX* source, const WAVEFORMATEX* target, const BYTE* data,
                      DWORD size, BYTE** out);

// Walks the chunks of a WAVE file of `fileSize` bytes: the first "fmt " chunk is copied into
// `format` (a block of kWaveFormatBlockSize bytes); the first non-empty "data" chunk is returned
// with its size (cut at the end of the file when its size field says more). NULL unless the file
// is "RIFF" ... "WAVE", has a "fmt " chunk of at least 14 bytes inside the file, and a "data"
// chunk.
const BYTE* FindWaveChunks(const BYTE* wave, DWORD fileSize, WAVEFORMATEX* format, DWORD* dataSize);

// A WAVE that is not PCM, converted to the 16-bit PCM the manager suggests; `format` receives
// that format, `size` goes in as the file size and out as the PCM size. A PCM WAVE, or one the
// manager cannot convert, gives NULL.
BYTE* AcmSuggestPcm(const BYTE* wave, WAVEFORMATEX* format, DWORD* size);

// PCM of `source` -> MP3 of `target` at `kbps`, which is first moved to the nearest bit rate the
// target rate can carry.
BYTE* EncodeMp3(const WAVEFORMATEX* target, int kbps, const BYTE* pcm, const WAVEFORMATEX* source,
                DWORD* size);
// PCM of `source` -> Ogg Vorbis of `target` at `quality`.
BYTE* EncodeOgg(const WAVEFORMATEX* target, float quality, const BYTE* pcm,
                const WAVEFORMATEX* source, DWORD* size);

// Two of the four encoders the sound passes choose between (the MP3 pair are members of the job,
// CConvFileMake::EncodeMp3FromPcm and EncodeMp3FromWave, defined with these). `size` goes in as
// the block's (or file's) size and comes out as the encoded size. A game block whose header is
// damaged or whose PCM does not fit the block gives NULL.
BYTE* EncodeOggPcm(const BYTE* block, int bitIndex, int rateIndex, int stereo, DWORD* size);
BYTE* EncodeOggWave(const BYTE* wave, int bitIndex, int rateIndex, int stereo, DWORD* size);

// The Ogg encoder's version text (at least 256 bytes).
void GetOggEncoderVersion(char* text);
