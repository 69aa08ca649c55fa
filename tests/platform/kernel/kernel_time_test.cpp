/*
 * Reads the local clock first from the host and then pinned through HostSetLocalTime, and compares
 * rand() with a recurrence worked out beside it. The pinned time and the seed both outlive the
 * call that sets them, so the clock test unpins at its end and each sequence starts with its own
 * srand.
 */
#include "platform/kernel/kernel_time.h"

#include <gtest/gtest.h>

#include "platform/kernel/crt_rand.h"

TEST(KernelTimeTest, LocalTimeIsTheHostsUnlessFixed) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_GE(now.wYear, 2024);
  EXPECT_GE(now.wMonth, 1);
  EXPECT_LE(now.wMonth, 12);
  EXPECT_LE(now.wDayOfWeek, 6);
  EXPECT_LE(now.wMilliseconds, 999);

  const SYSTEMTIME fixed{2004, 2, 0, 29, 23, 59, 58, 999};
  HostSetLocalTime(&fixed);
  SYSTEMTIME read{};
  GetLocalTime(&read);
  EXPECT_EQ(read.wYear, 2004);
  EXPECT_EQ(read.wMonth, 2);
  EXPECT_EQ(read.wDay, 29);
  EXPECT_EQ(read.wHour, 23);
  EXPECT_EQ(read.wMinute, 59);
  EXPECT_EQ(read.wSecond, 58);
  EXPECT_EQ(read.wMilliseconds, 999);
  // Null unpins the clock; without this, later readers in the process would still get 2004.
  HostSetLocalTime(nullptr);
  GetLocalTime(&read);
  EXPECT_GE(read.wYear, 2024);
}

TEST(KernelTimeTest, RandIsTheDeviceRuntimesGenerator) {
  // The classic sequence for seed 1, and the low 15 bits only.
  srand(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int value : expected) EXPECT_EQ(rand(), value);
  srand(12345);
  uint32_t state = 12345;
  for (int i = 0; i < 1000; ++i) {
    // Unsigned arithmetic wraps at 2^32. From seed 1 the first state is 2745024, and its upper
    // half is 41.
    state = state * 214013u + 2531011u;
    const int value = rand();
    ASSERT_EQ(value, static_cast<int>((state >> 16) & 0x7FFF)) << i;
    ASSERT_LE(value, KESTREL_RAND_MAX);
  }
}
