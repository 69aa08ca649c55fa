/*
 * Brings a channel's decoded samples to the output's stereo layout and rate, then adds them at the
 * channel's level into the period buffer, which the mixer zeroes first; neither function keeps
 * state between calls.
 */
#include "player/sound/pcm_mix.h"

#include <cstring>

namespace {
constexpr std::uint32_t kLowRate = 22050;
constexpr std::uint32_t kHighRate = 44100;
constexpr std::uint32_t kFrameBytes = 4;
}  // namespace

// The plain forms of the mixer: this file is built with auto-vectorization off in every build
// type (kestrel_scalar_sources in player/CMakeLists.txt); MixSamplesFast is the SSE2 form.
void MixSamples(std::int16_t* target, const std::int16_t* source, std::uint32_t count,
                std::uint32_t percent) {
  if (percent >= 100) {
    for (std::uint32_t i = 0; i < count; ++i) {
      // The sum is formed in 32 bits and then clamped, so 30000 + 10000 gives 32767 instead of
      // wrapping to a negative sample.
      target[i] = SaturateSample(static_cast<std::int32_t>(target[i]) + source[i]);
    }
    return;
  }
  if (percent == 0) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    target[i] =
        SaturateSample(static_cast<std::int32_t>(target[i]) + ScaleByPercent(source[i], percent));
  }
}

void ConvertPcm(std::int16_t* out, const std::int16_t* source, std::uint32_t outBytes,
                std::uint32_t sourceChannels, std::uint32_t sourceRate, std::uint32_t outputRate) {
  bool mono = sourceChannels == 1;
  if (outputRate == kLowRate) {
    if (!mono && sourceRate == kLowRate) {
      std::memcpy(out, source, outBytes);
      return;
    }
    // Counted in source frames: 16 output bytes are 4 frames, taken at step 2 from source frames
    // 0, 2, 4 and 6.
    std::uint32_t step = sourceRate == kHighRate ? 2 : 1;
    std::uint32_t frames = outBytes / kFrameBytes;
    for (std::uint32_t i = 0, at = 0; i < frames; ++i, at += step) {
      out[2 * i] = mono ? source[at] : source[2 * at];
      out[2 * i + 1] = mono ? source[at] : source[2 * at + 1];
    }
    return;
  }
  if (!mono && sourceRate == kHighRate) {
    std::memcpy(out, source, outBytes);
    return;
  }
  if (sourceRate == kLowRate) {
    // One source frame fills 8 output bytes and a remainder stays unwritten: 20 bytes take 2
    // source frames, and the last 4 bytes keep the zeros DecodeChannel put there.
    std::uint32_t frames = outBytes / (2 * kFrameBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
      std::int16_t left = mono ? source[i] : source[2 * i];
      std::int16_t right = mono ? source[i] : source[2 * i + 1];
      out[4 * i] = left;
      out[4 * i + 1] = right;
      out[4 * i + 2] = left;
      out[4 * i + 3] = right;
    }
    return;
  }
  std::uint32_t frames = outBytes / kFrameBytes;
  for (std::uint32_t i = 0; i < frames; ++i) {
    out[2 * i] = mono ? source[i] : source[2 * i];
    out[2 * i + 1] = mono ? source[i] : source[2 * i + 1];
  }
}
