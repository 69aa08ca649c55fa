/* The device runtime's rand/srand, replacing the host C library's so that runs repeat.
   One process-wide state, updated atomically so that concurrent callers never tear it. */
#include <stdint.h>
#include <stdlib.h>

static uint32_t g_rand_state = 1;

void srand(unsigned int seed) { __atomic_store_n(&g_rand_state, seed, __ATOMIC_RELAXED); }

int rand(void) {
  uint32_t old_state = __atomic_load_n(&g_rand_state, __ATOMIC_RELAXED);
  uint32_t new_state;
  do {
    new_state = old_state * 214013u + 2531011u;
  } while (!__atomic_compare_exchange_n(&g_rand_state, &old_state, new_state, 1, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED));
  return (int)((new_state >> 16) & 0x7FFF);
}
