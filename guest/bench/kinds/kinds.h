/* The benchmark kinds: each program does one kind of work a game's code does
   and leaves checksums in the result words (program.h). The same source is
   built three ways: bare-metal for SH-4 (BK_BARE: our machine, where the
   vector instructions and the store queues exist), as a Linux user program
   for qemu-sh4 (__sh__ without BK_BARE) and for the host (the C meaning of
   every instruction written as C). BENCH_ROUNDS sets the amount of work. */
#pragma once
#include <stdint.h>

#include "program.h"

#ifndef BENCH_ROUNDS
#define BENCH_ROUNDS 1
#endif

#define BK_NOINLINE __attribute__((noinline))

/* A checksum step shared by the kinds. */
static inline uint32_t bk_mix(uint32_t h, uint32_t v) {
  h ^= v;
  h *= 0x01000193u;
  return (h << 5) | (h >> 27);
}
