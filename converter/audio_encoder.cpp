/*
 * Turns game sound blocks and RIFF WAVE files into MP3 or Ogg Vorbis in two stages: conversion to
 * the target PCM layout, then encoding. Game blocks enter through PrepareGameBlock and WAVE files
 * through FindWaveChunks; both paths meet in EncodeMp3 or EncodeOgg, which skip the conversion
 * when the layouts already match. The size pointer carries state between the stages: an entry
 * function replaces the file or block size with the PCM size before the shared encoder reads it.
 * Intermediate PCM blocks are freed here, while the encoded block goes to the caller.
 */
#include "converter/audio_encoder.h"

#include <algorithm>
#include <cstring>

#include "converter/bmp_image.h"
#include "converter/conv_file_make.h"
#include "converter/game_pcm.h"
#include "converter/gogo_encoder.h"
#include "platform/kernel/kernel.h"
#include "platform/win32/gogo.h"
#include "platform/win32/oggenc.h"

namespace {

// Must hold kBitRateIndexCount rates: a shorter list would still compile and leave zeros at its
// end.
constexpr int kStereoKbps[kBitRateIndexCount] = {16,  32,  48,  64,  80,  96, 112,
                                                 128, 160, 192, 224, 256, 320};
constexpr float kOggQualities[] = {-0.1f, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f,
                                   0.5f,  0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
constexpr DWORD kRate22 = 22050;
constexpr DWORD kRate44 = 44100;
// Every format the converter builds carries this extra size, as the game's tools did.
constexpr WORD kBuiltFormatExtraSize = 16;
// A chunk this short ends before wBitsPerSample, which FindWaveChunks then leaves at 0.
constexpr DWORD kMinFormatChunk = 14;

// Derives the dependent fields from channels and rate: stereo at 44100 Hz gives a block align of 4
// and 176400 bytes a second.
void MakePcmFormat(WAVEFORMATEX* f, DWORD channels, DWORD rate) {
  std::memset(f, 0, sizeof(WAVEFORMATEX));
  f->wFormatTag = WAVE_FORMAT_PCM;
  f->nChannels = static_cast<WORD>(channels);
  f->nSamplesPerSec = rate;
  f->wBitsPerSample = 16;
  f->nBlockAlign = static_cast<WORD>(2 * channels);
  f->nAvgBytesPerSec = f->nBlockAlign * rate;
  f->cbSize = kBuiltFormatExtraSize;
}

// Compares only what decides how samples are read. cbSize is ignored, so a source with another
// extra size does not cause a needless conversion.
bool SameLayout(const WAVEFORMATEX* a, const WAVEFORMATEX* b) {
  return a->nSamplesPerSec == b->nSamplesPerSec && a->nChannels == b->nChannels &&
         a->wBitsPerSample == b->wBitsPerSample && a->wFormatTag == b->wFormatTag;
}

// The source format and PCM of a game sound block, checked against the block's size.
bool GameBlockSource(const BYTE* block, DWORD blockSize, WAVEFORMATEX* source, const BYTE** pcm,
                     DWORD* pcmSize) {
  GamePcmHeader header;
  // The size is checked first, as the header is read from the block itself.
  if (block == nullptr || blockSize < kGamePcmHeaderSize) return false;
  // The passes hand over blocks with the codec flag already 0 (raw PCM follows the header).
  if (!ReadGamePcmHeader(block, blockSize, &header) || header.codecFlag != kGamePcmRaw) {
    return false;
  }
  // The format comes before the size because the mask below needs nBlockAlign. It cuts the PCM to
  // whole sample frames: in stereo the align is 4, so 1003 bytes become 1000. The mask relies on
  // the align being a power of two, as 2 and 4 are.
  MakePcmFormat(source, header.channels, header.sampleRate);
  *pcm = block + kGamePcmHeaderSize;
  *pcmSize = header.dataSize & ~static_cast<DWORD>(source->nBlockAlign - 1);
  return true;
}

// Where both encoders start on a game sound block: its format and PCM, and the target format of
// the chosen rate and channels. *size goes in as the block's size and comes out as the PCM's, or
// 0 when the block is not usable.
bool PrepareGameBlock(const BYTE* block, int rateIndex, int stereo, WAVEFORMATEX* source,
                      WAVEFORMATEX* target, const BYTE** pcm, DWORD* size) {
  DWORD pcmSize = 0;
  if (!GameBlockSource(block, *size, source, pcm, &pcmSize)) {
    *size = 0;
    return false;
  }
  MakeTargetFormat(target, rateIndex, stereo != 0);
  *size = pcmSize;
  return true;
}

// Converts the whole input in one call: opens a stream, asks it for the output size, allocates
// that, converts and closes. Each failure returns 0 with *out still NULL and the stream closed if
// it was opened. `exact` chooses between the suggested size and a roomier buffer.
DWORD Convert(const WAVEFORMATEX* source, const WAVEFORMATEX* target, const BYTE* data, DWORD size,
              BYTE** out, DWORD extra, bool exact) {
  *out = nullptr;
  HACMSTREAM stream = nullptr;
  if (acmStreamOpen(&stream, nullptr, source, target, nullptr, 0, 0, 0) != MMSYSERR_NOERROR) {
    return 0;
  }
  if (!exact) acmStreamReset(stream, 0);
  DWORD suggested = 0;
  if (acmStreamSize(stream, size, &suggested, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR ||
      suggested == 0) {
    acmStreamClose(stream, 0);
    return 0;
  }
  // Computed in 64 bits, as doubling a suggested size of 0x80000000 would wrap to 0 in a DWORD.
  // The limit checked next also keeps the doubling for cbDstLength from wrapping.
  const std::uint64_t capacity64 = exact ? suggested : extra + 2ULL * suggested;
  if (capacity64 > 0xFFFFFFFFu) {
    acmStreamClose(stream, 0);
    return 0;
  }
  const DWORD capacity = static_cast<DWORD>(capacity64);
  BYTE* target_block = static_cast<BYTE*>(LocalAlloc(LPTR, capacity));
  if (target_block == nullptr) {
    acmStreamClose(stream, 0);
    return 0;
  }
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = const_cast<BYTE*>(data);
  header.cbSrcLength = size;
  header.pbDst = target_block;
  // The stream is offered only the doubled part, so the extra bytes stay zero at the end: a
  // suggested size of 1000 with 16 extra allocates 2016 bytes and offers 2000.
  header.cbDstLength = exact ? capacity : 2 * suggested;
  DWORD produced = 0;
  if (acmStreamPrepareHeader(stream, &header, 0) == MMSYSERR_NOERROR) {
    // A failed conversion still goes on to the unprepare call, which must come before the stream
    // is closed and the buffer freed.
    if (acmStreamConvert(stream, &header, 0) == MMSYSERR_NOERROR) produced = header.cbDstLengthUsed;
    acmStreamUnprepareHeader(stream, &header, 0);
  }
  acmStreamClose(stream, 0);
  // No output counts as a failure, so the caller never has to free an empty block.
  if (produced == 0) {
    LocalFree(target_block);
    return 0;
  }
  *out = target_block;
  return produced;
}

}  // namespace

int Mp3KbpsOfIndex(int bitIndex, bool stereo) {
  // Index 7 gives 128 in stereo and 64 in mono.
  const int kbps = kStereoKbps[std::clamp(bitIndex, 0, kBitRateIndexCount - 1)];
  return stereo ? kbps : kbps / 2;
}

float OggQualityOfIndex(int bitIndex) {
  // Indexes 0 to 2 all land on position 0 (-0.1), index 5 on position 3 (0.2) and index 12 on
  // position 10 (0.9).
  return kOggQualities[std::clamp(bitIndex - 2, 0, kBitRateIndexCount - 3)];
}

void MakeTargetFormat(WAVEFORMATEX* format, int rateIndex, bool stereo) {
  MakePcmFormat(format, stereo ? 2 : 1, rateIndex == 1 ? kRate44 : kRate22);
}

DWORD AcmConvert(const WAVEFORMATEX* source, const WAVEFORMATEX* target, const BYTE* data,
                 DWORD size, BYTE** out, DWORD extra) {
  return Convert(source, target, data, size, out, extra, false);
}

DWORD AcmConvertExact(const WAVEFORMATEX* source, const WAVEFORMATEX* target, const BYTE* data,
                      DWORD size, BYTE** out) {
  return Convert(source, target, data, size, out, 0, true);
}

const BYTE* FindWaveChunks(const BYTE* wave, DWORD fileSize, WAVEFORMATEX* format,
                           DWORD* dataSize) {
  // The length test comes first so that both tag comparisons stay inside the buffer.
  if (wave == nullptr || fileSize < 12 || std::memcmp(wave, "RIFF", 4) != 0 ||
      std::memcmp(wave + 8, "WAVE", 4) != 0) {
    return nullptr;
  }
  // The RIFF size field does not count its own 8-byte chunk header, hence the added 8. The real
  // file size wins when the field claims more.
  const std::uint64_t end = std::min<std::uint64_t>(8ULL + le::Read32(wave + 4), fileSize);
  std::uint64_t at = 12;
  bool haveFormat = false;
  const BYTE* data = nullptr;
  DWORD size = 0;
  // `at` is 64 bits wide, so a chunk size near 4 GB moves it past `end` instead of wrapping back
  // into the file.
  while (at + 8 <= end) {
    const BYTE* chunk = wave + at;
    const std::uint64_t chunkSize = le::Read32(chunk + 4);
    const std::uint64_t body = at + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
      // Unlike a data chunk, which may be cut short, a format chunk reaching past the file makes
      // the whole file unusable.
      if (chunkSize < kMinFormatChunk || body + chunkSize > fileSize) return nullptr;
      std::memset(format, 0, sizeof(WAVEFORMATEX));
      std::memcpy(format, wave + body, std::min<std::uint64_t>(chunkSize, sizeof(WAVEFORMATEX)));
      // A chunk that ends inside cbSize would leave half a value there.
      if (chunkSize < sizeof(WAVEFORMATEX)) format->cbSize = 0;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && (data == nullptr || size == 0)) {
      data = wave + body;
      // The subtraction cannot go below zero: the loop condition has already put `body` within the
      // file.
      size = static_cast<DWORD>(std::min<std::uint64_t>(chunkSize, fileSize - body));
    }
    // Both are tested because the data chunk may come before the format chunk.
    if (haveFormat && data != nullptr && size != 0) break;
    // Chunks start at even offsets: a body of 5 bytes is followed by one pad byte, so `at` moves
    // by 14.
    at = body + chunkSize + (chunkSize & 1);
  }
  if (!haveFormat || data == nullptr) return nullptr;
  *dataSize = size;
  return data;
}

BYTE* AcmSuggestPcm(const BYTE* wave, WAVEFORMATEX* format, DWORD* size) {
  if (size == nullptr) return nullptr;
  WAVEFORMATEX source;
  DWORD dataSize = 0;
  const BYTE* data = FindWaveChunks(wave, *size, &source, &dataSize);
  *size = 0;
  // *size is already 0 here, so the early returns from this point on report no data.
  if (data == nullptr || source.wFormatTag == WAVE_FORMAT_PCM) return nullptr;
  WAVEFORMATEX suggested{};
  suggested.wFormatTag = WAVE_FORMAT_PCM;
  suggested.wBitsPerSample = 16;
  // The two flags fix the PCM tag and the 16 bits; rate and channel count are left for the manager
  // to choose.
  if (acmFormatSuggest(nullptr, &source, &suggested, sizeof suggested,
                       ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_WBITSPERSAMPLE) !=
      MMSYSERR_NOERROR) {
    return nullptr;
  }
  BYTE* pcm = nullptr;
  const DWORD produced = AcmConvertExact(&source, &suggested, data, dataSize, &pcm);
  if (produced == 0) return nullptr;
  *format = suggested;
  *size = produced;
  return pcm;
}

BYTE* EncodeMp3(const WAVEFORMATEX* target, int kbps, const BYTE* pcm, const WAVEFORMATEX* source,
                DWORD* size) {
  // A bit rate the target rate cannot carry would give no stream at all; take the nearest one.
  const int carried = NearestMp3BitRate(target->nSamplesPerSec, kbps);
  if (carried == 0) {
    *size = 0;
    return nullptr;
  }
  CGogoEncoder encoder(carried);
  BYTE* converted = nullptr;
  const BYTE* input = pcm;
  DWORD inputSize = *size;
  if (!SameLayout(source, target)) {
    inputSize = AcmConvert(source, target, pcm, *size, &converted, 0);
    if (inputSize == 0) {
      *size = 0;
      return nullptr;
    }
    input = converted;
  }
  DWORD outSize = inputSize;
  BYTE* mp3 = encoder.Encode(input, target, &outSize);
  // Freed only after encoding, since `input` may point into it. Without a conversion it is NULL,
  // which LocalFree accepts.
  LocalFree(converted);
  *size = mp3 != nullptr ? outSize : 0;
  return mp3;
}

// Works like EncodeMp3, but converts into a buffer of exactly the suggested size and passes the
// quality on unchanged.
BYTE* EncodeOgg(const WAVEFORMATEX* target, float quality, const BYTE* pcm,
                const WAVEFORMATEX* source, DWORD* size) {
  BYTE* converted = nullptr;
  const BYTE* input = pcm;
  DWORD inputSize = *size;
  if (!SameLayout(source, target)) {
    inputSize = AcmConvertExact(source, target, pcm, *size, &converted);
    if (inputSize == 0) {
      *size = 0;
      return nullptr;
    }
    input = converted;
  }
  DWORD outSize = inputSize;
  BYTE* ogg = GetOggEncodeProcessMemory(quality, target, input, &outSize);
  LocalFree(converted);
  *size = ogg != nullptr ? outSize : 0;
  return ogg;
}

BYTE* CConvFileMake::EncodeMp3FromPcm(const BYTE* block, int bitIndex, int rateIndex, int stereo,
                                      DWORD* size) {
  WAVEFORMATEX source;
  WAVEFORMATEX target;
  const BYTE* pcm = nullptr;
  if (!PrepareGameBlock(block, rateIndex, stereo, &source, &target, &pcm, size)) return nullptr;
  // *size now holds the PCM byte count, which EncodeMp3 takes as its input length.
  return EncodeMp3(&target, Mp3KbpsOfIndex(bitIndex, stereo != 0), pcm, &source, size);
}

BYTE* EncodeOggPcm(const BYTE* block, int bitIndex, int rateIndex, int stereo, DWORD* size) {
  WAVEFORMATEX source;
  WAVEFORMATEX target;
  const BYTE* pcm = nullptr;
  if (!PrepareGameBlock(block, rateIndex, stereo, &source, &target, &pcm, size)) return nullptr;
  return EncodeOgg(&target, OggQualityOfIndex(bitIndex), pcm, &source, size);
}

BYTE* CConvFileMake::EncodeMp3FromWave(const BYTE* wave, int bitIndex, int rateIndex, int stereo,
                                       DWORD* size) {
  alignas(8) BYTE formatBlock[kWaveFormatBlockSize] = {};
  auto* source = reinterpret_cast<WAVEFORMATEX*>(formatBlock);
  DWORD dataSize = 0;
  const BYTE* data = FindWaveChunks(wave, *size, source, &dataSize);
  if (data == nullptr) {
    *size = 0;
    return nullptr;
  }
  WAVEFORMATEX target;
  MakeTargetFormat(&target, rateIndex, stereo != 0);
  *size = dataSize;
  return EncodeMp3(&target, Mp3KbpsOfIndex(bitIndex, stereo != 0), data, source, size);
}

// A compressed WAVE is converted in up to two steps: first to the PCM the manager suggests, then
// inside EncodeOgg to the target rate and channels.
BYTE* EncodeOggWave(const BYTE* wave, int bitIndex, int rateIndex, int stereo, DWORD* size) {
  WAVEFORMATEX source;
  DWORD dataSize = 0;
  const BYTE* data = FindWaveChunks(wave, *size, &source, &dataSize);
  if (data == nullptr) {
    *size = 0;
    return nullptr;
  }
  BYTE* suggested = nullptr;
  if (source.wFormatTag != WAVE_FORMAT_PCM) {
    DWORD suggestedSize = *size;
    // Takes the whole file and its size, not the data chunk, because it walks the chunks again
    // itself.
    suggested = AcmSuggestPcm(wave, &source, &suggestedSize);
    if (suggested == nullptr) {
      *size = 0;
      return nullptr;
    }
    data = suggested;
    dataSize = suggestedSize;
  }
  source.cbSize = kBuiltFormatExtraSize;
  WAVEFORMATEX target;
  MakeTargetFormat(&target, rateIndex, stereo != 0);
  *size = dataSize;
  BYTE* ogg = EncodeOgg(&target, OggQualityOfIndex(bitIndex), data, &source, size);
  // `data` may point into this block, so it has to outlive the EncodeOgg call.
  LocalFree(suggested);
  return ogg;
}

void GetOggEncoderVersion(char* text) { GetOggEncodeVer(text, 0); }
