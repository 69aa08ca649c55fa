// The PC game's sound container: a 28-byte header (`GamePcmHeader`) followed by raw 16-bit PCM
// (codec flag 0) or by a packed block-transform code (any other flag), and the voice archive
// index of voice.dat. Readers check every size against the data they are given.
#pragma once

#include <string>

#include "platform/kernel/wintypes.h"

inline constexpr DWORD kGamePcmHeaderSize = 28;
// Coded sounds carry the packed size at offset 28 and the packed data from offset 32.
inline constexpr DWORD kGamePcmPackedOffset = 32;

enum GamePcmCodec : BYTE {
  kGamePcmRaw = 0,
  kGamePcmNotConverted = 2,  // effects with this flag are counted but produce nothing
};

struct GamePcmHeader {
  DWORD dataSize = 0;    // bytes of 16-bit PCM after decoding
  BYTE codecFlag = 0;
  BYTE codecParam = 0;   // handed to the decoders, not used by them
  WORD channels = 0;     // 1 or 2
  DWORD sampleRate = 0;  // Hz
  DWORD packedSize = 0;  // coded sounds only (0 for raw ones)
};

// Reads the header fields. False when the data are shorter than the header (or than the packed
// size field of a coded sound), when the channel count is not 1 or 2, the sample rate is outside
// 1000..192000 Hz, a raw sound's PCM runs past the data or a coded sound's packed data do.
bool ReadGamePcmHeader(const BYTE* data, DWORD size, GamePcmHeader* header);

// Why a sound file of `size` bytes cannot be converted as it stands, as a failed item's reason:
// "cut short: ..." with how much of its sound is there when its data run past the end of the
// file, "damaged: ..." when its header is not one a sound can have, "not a sound ...: ..." when it
// is whole but in a form the converter cannot convert; "" when it can go to the encoder. A sound
// that passes here and still gives nothing is the encoder's failure.
std::string GamePcmProblem(const BYTE* data, DWORD size);
std::string WaveProblem(const BYTE* data, DWORD size);

// True when the data begin with "RIFF" (a WAVE file, encoded as such).
bool IsRiffData(const BYTE* data, DWORD size);

// The block the encoders take: the sound's first 28 bytes with the codec flag and parameter set
// to 0, followed by `pcmBytes` bytes of PCM that the caller fills. LocalAlloc; NULL on failure.
BYTE* NewGamePcmBlock(const BYTE* originalHeader, DWORD pcmBytes);
