// The C runtime's rand/srand as the device's runtime computes them, so that runs repeat.
//
// rand and srand are defined with C linkage in this library and replace the host C library's:
// state = state * 214013 + 2531011 (mod 2^32); rand returns bits 16..30 of the new state
// (0..32767); the state starts at 1. Differences: one state serves the whole process (the
// device's runtime keeps one per thread), and the host's RAND_MAX is not this generator's limit:
// use KESTREL_RAND_MAX.
#pragma once

#include <cstdlib>

#define KESTREL_RAND_MAX 0x7FFF
