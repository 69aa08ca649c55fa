// Binding of the two decoder libraries that the player loads at run time from its own folder:
// Mirrowen.ovl (MP3 frames) and Quendrel.ovl (Ogg Vorbis). Either may be missing: its format is
// then simply not played. WinMain binds both before the window exists and frees both after the
// message loop has ended; in between the tables below are only read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/wintypes.h"

// Byte offsets of the 32-bit words the player reads from an MP3 decoder handle. The library
// keeps its own pointers after these fixed fields.
inline constexpr std::size_t kMp3HandleChannelsOffset = 12;     // 1 or 2 in the low 16 bits
inline constexpr std::size_t kMp3HandleFrameLengthOffset = 48;  // bytes of the last accepted frame
inline constexpr std::size_t kMp3HandleBitRateOffset = 60;      // kbit/s
inline constexpr std::size_t kMp3HandleSampleRateOffset = 64;   // Hz

// Byte offsets inside the Ogg library's PCM format record (laid out as a WAVEFORMATEX).
inline constexpr std::size_t kOggFormatChannelsOffset = 2;        // u16
inline constexpr std::size_t kOggFormatSampleRateOffset = 4;      // u32
inline constexpr std::size_t kOggFormatBitsPerSampleOffset = 14;  // u16

// Largest MP3 frame the stream hands to the library, and the PCM one frame can give.
inline constexpr std::uint32_t kMp3MaxFrameBytes = 2882;
inline constexpr std::uint32_t kMp3MaxFramePcmBytes = 4608;  // 1152 stereo 16-bit samples
// How far one Ogg read may write past the bytes asked for.
inline constexpr std::uint32_t kOggMaxOverrunBytes = 16384;
inline constexpr std::uint32_t kOggVersionTextSize = 128;

// Entry forms, as the player calls them. Handles are the libraries' own opaque pointers.
using Mp3DecodeEntry = int (*)(void* handle, std::int16_t* pcm, const BYTE* frame, int count);
using Mp3CreateEntry = void* (*)(const BYTE* header);
using Mp3PredecodeEntry = int (*)(void* handle, const BYTE* header);
using Mp3DestroyEntry = void (*)(void* handle);
using Mp3GetDecVerEntry = const char* (*)();

using OggCreateEntry = void* (*)();
using OggFreeEntry = void (*)(void* handle);
using OggInputMemoryEntry = int (*)(void* handle, const void* block, DWORD size, DWORD flags);
using OggInputFileEntry = int (*)(void* handle, const char* path, DWORD offset, DWORD length);
using OggPcmSizeEntry = int (*)(void* handle, DWORD* size);
using OggPcmFormatEntry = const void* (*)(void* handle);
using OggReplayEntry = int (*)(void* handle);
using OggProcessFrameEntry = DWORD (*)(void* handle, void* out, DWORD wanted, int loop);
using OggVersionEntry = void (*)(char* text);
using OggEofEntry = int (*)(void* handle);
using OggSuspendEntry = int (*)(void* handle);

struct Mp3LibraryTable {
  Mp3DecodeEntry decode;
  Mp3CreateEntry create;
  Mp3PredecodeEntry predecode;
  Mp3DestroyEntry destroy;
  Mp3GetDecVerEntry getDecVer;
  HMODULE module;  // empty while MP3 is not bound
};

struct OggLibraryTable {
  // Required.
  OggCreateEntry create;
  OggFreeEntry free;
  OggInputMemoryEntry inputMemory;
  OggInputFileEntry inputFileOpen;
  OggInputFileEntry inputFileMap;
  OggPcmSizeEntry pcmSize;
  OggPcmFormatEntry pcmFormat;
  OggReplayEntry replay;
  OggProcessFrameEntry processFrame;
  OggVersionEntry version;
  OggEofEntry eof;
  // Optional.
  OggInputMemoryEntry inputMemory2;
  OggInputFileEntry inputFileOpen2;
  OggInputFileEntry inputFileMap2;
  OggSuspendEntry suspend;
  OggSuspendEntry resume;
  HMODULE module;  // empty while Ogg is not bound
};

extern Mp3LibraryTable g_mp3Library;
extern OggLibraryTable g_oggLibrary;

// Loads Mirrowen.ovl and binds its five entries. 1 when the file did not load; 0 otherwise, also
// when an entry was missing (the library is then freed again and MP3 stays unbound).
int LoadMp3Overlay();
// Loads Quendrel.ovl and binds its entries (eleven required, five optional). 1 when the file did
// not load, else 0. A complete binding keeps the library's version text.
int LoadOggOverlay();
void FreeMp3Overlay();
void FreeOggOverlay();

bool IsMp3Bound();
bool IsOggBound();

// The Ogg library's version text (at most 127 characters; empty until Ogg is bound).
void SetOggVersionText(const char* text);
// Copies the kept text, NUL-terminated, into `out` of `outSize` bytes.
void GetOggVersionText(char* out, std::size_t outSize = kOggVersionTextSize);
