/*
 * Checks the local heap calls by their visible results: returned pointers, reported sizes, block
 * contents and the last error. Each test allocates and frees its own blocks, so no test needs
 * another to run first. Where a call must fail, the last error is cleared beforehand, so a stale
 * code cannot pass the check.
 */
#include "platform/kernel/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/kernel/last_error.h"

TEST(HeapTest, ZeroSizeBlocksAreValidAndDistinct) {
  HLOCAL first = LocalAlloc(LMEM_FIXED, 0);
  HLOCAL second = LocalAlloc(LPTR, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Both blocks are still live here, so equal addresses would mean one was handed out twice.
  EXPECT_NE(first, second);
  EXPECT_EQ(LocalSize(first), 0u);
  EXPECT_EQ(LocalFree(first), nullptr);
  EXPECT_EQ(LocalFree(second), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(HeapTest, ZeroInitFillsEverySizeAndBlocksAreAligned) {
  for (SIZE_T size : {SIZE_T{1}, SIZE_T{15}, SIZE_T{16}, SIZE_T{4097}, SIZE_T{1} << 20}) {
    // Dirty the heap first so that zeroes cannot come from fresh pages by luck.
    HLOCAL dirty = LocalAlloc(LMEM_FIXED, size);
    std::memset(dirty, 0xAB, size);
    LocalFree(dirty);
    auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(LocalSize(block), size);
    for (SIZE_T i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << "size " << size << " at " << i;
    LocalFree(block);
  }
}

TEST(HeapTest, ReAllocGrowsOnlyWhenMoveable) {
  auto* block = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, 8));
  std::memcpy(block, "abcdefgh", 8);

  SetLastError(0);
  // Without LMEM_MOVEABLE the address may not change, so growing from 8 to 64 bytes is refused.
  EXPECT_EQ(LocalReAlloc(block, 64, LMEM_FIXED), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(LocalSize(block), 8u);  // the failed call left the block alone

  EXPECT_EQ(LocalReAlloc(block, 4, LMEM_FIXED), block);  // shrinking stays in place
  EXPECT_EQ(LocalSize(block), 4u);

  auto* grown =
      static_cast<unsigned char*>(LocalReAlloc(block, 4096, LMEM_MOVEABLE | LMEM_ZEROINIT));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::memcmp(grown, "abcd", 4), 0);
  // Bytes 4 to 7 held "efgh" before the shrink, so growth must zero from the current size, 4, not
  // the original 8.
  for (int i = 4; i < 4096; ++i) ASSERT_EQ(grown[i], 0) << i;
  EXPECT_EQ(LocalSize(grown), 4096u);
  LocalFree(grown);
}

TEST(HeapTest, ImpossibleSizesFailCleanly) {
  SetLastError(0);
  EXPECT_EQ(LocalAlloc(LMEM_FIXED, std::numeric_limits<SIZE_T>::max()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  HLOCAL block = LocalAlloc(LMEM_FIXED, 1);
  // Rounding this size up to a multiple of 16 would wrap to 0.
  EXPECT_EQ(LocalReAlloc(block, std::numeric_limits<SIZE_T>::max() - 4, LMEM_MOVEABLE), nullptr);
  EXPECT_EQ(LocalSize(block), 1u);
  LocalFree(block);
}
