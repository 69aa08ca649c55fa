// Readers of the PC game's CRX pictures. Both turn a CRX file image into a whole BMP file in
// memory (14-byte file header, 40-byte information header, palette for 8-bit bitmaps, rows
// bottom-up). Every count, size and offset of the file is checked against its size: a damaged
// picture gives the failure result, never a read or write outside the buffers.
#pragma once

#include <cstdint>

#include "converter/bmp_image.h"
#include "platform/kernel/wintypes.h"

// The 20-byte header at the start of every CRX file, as the readers use it.
struct CrxHeader {
  WORD width = 0;
  WORD height = 0;
  WORD version = 0;  // 2 selects ReadCrxV2, any other value ReadCrxV1
  LONG colourType = 0;  // 0 24-bit, 1 32-bit with alpha (version 2), n > 1 palette of n entries
};

inline constexpr DWORD kCrxHeaderSize = 20;

// Fills `header` from the first 20 bytes; false when the file is shorter than that.
bool ReadCrxHeader(const BYTE* file, DWORD fileSize, CrxHeader* header);

// Palette entry count of a version-1 picture (low 16 bits of colourType; 0 means direct colour).
DWORD CrxV1PaletteCount(const CrxHeader& header);

// Size of the block the caller reserves for ReadCrxV1: rows padded to 4 bytes (three times that
// for direct colour), plus the palette, plus the BMP headers. 0 when the picture is too large to
// be held (the product does not fit 32 bits).
DWORD CrxV1BitmapBlockSize(const CrxHeader& header);

// False when a version-1 file is too short to code every row whatever its codes hold (a match
// of five bytes gives at most 65537), so the caller can refuse it before reserving the block.
bool CrxV1InputCanFill(const CrxHeader& header, DWORD fileSize);

// Version 2: rows filtered and compressed with zlib. Returns a new bitmap block (LocalAlloc;
// 24-bit, or 32-bit for colour type 1, rows padded to 4 bytes) and sets *size to its size; the
// file size goes in through *size. NULL for a damaged or truncated picture: bad header or
// palette, a zlib stream that does not inflate completely, a row that runs past the inflated
// data, an unknown filter byte, a palette index outside the palette.
BYTE* ReadCrxV2(const BYTE* file, DWORD* size);

// The inflate buffer ReadCrxV2 reserves for a file of `fileSize` bytes: the rows plus one, plus
// 1 MiB, but never more than the file's zlib stream could inflate to.
std::uint64_t CrxV2InflateCapacity(const CrxHeader& header, DWORD fileSize);

// Version 1: an LZ code over a 64 KiB ring. Fills the caller's block (blockSize bytes, at least
// CrxV1BitmapBlockSize) with an 8-bit palette bitmap or a 24-bit bitmap whose rows are exactly
// width or width * 3 bytes. `dataLength` is the size of the CRX file image. Returns 0 when the
// picture was decoded whole, -1 when the file is damaged (bad header, input that ends before the
// last row, an index outside the palette) or the block is too small. The ring starts zeroed for
// every picture, so a match reaching before the picture's first byte reads zeros.
int ReadCrxV1(BYTE* bitmap, const BYTE* file, DWORD blockSize, DWORD dataLength);
