/* Memory streaming and struct copies: word copies unrolled as a game's
   memcpy is, fills, struct assignment in arrays and byte packing. */
#include "kinds.h"

struct vertex {
  int32_t x, y, z;
  uint32_t color;
  int16_t u, v;
  uint32_t flags;
};

static uint32_t src[2048], dst[2048];
static struct vertex va[128], vb[128];
static uint8_t packed[1024];

/* The last words of a copy. Apart from the four-word loop: gcc 12 for SH-4
   at -O1 tests the stale T of that loop's DT in place of the tail count. */
static BK_NOINLINE void copy_tail(uint32_t* d, const uint32_t* s, uint32_t n) {
  while (n--) *d++ = *s++;
}

/* Four words per pass, as a load-multiple and store-multiple sequence. */
static BK_NOINLINE void copy_words(uint32_t* d, const uint32_t* s, uint32_t n) {
  while (n >= 4) {
    const uint32_t a = s[0], b = s[1], c = s[2], e = s[3];
    d[0] = a;
    d[1] = b;
    d[2] = c;
    d[3] = e;
    d += 4;
    s += 4;
    n -= 4;
  }
  copy_tail(d, s, n);
}

static BK_NOINLINE void fill_words(uint32_t* d, uint32_t v, uint32_t n) {
  while (n >= 4) {
    d[0] = v;
    d[1] = v;
    d[2] = v;
    d[3] = v;
    d += 4;
    n -= 4;
  }
  while (n--) *d++ = v;
}

static BK_NOINLINE void copy_bytes(uint8_t* d, const uint8_t* s, uint32_t n) {
  while (n--) *d++ = *s++;
}

static BK_NOINLINE uint32_t sum_words(const uint32_t* p, uint32_t n) {
  uint32_t h = 0;
  for (uint32_t i = 0; i < n; ++i) h = (h << 3 | h >> 29) + p[i];
  return h;
}

static BK_NOINLINE uint32_t sum_bytes(const uint8_t* p, uint32_t n) {
  uint32_t h = 0;
  for (uint32_t i = 0; i < n; ++i) h = h * 31u + p[i];
  return h;
}

static BK_NOINLINE void shuffle_structs(uint32_t seed) {
  for (uint32_t i = 0; i < 128; ++i) {
    seed = seed * 1103515245u + 12345u;
    struct vertex t = va[seed >> 25];
    t.x += (int32_t)i;
    t.flags ^= seed;
    vb[i] = t;
  }
  for (uint32_t i = 0; i < 128; ++i) va[i] = vb[127 - i];
}

static BK_NOINLINE void pack(const struct vertex* v, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    out[0] = (uint8_t)v[i].x;
    out[1] = (uint8_t)(v[i].y >> 8);
    out[2] = (uint8_t)v[i].u;
    out[3] = (uint8_t)(v[i].color >> 24);
    out += 4;
  }
}

uint32_t program_main(uint32_t* r) {
  for (uint32_t i = 0; i < 128; ++i) {
    va[i].x = (int32_t)(i * 3u);
    va[i].y = (int32_t)(i * 1000u);
    va[i].z = -(int32_t)i;
    va[i].color = 0xFF000000u | i * 0x010203u;
    va[i].u = (int16_t)i;
    va[i].v = (int16_t)(-2 * (int32_t)i);
    va[i].flags = i;
  }
  uint32_t a = 0, b = 0, c = 0;
  for (uint32_t round = 0; round < BENCH_ROUNDS; ++round) {
    for (uint32_t i = 0; i < 2048; ++i) src[i] = i * 0x01010101u + round;
    copy_words(dst, src, 2048);
    copy_words(src + 1, dst, 2047);
    fill_words(dst + 512, round, 1023);
    a = bk_mix(a, sum_words(dst, 2048) ^ sum_words(src, 2048));
    shuffle_structs(round + 99u);
    pack(va, packed, 128);
    copy_bytes(packed + 512, packed + 1, 511);
    b = bk_mix(b, sum_bytes(packed, 1024));
    c = bk_mix(c, (uint32_t)va[round & 127].x ^ va[(round * 5u) & 127].flags);
  }
  r[0] = a;
  r[1] = b;
  r[2] = c;
  return a;
}
