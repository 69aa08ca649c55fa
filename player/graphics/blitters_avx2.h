// Sixteen-pixel forms of the rule wipe's blend for processors with AVX2, compiled for that
// instruction set alone and run only where the processor has it. Each gives exactly the pixels of
// its plain member; the blitter tests compare them bit for bit.
#pragma once

#include <cstdint>

// True when the processor running the program has AVX2.
bool BlitAvx2Supported();
// The soft rule wipe's row (see Blt565RuleBlendRow), sixteen pixels at a time: returns the number
// of leading pixels it handled (a multiple of sixteen; 0 without AVX2).
int RuleBlendRowAvx2(std::uint16_t* dst, const std::uint16_t* old, const std::uint8_t* rule,
                     int width, std::uint32_t level);
