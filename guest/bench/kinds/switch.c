/* Switch statements and calls through function pointers: a small bytecode
   machine dispatched by a dense switch (a jump table), and a state machine
   whose states are handlers in a table. */
#include "kinds.h"

/* Each round refills a 1024-byte program, runs it through a dense switch, steps a four-state
   machine 1024 times and classifies 256 numbers. The inputs follow from the round number and loop
   indexes alone, so runs repeat exactly. Each workload keeps its own running mix for r. */
enum { kOps = 12 };

static uint8_t code[1024];

static BK_NOINLINE uint32_t run_code(const uint8_t* p, uint32_t n, uint32_t acc) {
  uint32_t b = 1, s = 0;
  for (uint32_t i = 0; i < n; ++i) {
    /* The remainder keeps the opcode in 0 to 11, so default is opcode 11 alone: byte 23 lands
       there and adds 23 to acc. */
    switch (p[i] % kOps) {
      case 0: acc += b; break;
      case 1: acc -= s; break;
      case 2: b = acc ^ 0x55u; break;
      case 3: s += acc >> 3; break;
      case 4: acc = (acc << 1) | (acc >> 31); break;
      case 5: b += 7; break;
      case 6: s ^= b; break;
      case 7: acc *= 3u; break;
      case 8: b = s + 1; break;
      case 9: acc ^= i; break;
      case 10: s = s * 5u + 1u; break;
      default: acc += p[i]; break;
    }
  }
  return acc ^ b ^ (s << 1);
}

/* A classifier by ranges: a sparse switch (compare chain) beside the dense one. */
static BK_NOINLINE uint32_t classify(uint32_t v) {
  switch (v) {
    case 3: return 1;
    case 17: return 2;
    case 100: return 3;
    case 255: return 4;
    case 1000: return 5;
    case 4096: return 6;
    default: return v & 1u ? 7 : 0;
  }
}

struct machine {
  uint32_t state, value, steps;
};

typedef void (*handler)(struct machine*, uint32_t);

static BK_NOINLINE void st_idle(struct machine* m, uint32_t in) {
  m->value += in;
  m->state = in & 3u;
}
static BK_NOINLINE void st_walk(struct machine* m, uint32_t in) {
  m->value ^= in << 2;
  m->state = (in >> 1) & 3u;
}
static BK_NOINLINE void st_jump(struct machine* m, uint32_t in) {
  m->value = m->value * 7u + in;
  m->state = in & 1u ? 0u : 3u;
}
static BK_NOINLINE void st_fall(struct machine* m, uint32_t in) {
  m->value -= in;
  m->state = (m->value >> 3) & 3u;
}

/* Indexed by state number with no bounds check in run_machine: each handler keeps its next state
   within 0 to 3. */
static const handler handlers[4] = {st_idle, st_walk, st_jump, st_fall};

static BK_NOINLINE uint32_t run_machine(uint32_t seed, uint32_t n) {
  struct machine m = {0, 0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    /* The top byte is used because the low bits of such a generator repeat after short cycles. */
    handlers[m.state](&m, seed >> 24);
    m.steps++;
  }
  return m.value ^ m.state ^ m.steps;
}

uint32_t program_main(uint32_t* r) {
  uint32_t a = 0, b = 0, c = 0;
  for (uint32_t round = 0; round < BENCH_ROUNDS; ++round) {
    for (uint32_t i = 0; i < sizeof code; ++i) code[i] = (uint8_t)((i * 7u + round) ^ (i >> 3));
    a = bk_mix(a, run_code(code, sizeof code, round));
    b = bk_mix(b, run_machine(round, 1024));
    /* Round 0 reaches 17 at i = 1 and 255 at i = 15; its other values take the default. */
    for (uint32_t i = 0; i < 256; ++i) c = bk_mix(c, classify(i * 17u + round));
  }
  r[0] = a;
  r[1] = b;
  r[2] = c;
  return a;
}
