/* A routine longer than 4 KiB whose loop jumps to code more than 4 KiB away
   and back on every trip: gcc builds those jumps from a 16-bit literal and
   BRAF. The result words must be the same translated, interpreted and as a
   host program. */
#include <stdint.h>

#include "program.h"

/* One step that the compiler cannot fold away or merge with its neighbours. */
#define STEP(k)                     \
  do {                              \
    x = x * 33u + (k);              \
    __asm__ volatile("" : "+r"(x)); \
    y ^= x >> ((k)&15);             \
    __asm__ volatile("" : "+r"(y)); \
  } while (0)
#define STEP8(k) \
  STEP(k);       \
  STEP(k + 1);   \
  STEP(k + 2);   \
  STEP(k + 3);   \
  STEP(k + 4);   \
  STEP(k + 5);   \
  STEP(k + 6);   \
  STEP(k + 7)
#define STEP64(k) \
  STEP8(k);       \
  STEP8(k + 8);   \
  STEP8(k + 16);  \
  STEP8(k + 24);  \
  STEP8(k + 32);  \
  STEP8(k + 40);  \
  STEP8(k + 48);  \
  STEP8(k + 56)

__attribute__((noinline)) static uint32_t far_loop(uint32_t n, uint32_t seed) {
  uint32_t x = seed, y = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if ((x ^ i) & 1u) {
      /* far from the loop head in both directions */
      STEP64(1);
      STEP64(65);
      STEP64(129);
    } else {
      y += i;
      __asm__ volatile("" : "+r"(y));
    }
    if ((y & 3u) == 1u) {
      STEP64(193);
      STEP64(257);
    }
  }
  return x ^ (y << 1);
}

uint32_t program_main(uint32_t* results) {
  /* enough trips that a host frame per trip would run out of stack */
  results[0] = far_loop(20000u, 0x12345678u);
  results[1] = far_loop(7u, 3u);
  results[2] = far_loop(0u, 5u);
  results[3] = 0xFA57u;
  return results[0];
}
