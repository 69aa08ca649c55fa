// The Ogg Vorbis encoder library oggenc.dll, linked into the converter: a static library of ours
// over libvorbisenc exporting the two entries the converter calls.
#pragma once

#include "platform/kernel/wintypes.h"
#include "platform/win32/msacm32.h"

// Encodes 16-bit PCM of `format` (1 or 2 channels, any rate libvorbis accepts) at the variable
// bit-rate quality `quality` (-0.1 to 1.0) into one whole Ogg Vorbis stream. `size` goes in as
// the PCM byte count and comes out as the stream's size. Returns a LocalAlloc block the caller
// frees with LocalFree, or NULL (size 0) when the format is not 16-bit PCM, the quality is out
// of range or the encoder fails. An empty input gives a valid stream without audio packets.
BYTE* GetOggEncodeProcessMemory(float quality, const WAVEFORMATEX* format, const BYTE* pcm,
                                DWORD* size);

// Writes the library's version text into `text` (at least 256 bytes). `flags` must be 0.
void GetOggEncodeVer(char* text, int flags);
