// The mixer's sample arithmetic: percentage scaling with truncation toward zero, done as a
// reciprocal multiplication, and saturating addition.
#pragma once

#include <algorithm>
#include <cstdint>

// s x percent / 100 with the quotient truncated toward zero, for a 16-bit sample and a percent
// of 0 to 100. 2^32 / 100 rounded up is exact for every product below 2^30 in magnitude, and
// |s x percent| stays below 2^22.
inline std::int32_t ScaleByPercent(std::int32_t sample, std::uint32_t percent) {
  constexpr std::uint64_t kReciprocal = 42949673;  // ceil(2^32 / 100)
  std::int32_t product = sample * static_cast<std::int32_t>(percent);
  std::uint32_t magnitude = static_cast<std::uint32_t>(product < 0 ? -product : product);
  auto quotient = static_cast<std::int32_t>((magnitude * kReciprocal) >> 32);
  return product < 0 ? -quotient : quotient;
}

inline std::int16_t SaturateSample(std::int32_t value) {
  return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

// Adds `count` samples of `source` scaled to `percent` (0-100) into `target`, saturating. The
// plain form: defined in pcm_mix.cpp, which is compiled without auto-vectorization, so that it
// stays the scalar loop the handheld runs wherever it is called from.
void MixSamples(std::int16_t* target, const std::int16_t* source, std::uint32_t count,
                std::uint32_t percent);

// MixSamples eight samples at a time where the host has SSE2 (the same truncated products and
// saturating sums; the rest of a row goes through MixSamples).
void MixSamplesFast(std::int16_t* target, const std::int16_t* source, std::uint32_t count,
                    std::uint32_t percent);
// True when the mixer takes MixSamplesFast: the eight-sample form is compiled in and the
// environment variable KESTREL_PLAIN_MIXER was not set to a non-empty value other than "0" at
// the first mix.
bool MixFastPathEnabled();
// Forces the choice (tests and benchmarks compare both).
void MixUseFastPath(bool on);

// Turns `outBytes` bytes of output (16-bit stereo at `outputRate`) out of the decoded source
// samples: at 22050 Hz output a 44100 Hz source drops every other frame; at other output rates a
// 22050 Hz source gives each frame twice; other rates go frame for frame; a mono sample goes to
// both sides. `source` must hold what that takes.
void ConvertPcm(std::int16_t* out, const std::int16_t* source, std::uint32_t outBytes,
                std::uint32_t sourceChannels, std::uint32_t sourceRate, std::uint32_t outputRate);
