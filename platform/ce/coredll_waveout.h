// COREDLL wave output: 16-bit PCM through a callback function.
// One kernel thread per open device consumes the queued buffers through a sink (SDL audio, a
// paced null sink or a capture sink, see platform/ce/device/audio_sink.h) and delivers the
// completions, strictly in the order the buffers were written, on that same thread. Its waits run
// on the device clock, so under the virtual clock a headless run takes every turn in the same
// order. The
// callback may call waveOutPrepareHeader, waveOutWrite, waveOutUnprepareHeader and
// waveOutGetPosition itself. Unlike the real driver nothing is ever delivered from inside the
// caller's own call: waveOutReset only marks the queued buffers done and queues their WOM_DONE,
// and waveOutClose drops whatever completions were not yet delivered and never waits for a
// callback that is running at that moment.
#pragma once

#include "platform/kernel/wintypes.h"

// A handle of an open device. Handles are never reused within a process, so a stale handle is
// reported as invalid instead of reaching a newer device.
struct HostWaveOut;
using HWAVEOUT = HostWaveOut*;
using MMRESULT = UINT;

constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr WORD WAVE_FORMAT_PCM = 1;

// waveOutOpen flags: only the callback function form exists here.
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
constexpr DWORD WAVE_FORMAT_QUERY = 0x00000001;

// Messages to the callback.
constexpr UINT WOM_OPEN = 0x3BB;
constexpr UINT WOM_CLOSE = 0x3BC;
constexpr UINT WOM_DONE = 0x3BD;

// WAVEHDR flags.
constexpr DWORD WHDR_DONE = 0x00000001;
constexpr DWORD WHDR_PREPARED = 0x00000002;
constexpr DWORD WHDR_BEGINLOOP = 0x00000004;
constexpr DWORD WHDR_ENDLOOP = 0x00000008;
constexpr DWORD WHDR_INQUEUE = 0x00000010;

// Results.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// MMTIME formats.
constexpr UINT TIME_MS = 0x0001;
constexpr UINT TIME_SAMPLES = 0x0002;
constexpr UINT TIME_BYTES = 0x0004;

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};

struct WAVEHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;  // used by the driver while the header is queued
  DWORD_PTR reserved;
};
using LPWAVEHDR = WAVEHDR*;

struct MMTIME {
  UINT wType;
  union {
    DWORD ms;
    DWORD sample;
    DWORD cb;
  } u;
};

// The callback's form: device, message, instance value given to waveOutOpen, and for WOM_DONE
// the header in dwParam1.
using WaveOutCallback = void (*)(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                 DWORD_PTR dwParam2);

// Opens the output device. Accepts WAVE_MAPPER or device 0 and 16-bit stereo PCM (block align 4)
// at 8000 to 48000 Hz; other formats are refused with WAVERR_BADFORMAT (nothing in the player
// asks for them). WAVE_FORMAT_QUERY only checks the format. fdwOpen is CALLBACK_FUNCTION with
// dwCallback a WaveOutCallback, or CALLBACK_NULL. Fails with MMSYSERR_NODRIVER when the sink cannot
// be opened or a failure was requested (KESTREL_AUDIO_FAIL_OPEN, AudioFailOpens in audio_sink.h).
// WOM_OPEN is delivered on the device thread, never from inside this call.
MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);

// Marks the header prepared. A header that is queued gives WAVERR_STILLPLAYING.
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);

// Clears the prepared mark. A header still queued gives WAVERR_STILLPLAYING; an unprepared one
// is accepted (nothing to do).
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);

// Queues a prepared header at the end of the device's queue (WAVERR_UNPREPARED otherwise).
// dwBufferLength is rounded down to whole frames; a header already queued is refused.
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);

// Marks every queued header done and queues its WOM_DONE (delivered later on the device thread,
// in queue order); the byte position starts again at 0. Never waits for the callback.
MMRESULT waveOutReset(HWAVEOUT hwo);

// Closes the device: WAVERR_STILLPLAYING while headers are queued. Completions not yet delivered
// are dropped; a callback running at that moment finishes on its own and the handle is invalid
// from the moment this returns.
MMRESULT waveOutClose(HWAVEOUT hwo);

// Bytes consumed by the sink since open or the last reset (TIME_BYTES); TIME_SAMPLES and TIME_MS
// are converted from it; other types are answered in bytes with wType set to TIME_BYTES.
MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, UINT cbmmt);

// A gain applied to what the device plays: left in the low word, right in the high word, 0xFFFF
// leaving the samples unchanged. It never touches the host's own mixer. The value is process-wide:
// with a null handle it is kept for devices opened later.
MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume);
MMRESULT waveOutGetVolume(HWAVEOUT hwo, DWORD* pdwVolume);
