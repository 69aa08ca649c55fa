// The movie-frame decoder: JBP1 frames decoded for speed at a movie's frame rate. The coding is
// the picture decoder's; the differences are a transform of shifts and adds (close to the
// picture decoder's values, not equal to them), dequantisation while the coefficients are placed,
// a fixed DC area instead of an allocation, and pixel pairs written as 32-bit words, so that a
// frame can be decoded straight into screen memory.
//
// CJbpDecoder::InitMovieTables and CJbpDecoder::DecodeMovieFrame (jbp_decoder.h) are its entries.
// The tree arrays and the DC area are shared by the whole program: only the window thread
// decodes movie frames, one at a time.
#pragma once

#include <cstdint>

#include "player/graphics/jbp_decoder.h"

// A frame of more macroblocks (480x640 or 640x480 pixels at most) is not decoded.
inline constexpr std::uint32_t kJbpMovieMaxMacroblocks = 1200;
inline constexpr std::uint32_t kJbpMovieDcAreaSize =
    kJbpMovieMaxMacroblocks * kJbpBlocksPerMacroblock;

// Why the last DecodeMovieFrame returned 0 (kNone after a decoded frame).
enum class JbpMovieFailure : std::uint32_t {
  kNone = 0,
  kNoInput,           // no input, or shorter than the header
  kEmpty,             // width or height 0
  kTooManyMacroblocks,
  kNoQuantTables,     // no frame so far has carried them
  kDamagedTables,     // counts or divisors outside the frame, or a tree that is not complete
  kDamagedStream,     // a stream runs past the end of the frame
  kOutputTooSmall,    // the caller's output holds less than the aligned frame
  kOutOfMemory,
};
JbpMovieFailure JbpMovieLastFailure();

// Builds the movie decoder's Huffman tree of n symbols (16 or 256) with the picture decoder's
// rule; returns its node count (2n-1 for a complete tree).
std::int32_t JbpBuildMovieTree(const std::int32_t* counts, std::int32_t n);

// Inverse transform of one dequantised 8x8 block (natural order) in place, with shifts and adds
// only; samples centred on 0.
void JbpMovieIdct(std::int16_t* block);

// Colour conversion of one macroblock's samples (Y0 Y1 Y2 Y3 C1 C2) into RGB565 at `out`
// (`stride` in pixels, even), two pixels to a 32-bit word.
void JbpMovieConvertMacroblock(const std::int16_t blocks[kJbpBlocksPerMacroblock][64],
                               std::uint16_t* out, std::uint32_t stride);
