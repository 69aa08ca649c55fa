// The audio compression manager, as the converter calls it: PCM streams between sample formats,
// channel counts and rates. Our stand-in over libsoxr converts PCM only (format tag 1, 8 or 16
// bits, 1 or 2 channels, rates of 1000 to 192000 Hz); other tags cannot be opened
// (ACMERR_NOTPOSSIBLE) and acmFormatSuggest answers only for PCM sources. Rates are converted by
// soxr's high-quality resampler, channels by averaging (stereo to mono) or copying (mono to
// stereo), sample sizes by shifting.
#pragma once

#include "platform/kernel/wintypes.h"

#define WAVE_FORMAT_PCM 1
using MMRESULT = UINT;
#define MMSYSERR_NOERROR 0u
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_NOMEM 7u
#define MMSYSERR_INVALFLAG 10u
#define MMSYSERR_INVALPARAM 11u
#define ACMERR_NOTPOSSIBLE 512u
#define ACMERR_UNPREPARED 514u

// acmStreamSize: the source length is given, the suggested target length comes back.
#define ACM_STREAMSIZEF_SOURCE 0x00000000u
#define ACM_STREAMSIZEF_DESTINATION 0x00000001u
// acmFormatSuggest: which fields of the target record are fixed by the caller.
#define ACM_FORMATSUGGESTF_WFORMATTAG 0x00010000u
#define ACM_FORMATSUGGESTF_NCHANNELS 0x00020000u
#define ACM_FORMATSUGGESTF_NSAMPLESPERSEC 0x00040000u
#define ACM_FORMATSUGGESTF_WBITSPERSAMPLE 0x00080000u
#define ACMSTREAMHEADER_STATUSF_PREPARED 0x00020000u

#pragma pack(push, 1)
// Laid out as in a WAVE file's "fmt " chunk (the converter copies chunks into it).
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is the 18-byte chunk layout");
using LPWAVEFORMATEX = WAVEFORMATEX*;

struct HostAcmStream;
using HACMSTREAM = HostAcmStream*;
using HACMDRIVER = void*;

struct ACMSTREAMHEADER {
  DWORD cbStruct;
  DWORD fdwStatus;
  DWORD_PTR dwUser;
  BYTE* pbSrc;
  DWORD cbSrcLength;
  DWORD cbSrcLengthUsed;
  DWORD_PTR dwSrcUser;
  BYTE* pbDst;
  DWORD cbDstLength;
  DWORD cbDstLengthUsed;
  DWORD_PTR dwDstUser;
};

// Opens a conversion from `source` to `target`. Driver, filter and callback must be NULL/0 (no
// asynchronous conversion here). ACMERR_NOTPOSSIBLE when either side is not 8- or 16-bit PCM with
// 1 or 2 channels, or a rate lies outside 1000..192000 Hz.
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* target, void* filter, DWORD_PTR callback,
                       DWORD_PTR instance, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);
// Drops the resampler's history (a new sound begins).
MMRESULT acmStreamReset(HACMSTREAM stream, DWORD flags);
// For a source length, the target length the whole source converts to (rounded up, plus the
// resampler's tail); for a target length, the source length that fills it.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// Converts the whole source of a prepared header in one call (the stream is flushed: the
// resampler's tail is written too). Writes at most cbDstLength bytes; cbSrcLengthUsed and
// cbDstLengthUsed tell what was taken and given.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// Completes `target` for a conversion from `source`: fields named by the flags are kept, the
// others are taken from the source (PCM sources only); the record's sizes are recomputed.
MMRESULT acmFormatSuggest(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* target,
                          DWORD targetSize, DWORD flags);
