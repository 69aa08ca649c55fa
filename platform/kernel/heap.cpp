// The local heap over malloc. Each block carries a 16-byte header (its size and a guard word) so
// that LocalSize is exact and blocks stay 16-byte aligned.
#include "platform/kernel/heap.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/kernel/last_error.h"

namespace {

constexpr uint64_t kBlockGuard = 0x4B455354524C4850ull;  // marks a live block
constexpr uint64_t kFreedGuard = 0x46524545444C4850ull;  // marks a freed one

struct alignas(16) BlockHeader {
  SIZE_T size;
  uint64_t guard;
};
static_assert(sizeof(BlockHeader) == 16, "the header keeps blocks 16-byte aligned");

// Pure address arithmetic, so the block must be non-null; callers test for null first and then
// check the guard.
BlockHeader* HeaderOf(HLOCAL block) {
  return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - sizeof(BlockHeader));
}

HLOCAL BlockOf(BlockHeader* header) { return reinterpret_cast<unsigned char*>(header + 1); }

// Keeps the header plus the request from wrapping: the largest SIZE_T plus 16 would come to 15,
// and the block would be far shorter than its recorded size.
bool SizeFits(SIZE_T bytes) {
  return bytes <= std::numeric_limits<SIZE_T>::max() - sizeof(BlockHeader);
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if (!SizeFits(bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A request of 0 still allocates the 16 header bytes, which is why it yields a distinct,
  // non-null block.
  void* memory = (flags & LMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                         : std::malloc(sizeof(BlockHeader) + bytes);
  if (memory == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(memory);
  header->size = bytes;
  header->guard = kBlockGuard;
  return BlockOf(header);
}

HLOCAL LocalFree(HLOCAL block) {
  if (block == nullptr) return nullptr;
  BlockHeader* header = HeaderOf(block);
  if (header->guard != kBlockGuard) {
    SetLastError(ERROR_INVALID_HANDLE);
    return block;
  }
  // Written before the free, since the header belongs to the C library afterwards.
  header->guard = kFreedGuard;
  std::free(header);
  return nullptr;
}

HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags) {
  if (block == nullptr || HeaderOf(block)->guard != kBlockGuard) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  BlockHeader* header = HeaderOf(block);
  const SIZE_T old_size = header->size;
  // Shrinking changes only the recorded size, whatever the flags; the address stays and no memory
  // is given back.
  if (bytes <= old_size) {
    header->size = bytes;
    return block;
  }
  if (!(flags & LMEM_MOVEABLE) || !SizeFits(bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* grown = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + bytes));
  // A failed realloc leaves the old block and its header untouched, so the caller still owns it.
  if (grown == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // realloc carried the header along, guard included, so only the size needs updating.
  grown->size = bytes;
  auto* data = static_cast<unsigned char*>(BlockOf(grown));
  // Counts from the last recorded size: a block of 100 shrunk to 40 and grown to 60 gets bytes 40
  // to 59 cleared.
  if (flags & LMEM_ZEROINIT) std::memset(data + old_size, 0, bytes - old_size);
  return data;
}

SIZE_T LocalSize(HLOCAL block) {
  if (block == nullptr || HeaderOf(block)->guard != kBlockGuard) return 0;
  return HeaderOf(block)->size;
}

void HostHeapKeepFreedBlocks() {
  constexpr int kKeptBlockLimit = 8 << 20;  // larger blocks still come from and go to the system
  constexpr int kKeptFreeSpace = 32 << 20;
  // Setting either threshold also turns off glibc's own adjustment of both, so the two are set
  // together.
  mallopt(M_MMAP_THRESHOLD, kKeptBlockLimit);
  mallopt(M_TRIM_THRESHOLD, kKeptFreeSpace);
}
