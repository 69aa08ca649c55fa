// The converter's own resources of type "Binary", compiled into the program (generated at build
// time by resources/make_conv_resources.cpp).
#pragma once

#include "platform/kernel/wintypes.h"

enum ConvResourceId {
  kResourceIdCodecTable = 132,  // sound codec table, 33568 bytes
  kResourceIdChip320 = 135,     // chip sheet of the 320*240 data set (BMP, 128x128, 8 colours)
  kResourceIdChip640 = 136,     // chip sheet of the 640*480 data set
};

// The resource's bytes and size, or NULL (size 0) for an unknown id. The bytes are read-only and
// live as long as the program.
const BYTE* LoadBinaryResource(int id, DWORD* size);
