// The JBP1 decoders' transforms and colour conversion sixteen and eight lanes wide with AVX2,
// compiled for that instruction set alone and run only where the processor has it. Each gives
// exactly the values of its plain form (JbpIdct, JbpMovieIdct, JbpConvertMacroblock); the tests
// compare them bit for bit.
#pragma once

#include <cstdint>

#include "player/graphics/jbp_decoder.h"

// True when the processor running the program has AVX2.
bool JbpAvx2Supported();
void JbpIdctAvx2(std::int16_t* block, const std::int16_t* quant);
void JbpConvertMacroblockAvx2(const std::int16_t blocks[kJbpBlocksPerMacroblock][64],
                              std::uint16_t* out, std::uint32_t stride);
// The movie decoder's transform of shifts and adds (JbpMovieIdct), eight lanes at once.
void JbpMovieIdctAvx2(std::int16_t* block);
