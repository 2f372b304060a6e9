/* Two routines that begin with the same instructions (the same work on
   their arguments, as a compiler's prologue and a shared inlined start
   make), one called directly and one only through a pointer kept in data:
   a translation from the entry alone holds the first and leaves the second
   to the interpreter, which must run it as the code it is. */
#include <stdint.h>

#include "program.h"

#define SHARED_START(a, b, c)  \
  do {                         \
    a -= c;                    \
    a ^= (c << 4) | (c >> 28); \
    c += b;                    \
    b -= a;                    \
    b ^= (a << 6) | (a >> 26); \
    a += c;                    \
    c -= b;                    \
    c ^= (b << 8) | (b >> 24); \
    b += a;                    \
  } while (0)

__attribute__((noinline)) uint32_t mix_direct(uint32_t a, uint32_t b, uint32_t c) {
  SHARED_START(a, b, c);
  __asm__ volatile("" : "+r"(a), "+r"(b), "+r"(c));
  return a * 3u + (b >> 3) - c;
}

__attribute__((noinline)) uint32_t mix_pointer(uint32_t a, uint32_t b, uint32_t c) {
  SHARED_START(a, b, c);
  __asm__ volatile("" : "+r"(a), "+r"(b), "+r"(c));
  return (a ^ 0x9E3779B9u) + b * 5u + (c << 2);
}

typedef uint32_t (*mix_fn)(uint32_t, uint32_t, uint32_t);
mix_fn volatile mix_table[1] = {mix_pointer};

uint32_t program_main(uint32_t* results) {
  for (uint32_t i = 0; i < 8; ++i) {
    results[2 * i] = mix_direct(i * 0x01000193u, i + 17u, 0xDEADBEEFu - i);
    results[2 * i + 1] = mix_table[0](i * 0x01000193u, i + 17u, 0xDEADBEEFu - i);
  }
  return results[0];
}
