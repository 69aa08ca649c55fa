// The picture steps between the CRX readers and the RBP writers: depth normalisation, the
// area-averaging scalers that shrink the game's 800x600 pictures to the handheld's screen, and
// the trim of transparent margins off character pictures. The job calls them in this order:
// reader, NormalizeBmp (version-2 pictures), one scaler, TrimTransparentColumns (marked character
// pictures), MakeRbpImage (rbp_writer.h).
//
// Every step takes a whole BMP file (bmp_image.h) with its size and returns a new one, or an
// empty vector when the input is not a picture it can read. Transparency is the magenta key
// (blue 255, green 0, red 255) in 24-bit pictures and the alpha byte in 32-bit ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "converter/bmp_image.h"
#include "platform/kernel/wintypes.h"

// The size of the picture being converted in the 800x600 space. Every scaler sets it to its
// input's size, TrimTransparentColumns replaces it, and the RBP writers store it in the header.
// Held per thread: a picture's steps all run on the thread that converts it.
void SetSourceSize(int32_t width, int32_t height);
void GetSourceSize(int32_t* width, int32_t* height);

// 8-, 24- or 32-bit bitmap with padded rows -> 24-bit (from 8 and 24) or 32-bit bitmap with
// packed rows, no palette, same row order. An index past the palette reads as black.
std::vector<BYTE> NormalizeBmp(const BYTE* bmp, size_t size);

// 8-bit bitmap with packed rows -> 24-bit bitmap with packed rows.
std::vector<BYTE> ConvertBmp8To24(const BYTE* bmp, size_t size);

// The scaler family. Input with packed rows (8-bit input is first made 24-bit); target size
// W x percent / 100 by H x percent / 100, at least one pixel each way; percent 1..100.
// ScaleImage24: 24-bit, magenta pixels do not count; a target pixel with nothing counted is
//   magenta. Output 24 bits, padded rows.
// ScaleImage24ToAlpha: 24-bit magenta-keyed input -> 32 bits, colour premultiplied by coverage,
//   alpha 255 x the opaque share.
// ScaleImage32: 32-bit input -> 32 bits; a magenta pixel that is not fully opaque counts as
//   black.
std::vector<BYTE> ScaleImage24(const BYTE* bmp, size_t size, int percent);
std::vector<BYTE> ScaleImage24ToAlpha(const BYTE* bmp, size_t size, int percent);
std::vector<BYTE> ScaleImage32(const BYTE* bmp, size_t size, int percent);

// Cuts the widest equal pair of fully transparent margins that leaves a width that is a
// multiple of 16 (and never cuts the whole picture away). 32-bit input. `trim` receives the
// columns cut from each side (the job stores it as trimLeft) and the source size becomes the
// kept width and the height scaled back by 100 / percent.
std::vector<BYTE> TrimTransparentColumns(const BYTE* bmp, size_t size, int percent, int32_t* trim);
