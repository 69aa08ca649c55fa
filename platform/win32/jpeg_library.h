// The desktop JPEG library as the converter uses it: one call writes a whole bitmap from memory
// into a baseline JPEG in a caller-supplied buffer. Our stand-in drives libjpeg-turbo.
//
// Contract of the stand-in:
// - JpegInit clears the record and readies the library state; JpegFree releases it (also after a
//   failed write). A record is used by one thread at a time.
// - JpegWrite with kJpegWriteWholeImage encodes baseline sequential JPEG with the standard
//   Huffman tables and the standard quantisation tables scaled to `quality`, the islow forward
//   DCT, and a JFIF APP0 segment. Colour kJpegColourYcbcr with kJpegSubsampling2x2 gives the
//   components Y (2x2), Cb (1x1), Cr (1x1) in that order and 16x16 MCUs.
// - The bitmap's rows are read top row first, each `bitmapWidth * bitmapChannels` bytes followed
//   by `bitmapPadBytes` bytes that are skipped.
// - The output goes only into `jpegBuffer`; when it does not fit, the write fails (nothing is
//   ever written past `jpegBufferSize`). On success `jpegUsedSize` holds the JPEG's length.
// - Every failure returns a negative code and never ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/wintypes.h"

constexpr int kJpegOk = 0;
constexpr int kJpegErrorArguments = -1;
constexpr int kJpegErrorBufferTooSmall = -2;
constexpr int kJpegErrorLibrary = -3;
constexpr int kJpegErrorNotInitialised = -4;

// Channel orders of the bitmap.
constexpr int kJpegColourRgb = 1;
constexpr int kJpegColourBgr = 2;
// Colour space of the JPEG.
constexpr int kJpegColourYcbcr = 3;

// Chroma subsampling of a YCbCr JPEG.
constexpr int kJpegSubsamplingNone = 0;  // all components 1x1, 8x8 MCUs
constexpr int kJpegSubsampling2x2 = 1;   // Y 2x2, Cb and Cr 1x1, 16x16 MCUs

// Write modes.
constexpr int kJpegWriteWholeImage = 9;  // the whole bitmap into jpegBuffer

struct JpegLibraryState;

struct JpegCoreProperties {
  // The bitmap.
  const BYTE* bitmapPixels = nullptr;
  int32_t bitmapWidth = 0;
  int32_t bitmapHeight = 0;  // positive: the first row in memory is the top row
  int32_t bitmapPadBytes = 0;
  int32_t bitmapChannels = 0;  // 3
  int32_t bitmapColour = 0;    // kJpegColourRgb or kJpegColourBgr

  // The JPEG.
  int32_t jpegWidth = 0;  // must equal the bitmap's size: the library does not scale
  int32_t jpegHeight = 0;
  int32_t jpegChannels = 0;  // 3
  int32_t jpegColour = 0;    // kJpegColourYcbcr
  int32_t jpegSubsampling = 0;
  int32_t quality = 75;  // 1..100

  BYTE* jpegBuffer = nullptr;
  size_t jpegBufferSize = 0;
  size_t jpegUsedSize = 0;  // set by a successful write

  JpegLibraryState* state = nullptr;  // the library's own; do not touch
};

int JpegInit(JpegCoreProperties* properties);
int JpegWrite(JpegCoreProperties* properties, int mode);
int JpegFree(JpegCoreProperties* properties);
