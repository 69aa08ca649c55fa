/*
 * Converts whole PCM buffers between sample sizes, channel counts and rates. A stream is just a
 * checked pair of formats made by acmStreamOpen and freed by acmStreamClose; no sound is kept in
 * it between conversions. acmStreamConvert wants a header that acmStreamPrepareHeader has marked,
 * and takes its bytes through floats, channel mixing, soxr when the rates differ, and rounding
 * back to integers. acmStreamSize works out buffer lengths from the same two formats, while
 * acmFormatSuggest needs no stream.
 */
#include "platform/win32/msacm32.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

struct HostAcmStream {
  WAVEFORMATEX source;
  WAVEFORMATEX target;
};

namespace {

// Rates come from the files being converted. Outside this range no real sound lies, and a rate
// ratio of thousands would have a few bytes of input ask for gigabytes of output.
constexpr DWORD kMinPcmRate = 1000;
constexpr DWORD kMaxPcmRate = 192000;

// Both formats of an open stream have passed this test, so later code may divide by their rates
// and frame sizes. nBlockAlign and nAvgBytesPerSec are not looked at, because frame sizes are
// worked out afresh by FrameBytes.
bool IsConvertiblePcm(const WAVEFORMATEX* f) {
  return f != nullptr && f->wFormatTag == WAVE_FORMAT_PCM &&
         (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
         (f->nChannels == 1 || f->nChannels == 2) && f->nSamplesPerSec >= kMinPcmRate &&
         f->nSamplesPerSec <= kMaxPcmRate;
}

DWORD FrameBytes(const WAVEFORMATEX& f) { return f.nChannels * (f.wBitsPerSample / 8u); }

// Samples as floats in -1..1, interleaved by the source's channels.
std::vector<float> ToFloat(const WAVEFORMATEX& f, const BYTE* data, DWORD frames) {
  std::vector<float> out(static_cast<std::size_t>(frames) * f.nChannels);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (f.wBitsPerSample == 16) {
      // Built from single bytes, low byte first, so the data needs no alignment; bytes 00 80 give
      // -32768, which becomes -1.0.
      const auto s = static_cast<std::int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
      out[i] = static_cast<float>(s) / 32768.0f;
    } else {
      // 8-bit PCM is unsigned with silence at 128: 0 becomes -1.0 and 255 about 0.992.
      out[i] = (static_cast<float>(data[i]) - 128.0f) / 128.0f;
    }
  }
  return out;
}

// Handles only 1 and 2 channels, as IsConvertiblePcm guarantees: once the counts differ, a source
// that is not stereo must be mono.
std::vector<float> MixChannels(const std::vector<float>& in, int from, int to) {
  if (from == to) return in;
  const std::size_t frames = in.size() / from;
  std::vector<float> out(frames * to);
  for (std::size_t i = 0; i < frames; ++i) {
    if (from == 2) {
      out[i] = 0.5f * (in[2 * i] + in[2 * i + 1]);
    } else {
      out[2 * i] = out[2 * i + 1] = in[i];
    }
  }
  return out;
}

// Rounds up by adding the divisor less one: 3 frames from 44100 to 22050 Hz are 1.5 and count as
// 2. The product is taken in 64 bits, since frames times rate soon passes 32.
std::uint64_t ConvertedFrames(const HostAcmStream& s, std::uint64_t sourceFrames) {
  return (sourceFrames * s.target.nSamplesPerSec + s.source.nSamplesPerSec - 1) /
         s.source.nSamplesPerSec;
}

}  // namespace

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* target, void* filter, DWORD_PTR callback,
                       DWORD_PTR instance, DWORD flags) {
  if (stream == nullptr) return MMSYSERR_INVALPARAM;
  *stream = nullptr;
  // The handle is already NULL at this point, so a refused open never leaves the caller an old
  // pointer.
  if (driver != nullptr || filter != nullptr || callback != 0 || flags != 0) {
    return MMSYSERR_INVALFLAG;
  }
  if (!IsConvertiblePcm(source) || !IsConvertiblePcm(target)) return ACMERR_NOTPOSSIBLE;
  auto* s = new HostAcmStream;
  // The stream keeps its own copies, so the caller's records may go away after opening. All 18
  // bytes are read, cbSize included.
  std::memcpy(&s->source, source, sizeof(WAVEFORMATEX));
  std::memcpy(&s->target, target, sizeof(WAVEFORMATEX));
  *stream = s;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  delete stream;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamReset(HACMSTREAM stream, DWORD flags) {
  // Nothing has to be cleared, because each conversion starts a fresh resampler.
  return stream == nullptr ? MMSYSERR_INVALHANDLE : MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (output == nullptr) return MMSYSERR_INVALPARAM;
  const HostAcmStream& s = *stream;
  std::uint64_t bytes;
  if ((flags & ACM_STREAMSIZEF_DESTINATION) != 0) {
    const std::uint64_t frames = input / FrameBytes(s.target);
    // Rounds down, so that converting the suggested source cannot overfill the target by
    // ConvertedFrames' count. For 4000 target bytes of 16-bit mono at 44100 Hz and a source of the
    // same kind at 22050 Hz, 2000 frames become 1000, or 2000 bytes.
    bytes = frames * s.source.nSamplesPerSec / s.target.nSamplesPerSec * FrameBytes(s.source);
  } else {
    bytes = ConvertedFrames(s, input / FrameBytes(s.source)) * FrameBytes(s.target);
  }
  // From 8-bit mono at 1000 Hz to 16-bit stereo at 192000 Hz one byte becomes 768, so some 5.6
  // million bytes of input already pass the 32-bit limit.
  if (bytes > 0xFFFFFFFFu) return ACMERR_NOTPOSSIBLE;
  *output = static_cast<DWORD>(bytes);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || header->pbSrc == nullptr || header->pbDst == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  // The buffer pointers are checked here and not again in acmStreamConvert, which relies on this
  // flag alone.
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr) return MMSYSERR_INVALPARAM;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr) return MMSYSERR_INVALPARAM;
  if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
  const HostAcmStream& s = *stream;
  // Bytes of an incomplete last frame are left over and not counted in cbSrcLengthUsed.
  const DWORD sourceFrames = header->cbSrcLength / FrameBytes(s.source);
  std::vector<float> samples = ToFloat(s.source, header->pbSrc, sourceFrames);
  samples = MixChannels(samples, s.source.nChannels, s.target.nChannels);
  const int channels = s.target.nChannels;

  std::vector<float> converted;
  if (s.source.nSamplesPerSec == s.target.nSamplesPerSec) {
    converted = std::move(samples);
  } else {
    // The 64 frames on top are spare room for the resampler's output; the buffer is cut to the
    // frames really written afterwards.
    converted.resize(static_cast<std::size_t>(ConvertedFrames(s, sourceFrames) + 64) * channels);
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t done = 0;
    const soxr_error_t error = soxr_oneshot(
        s.source.nSamplesPerSec, s.target.nSamplesPerSec, channels, samples.data(), sourceFrames,
        nullptr, converted.data(), converted.size() / channels, &done, &io, &quality, nullptr);
    if (error != nullptr) return ACMERR_NOTPOSSIBLE;
    converted.resize(done * channels);
  }

  const DWORD targetSampleBytes = s.target.wBitsPerSample / 8u;
  // Counted in samples but limited to whole frames: 10 target bytes of 16-bit stereo hold 2
  // frames, so 4 samples. Whatever does not fit is dropped.
  const std::size_t fit =
      std::min<std::size_t>(converted.size(), header->cbDstLength / FrameBytes(s.target) *
                                                  static_cast<std::size_t>(channels));
  BYTE* out = header->pbDst;
  for (std::size_t i = 0; i < fit; ++i) {
    const float v = std::clamp(converted[i], -1.0f, 1.0f);
    if (targetSampleBytes == 2) {
      // Full scale needs the inner clamp: 1.0 gives 32768, one more than 16 bits hold, and becomes
      // 32767.
      const auto s16 =
          static_cast<std::int16_t>(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L));
      out[2 * i] = static_cast<BYTE>(s16);
      out[2 * i + 1] = static_cast<BYTE>(static_cast<std::uint16_t>(s16) >> 8);
    } else {
      out[i] = static_cast<BYTE>(std::clamp(std::lround(v * 128.0f) + 128, 0L, 255L));
    }
  }
  header->cbSrcLengthUsed = sourceFrames * FrameBytes(s.source);
  header->cbDstLengthUsed = static_cast<DWORD>(fit * targetSampleBytes);
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatSuggest(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* target,
                          DWORD targetSize, DWORD flags) {
  // A target of 16 bytes, the record without cbSize, is accepted too; the copy at the end then
  // stops short of that field.
  if (source == nullptr || target == nullptr || targetSize < sizeof(WAVEFORMATEX) - 2) {
    return MMSYSERR_INVALPARAM;
  }
  // Only PCM sources are understood; a compressed source has no decoder here.
  if (source->wFormatTag != WAVE_FORMAT_PCM) return ACMERR_NOTPOSSIBLE;
  WAVEFORMATEX result = *source;
  if (flags & ACM_FORMATSUGGESTF_WFORMATTAG) result.wFormatTag = target->wFormatTag;
  if (flags & ACM_FORMATSUGGESTF_NCHANNELS) result.nChannels = target->nChannels;
  if (flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) result.nSamplesPerSec = target->nSamplesPerSec;
  if (flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) result.wBitsPerSample = target->wBitsPerSample;
  if (result.wFormatTag != WAVE_FORMAT_PCM || !IsConvertiblePcm(&result)) return ACMERR_NOTPOSSIBLE;
  result.nBlockAlign = static_cast<WORD>(result.nChannels * result.wBitsPerSample / 8);
  result.nAvgBytesPerSec = result.nBlockAlign * result.nSamplesPerSec;
  result.cbSize = 0;
  std::memcpy(target, &result, targetSize >= sizeof(WAVEFORMATEX) ? sizeof(WAVEFORMATEX) : 16);
  return MMSYSERR_NOERROR;
}
