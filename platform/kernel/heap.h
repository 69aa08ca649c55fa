// The local heap: the blocks that the system's buffers and converter results live in.
#pragma once

#include "platform/kernel/wintypes.h"

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)

// A block of `bytes` bytes, zero-filled with LMEM_ZEROINIT, or NULL (ERROR_NOT_ENOUGH_MEMORY).
// Size 0 gives a valid, distinct block that LocalFree accepts, as on the device. LMEM_MOVEABLE is
// accepted but the handle is always the block's address (no lock/unlock needed), unlike the real
// platform where a moveable block must be locked. Blocks are aligned to 16 bytes.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);

// Frees a block; NULL is accepted. Returns NULL on success, as the real call does (the block
// itself when it was not a heap block; a block from elsewhere is detected only on a best-effort
// basis by a guard word, never written).
HLOCAL LocalFree(HLOCAL block);

// Resizes a block. With LMEM_MOVEABLE the block may move (the old address is then invalid);
// without it only shrinking (or keeping the size) succeeds in place and growing fails with NULL
// and ERROR_NOT_ENOUGH_MEMORY, as on the real platform when the block cannot grow in place.
// LMEM_ZEROINIT zero-fills the bytes added by growing.
HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags);

// The size asked for when the block was made or last resized (the real platform may report a
// rounded-up size; ours reports exactly). 0 for NULL.
SIZE_T LocalSize(HLOCAL block);

// Our heap is the C library's, which hands every block of 128 KiB or more straight back to the
// system when it is freed, so a program that makes and frees such blocks over and over pays a
// page fault for every 4 KiB it touches again (the device's heap keeps its pages). A program that
// works that way (the converter takes and frees several MiB a picture) calls this once at start:
// freed blocks below 8 MiB then stay with the program for reuse, up to 32 MiB of free space.
void HostHeapKeepFreedBlocks();
