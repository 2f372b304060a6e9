/* Calls through function pointers: a table of operations, a callback handed
   to a routine and a pointer kept in a structure. A translation from the
   entry alone does not find the routines behind them; an interpreted run
   learns them as seeds. FNPTR_SCALE makes a program of other bytes that
   computes other results (the same shape at the same address). */
#include <stdint.h>

#include "program.h"

#ifndef FNPTR_SCALE
#define FNPTR_SCALE 3
#endif

typedef uint32_t (*op_fn)(uint32_t);

__attribute__((noinline)) static uint32_t op_square(uint32_t x) { return x * x; }
__attribute__((noinline)) static uint32_t op_triple(uint32_t x) { return x * FNPTR_SCALE; }
__attribute__((noinline)) static uint32_t op_mix(uint32_t x) { return (x << 5) ^ (x >> 3) ^ 0x5A5A5A5Au; }
__attribute__((noinline)) static uint32_t op_rotl(uint32_t x) { return (x << 7) | (x >> 25); }
__attribute__((noinline)) static uint32_t op_count(uint32_t x) {
  uint32_t n = 0;
  for (; x; x &= x - 1) ++n;
  return n;
}

static op_fn const ops[] = {op_square, op_triple, op_mix, op_count, op_rotl};
enum { kOps = sizeof ops / sizeof ops[0] };

struct stage {
  op_fn fn;
  uint32_t bias;
};

__attribute__((noinline)) static uint32_t apply_all(op_fn f, uint32_t from, uint32_t n) {
  uint32_t acc = 0;
  for (uint32_t i = 0; i < n; ++i) acc += f(from + i);
  return acc;
}

uint32_t program_main(uint32_t* results) {
  volatile uint32_t pick = 0;  // the table index is known only at run time
  for (uint32_t i = 0; i < kOps; ++i) {
    pick = i;
    results[i] = ops[pick](i + 7);
  }
  results[kOps] = apply_all(op_mix, 1, 10);
  static struct stage stages[2] = {{op_triple, 11}, {op_count, 13}};
  uint32_t v = 0x1234;
  for (uint32_t i = 0; i < 2; ++i) v = stages[i].fn(v) + stages[i].bias;
  results[kOps + 1] = v;
  return results[0];
}
