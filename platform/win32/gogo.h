// The interface of the MP3 encoder library gogo.dll, as the converter calls it: entries looked up
// by name after LoadLibrary, configuration items, the input record and the two callbacks. Our
// gogo.dll (gogo/gogo_dll.cpp) is a shared object over libmp3lame; it encodes constant bit rate
// MPEG audio layer III and always writes the output sample rate it was configured with.
#pragma once

#include <cstdint>

#include "platform/kernel/wintypes.h"

using MERET = std::uint32_t;
inline constexpr MERET ME_NOERR = 0;
inline constexpr MERET ME_EMPTYSTREAM = 1;  // MPGE_processFrame: the input is used up
inline constexpr MERET ME_PARAMERROR = 2;   // a configuration item or value is not accepted
inline constexpr MERET ME_INTERNALERROR = 3;
inline constexpr MERET ME_MOREMEMORY = 4;
inline constexpr MERET ME_NOTCONFIGURED = 5;  // called out of order

// Configuration items (MPGE_setConfigure).
enum MpgeConfigItem : UINT {
  kMpgeInput = 1,       // value kMpgeUserFunction, pointer to MpgeInputRecord
  kMpgeOutput = 2,      // value kMpgeUserFunction, pointer = MpgeOutputCallback
  kMpgeMode = 3,        // 1 stereo, 0 mono
  kMpgeBitRate = 4,     // kbit/s
  kMpgeOutputRate = 6,  // Hz of the MP3 stream, whatever the input's rate
  kMpgeCopyright = 8,   // the header's copyright bit (0 or 1)
  kMpgeCrc = 9,         // frame checksums (0 or 1)
  kMpgeOriginal = 10,   // the header's original bit (0 or 1)
};
inline constexpr UINT kMpgeUserFunction = 2;

// Input callback: fill `buffer` with up to `bytes` bytes of PCM; return 0 while data were given
// (the rest of the request zero-filled), 1 when no byte remained.
using MpgeInputCallback = int (*)(void* buffer, DWORD bytes);
// Output callback: takes `count` encoded bytes; returns 0.
using MpgeOutputCallback = int (*)(const void* bytes, DWORD count);

struct MpgeInputRecord {
  MpgeInputCallback callback;
  DWORD totalBytes;
  DWORD bitsPerSample;  // 16
  DWORD sampleRate;
  DWORD channels;  // 1 or 2
};

extern "C" {
using MpgeInitializeWorkFn = MERET (*)();
using MpgeSetConfigureFn = MERET (*)(UINT item, UINT_PTR value, UINT_PTR pointer);
using MpgeGetConfigureFn = MERET (*)(UINT item, void* value);
using MpgeDetectConfigureFn = MERET (*)();
using MpgeProcessFrameFn = MERET (*)();
using MpgeCloseCoderFn = MERET (*)();
using MpgeEndCoderFn = MERET (*)();
using MpgeGetUnitStatesFn = MERET (*)(DWORD* units);
using MpgeGetVersionFn = MERET (*)(DWORD* versionCode, char* text);
}

// The bit rates (kbit/s) an MPEG layer III stream can carry at `sampleRate`: MPEG-1 rates
// (32000, 44100, 48000 Hz) 32..320, MPEG-2 rates (16000, 22050, 24000 Hz) 8..160. Returns the
// valid rate nearest to `kbps` (the lower one on a tie), or 0 for a sample rate MP3 has not.
int NearestMp3BitRate(DWORD sampleRate, int kbps);
