// Eight-pixel forms of the busiest blitters for hosts with SSE2, and the switch between them
// and the plain loops. Each computes exactly the plain member's per-channel formula; the tests
// run both and compare them bit for bit.
#pragma once

#include <cstdint>

// True when the fast forms are compiled in and switched on. They are on unless the environment
// variable KESTREL_PLAIN_BLITTERS is set to a non-empty value other than "0" at the first draw.
bool BlitFastPathsEnabled();
// Forces the choice (tests and benchmarks compare both).
void BlitUseFastPaths(bool on);

// Rows of `width` pixels; both return the number of leading pixels they handled (a multiple of
// eight); the caller finishes the rest with the plain loop.
int Blend565RowFast(std::uint16_t* dst, const std::uint16_t* src, int width, std::uint32_t a);
int AlphaPlaneRowFast(std::uint16_t* dst, const std::uint16_t* src, const std::uint8_t* plane,
                      int width);
// The soft rule wipe's row (see Blt565RuleBlendRow), same contract.
int RuleBlendRowFast(std::uint16_t* dst, const std::uint16_t* old, const std::uint8_t* rule,
                     int width, std::uint32_t level);
