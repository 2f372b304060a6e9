/* The interpreter benchmark: integer loops, calls, memory and some FPU.
   bench_run(iterations) returns a checksum. */
#include "../common/guest.h"

static uint32_t table[256];
static float vec[64];

static uint32_t mix(uint32_t a, uint32_t b) { return (a ^ (b << 5)) + (b >> 3) + 0x9E3779B9u; }

uint32_t bench_run(uint32_t iterations) {
  uint32_t h = 1;
  for (uint32_t i = 0; i < 256; ++i) table[i] = i * 2654435761u;
  for (uint32_t i = 0; i < 64; ++i) vec[i] = (float)i * 0.25f;
  for (uint32_t it = 0; it < iterations; ++it) {
    for (uint32_t i = 0; i < 256; ++i) {
      h = mix(h, table[i]);
      table[(i + h) & 255] ^= h;
    }
    float acc = 0.0f;
    for (uint32_t i = 0; i < 64; ++i) acc += vec[i] * 1.5f;
    h += (uint32_t)(int32_t)acc;
  }
  return h;
}

/* Bare metal: the benchmark's fixed amount of work (Linux passes it as argument). */
uint32_t t_bench(uint32_t* out) {
  out[0] = bench_run(400);
  return 1;
}
