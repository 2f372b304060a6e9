/* Many small calls and recursion: leaf helpers called from loops, call
   chains a few levels deep, and recursive walks. */
#include "kinds.h"

struct node {
  uint16_t left, right; /* 0: none */
  int32_t value;
};

/* Entry 0 stands for the empty link and holds no key; the root is entry 1. */
static struct node nodes[512];

static BK_NOINLINE uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static BK_NOINLINE int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

static BK_NOINLINE uint32_t add3(uint32_t a, uint32_t b, uint32_t c) { return a + b + c; }

static BK_NOINLINE uint32_t step(uint32_t h, int32_t v) {
  return add3(h * 33u, (uint32_t)v, (uint32_t)clamp(v, -100, 100));
}

static BK_NOINLINE uint32_t chain3(uint32_t h, int32_t v) { return step(step(h, v), v >> 2); }

/* The right subtree's sum is halved at each level, so the result depends on the tree's shape as
   well as its keys. */
static BK_NOINLINE int32_t tree_sum(uint32_t i) {
  if (i == 0) return 0;
  const struct node* n = &nodes[i];
  return n->value + tree_sum(n->left) - (tree_sum(n->right) >> 1);
}

static BK_NOINLINE uint32_t depth(uint32_t i) {
  if (i == 0) return 0;
  const uint32_t l = depth(nodes[i].left), r = depth(nodes[i].right);
  return 1 + (l > r ? l : r);
}

/* A binary search tree of pseudo-random keys. */
static BK_NOINLINE void build_tree(uint32_t seed) {
  for (uint32_t i = 1; i < 512; ++i) {
    seed = seed * 1664525u + 1013904223u;
    /* Links left from the previous round are cleared here. The walk below meets only
       lower-numbered nodes, which this round has already reset. */
    nodes[i].left = nodes[i].right = 0;
    /* The top 16 bits of the seed give keys from -32768 to 32767. */
    nodes[i].value = (int32_t)(seed >> 16) - 32768;
    if (i == 1) continue;
    uint32_t at = 1;
    for (;;) {
      /* Equal keys go right, so duplicates are kept as nodes of their own. */
      uint16_t* next = nodes[i].value < nodes[at].value ? &nodes[at].left : &nodes[at].right;
      if (*next == 0) {
        *next = (uint16_t)i;
        break;
      }
      at = *next;
    }
  }
}

uint32_t program_main(uint32_t* r) {
  uint32_t h = 0, f = 0, t = 0, d = 0;
  for (uint32_t round = 0; round < BENCH_ROUNDS; ++round) {
    f += fib(14 + (round & 1));
    build_tree(round * 7919u + 1u);
    t = bk_mix(t, (uint32_t)tree_sum(1));
    d = bk_mix(d, depth(1));
    /* v runs from -900 to 897, so clamp meets both of its limits; h carries over from round to
       round. */
    for (int32_t i = -300; i < 300; ++i) h = chain3(h, i * 3);
  }
  r[0] = f;
  r[1] = t;
  r[2] = d;
  r[3] = h;
  return h;
}
