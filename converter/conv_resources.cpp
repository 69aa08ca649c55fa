/*
 * Maps a resource id to a byte array linked into the program and returns its address without
 * copying, so callers must not free it.
 */
#include "converter/conv_resources.h"

// Declared without bounds, so sizeof cannot measure them here and each array needs its own size
// variable.
extern const unsigned char kResourceCodecTable[];
extern const unsigned int kResourceCodecTableSize;
extern const unsigned char kResourceChip320[];
extern const unsigned int kResourceChip320Size;
extern const unsigned char kResourceChip640[];
extern const unsigned int kResourceChip640Size;

const BYTE* LoadBinaryResource(int id, DWORD* size) {
  const BYTE* data = nullptr;
  DWORD bytes = 0;
  switch (id) {
    case kResourceIdCodecTable:
      data = kResourceCodecTable;
      bytes = kResourceCodecTableSize;
      break;
    case kResourceIdChip320:
      data = kResourceChip320;
      bytes = kResourceChip320Size;
      break;
    case kResourceIdChip640:
      data = kResourceChip640;
      bytes = kResourceChip640Size;
      break;
    default:
      break;
  }
  if (size != nullptr) *size = bytes;
  return data;
}
