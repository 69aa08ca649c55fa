// Decoder of the PC game's compressed sound: an LZ stage (effects) or zlib (voices) in front of a
// block-transform code. Each block of 8192 coded bytes holds 2048 cosine and 2048 sine
// coefficients in 16-bit codes; an inverse transform of 4096 points turns it into 4096 samples,
// and consecutive blocks overlap by 32 samples that are cross-faded. The coefficient scales and
// the (cos, sin) table come from the converter's codec table resource, which the sound passes
// load into GetSoundCodecTable() before decoding.
//
// The decoders keep no state of their own between calls: several sounds may decode at a time, on
// the job's worker threads, once the codec table has been loaded (before the pass starts).
#pragma once

#include <cstdint>

#include "platform/kernel/wintypes.h"

inline constexpr DWORD kSoundCodecTableSize = 33568;
inline constexpr DWORD kSoundBlockBytes = 8192;
inline constexpr DWORD kSoundBlockSamples = 4096;
inline constexpr DWORD kSoundBlockStep = 4064;   // samples between block starts
inline constexpr DWORD kSoundBlockOverlap = 32;  // cross-faded samples
inline constexpr int kSoundTransformLog2 = 12;
inline constexpr DWORD kSoundCoefficients = 2048;  // coded coefficients a block (each part)

// Buffer that receives the codec table (resource 132).
BYTE* GetSoundCodecTable();

// Makes sure the signed-code table (code c: 0 -> 0, odd -> (c + 1) / 2, even -> -(c / 2), as
// int16) is built; it is built once and only read after, so sounds may decode on several threads.
void InitSoundCodecTables();

// Number of coded blocks a sound of `dataSize` PCM bytes needs.
DWORD SoundBlockCount(DWORD dataSize);

// The LZ stage: decodes `inputLength` bytes into at most `outputCapacity` bytes and sets
// *written. Returns false when a match reaches back before the first output byte (damaged data);
// output beyond the capacity is dropped.
bool DecodeSoundLz(const BYTE* input, DWORD inputLength, BYTE* output, DWORD outputCapacity,
                   DWORD* written);

// False when `packedSize` bytes of the LZ stage cannot give the blocks a sound of `dataSize`
// PCM bytes needs, whatever they hold: such an effect is refused before its buffers are reserved.
bool SoundLzCanFill(DWORD dataSize, DWORD packedSize);

// One block: codes to coefficient arrays (2048 entries each; the caller clears the rest).
void UnpackSoundBlock(const BYTE* block, std::int64_t* cosinePart, std::int64_t* sinePart);

// In place: y[n] = (sum over k of A[k] cos(2 pi k n / N) + B[k] sin(2 pi k n / N)) / 1024 in the
// real array, N = 1 << log2Size, fixed point with the codec table's twiddles. Values are held in
// 64 bits, so no input drives the sums into overflow.
void InverseTransform(int log2Size, std::int64_t* cosinePart, std::int64_t* sinePart);

// Decodes the blocks of `coded` into dataSize / 2 samples at `pcm` (little-endian int16).
// False when the coded data hold fewer blocks than the sound needs.
bool DecodeSoundBlocks(BYTE* pcm, const BYTE* coded, DWORD codedLength, DWORD dataSize);

// Effects: LZ stage, then the blocks. Voices: the inflated data go straight to the blocks.
bool DecodeSePcm(BYTE* pcm, const BYTE* packed, DWORD dataSize, DWORD packedSize, BYTE codecParam);
bool DecodeVoicePcm(BYTE* pcm, const BYTE* inflated, DWORD dataSize, DWORD inflatedLength,
                    BYTE codecParam);
