/* Numbers as game code keeps them: records sorted three ways (quicksort with
   a comparison callback, heapsort, a stable merge sort) and searched,
   fixed-point 16.16 maths (multiply, divide, square root, sine from a
   quarter-wave table, a 3x3 rotation), single- and double-precision
   floating point (vector maths, a spring integrated over many steps,
   conversions both ways) and 64-bit integer arithmetic. */
#include <stdint.h>

#include "program.h"

// Sorts and searches generated records, then exercises fixed-point, floating-point and 64-bit
// arithmetic, storing a fingerprint of each outcome in a result word. The sorts work on fresh
// copies of one generated array, so they all start from the same order. The generator state must
// be seeded before the records are made, and build_sine must fill the quarter-wave table before a
// sine, cosine or rotation is asked for. Much of the outcome depends on rounding and on the order
// of operations, so a rearranged formula can change the results.
struct record {
  uint32_t key;
  int16_t score;
  uint16_t id;
};

enum { kRecords = 200 };
// base_records keeps the generated order, work is sorted in place, and scratch is the buffer of
// merge_sort.
static struct record base_records[kRecords], work[kRecords], scratch[kRecords];

static uint32_t rng_state;
// Xorshift generator. A zero state would stay zero forever, so the seed must not be zero.
static uint32_t rng(void) {
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 17;
  rng_state ^= rng_state << 5;
  return rng_state;
}

typedef int (*compare_fn)(const struct record*, const struct record*);

static int by_key(const struct record* a, const struct record* b) {
  // Compares instead of subtracting, because the difference of two 32-bit unsigned keys need not
  // fit an int.
  return a->key < b->key ? -1 : a->key > b->key ? 1 : 0;
}
static int by_score_then_id(const struct record* a, const struct record* b) {
  if (a->score != b->score) return a->score < b->score ? -1 : 1;
  // The id settles equal scores, so no two records tie and even an unstable sort has one possible
  // result. The 16-bit ids cannot overflow the subtraction.
  return (int)a->id - (int)b->id;
}

static void swap_records(struct record* a, struct record* b) {
  const struct record t = *a;
  *a = *b;
  *b = t;
}

static void quick_sort(struct record* v, int lo, int hi, compare_fn cmp) {
  while (lo < hi) {
    // The pivot is a copy because the swaps below may move the original.
    const struct record pivot = v[(lo + hi) / 2];
    int i = lo, j = hi;
    while (i <= j) {
      while (cmp(&v[i], &pivot) < 0) ++i;
      while (cmp(&v[j], &pivot) > 0) --j;
      // Swapping also when i equals j moves both indices past that element; without that the loop
      // would not end.
      if (i <= j) swap_records(&v[i++], &v[j--]);
    }
    // Recurses into the smaller part and loops on the larger, which keeps the depth near log2 of
    // the count, about 8 for 200 records, even with bad pivots.
    if (j - lo < hi - i) {
      quick_sort(v, lo, j, cmp);
      lo = i;
    } else {
      quick_sort(v, i, hi, cmp);
      hi = j;
    }
  }
}

// Restores a max-heap on keys below start; end is the last valid index, not a count.
static void sift_down(struct record* v, int start, int end) {
  int root = start;
  while (2 * root + 1 <= end) {
    int child = 2 * root + 1;
    // Takes the larger child, so that after the swap the parent is not below either one. The bound
    // is tested first because the last parent may have one child.
    if (child + 1 <= end && v[child].key < v[child + 1].key) ++child;
    if (v[root].key >= v[child].key) return;
    swap_records(&v[root], &v[child]);
    root = child;
  }
}

static void heap_sort(struct record* v, int n) {
  // Starts at the last parent: for n = 200 that is 99, whose child is 199. Leaves are heaps
  // already.
  for (int start = (n - 2) / 2; start >= 0; --start) sift_down(v, start, n - 1);
  for (int end = n - 1; end > 0; --end) {
    // Moves the largest key behind the shrinking heap, then repairs the root.
    swap_records(&v[0], &v[end]);
    sift_down(v, 0, end - 1);
  }
}

static void merge_sort(struct record* v, struct record* tmp, int n) {
  // Bottom-up merging without recursion; 200 records take eight passes, widths 1 to 128.
  for (int width = 1; width < n; width *= 2) {
    for (int lo = 0; lo < n; lo += 2 * width) {
      // Both bounds are cut at n, so a short last run merges correctly and a missing right run is
      // just copied.
      int mid = lo + width < n ? lo + width : n;
      int hi = lo + 2 * width < n ? lo + 2 * width : n;
      // The right run wins only with a strictly lower score; on a tie the left record goes first,
      // which makes the sort stable.
      int i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = v[j].score < v[i].score ? v[j++] : v[i++];
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
    }
    for (int i = 0; i < n; ++i) v[i] = tmp[i];
  }
}

// Needs ascending keys. A miss returns -1 - lo, where lo is the insertion point: -1 for a key
// below all, -201 for one above all 200. Among equal keys it may return any of them.
static int binary_search(const struct record* v, int n, uint32_t key) {
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (v[mid].key == key) return mid;
    if (v[mid].key < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1 - lo;
}

// Multiplying before adding makes the position count, so the same records in another order give
// another value.
static uint32_t order_signature(const struct record* v, int n) {
  uint32_t s = 0;
  for (int i = 0; i < n; ++i) s = s * 2654435761u + v[i].id + ((uint32_t)(uint16_t)v[i].score << 16);
  return s;
}

static void copy_records(struct record* dst, const struct record* src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = src[i];
}

/* 16.16 fixed point. */
typedef int32_t fixed;
#define FIX(x) ((fixed)((x)*65536.0))

// The 64-bit product keeps the high bits: 1.5 * 2.0 is 98304 * 131072 >> 16 = 196608, which is
// 3.0. The shift rounds down, while fix_div truncates toward zero.
static fixed fix_mul(fixed a, fixed b) { return (fixed)(((int64_t)a * b) >> 16); }
static fixed fix_div(fixed a, fixed b) {
  // A zero divisor yields the extreme value with the sign of a; 0 / 0 gives INT32_MAX.
  return b == 0 ? (a < 0 ? INT32_MIN : INT32_MAX) : (fixed)(((int64_t)a << 16) / b);
}

static fixed fix_sqrt(fixed x) {
  if (x <= 0) return 0;
  // Integer root of x * 65536, which lands back in 16.16: 4.0 becomes 2^34, whose root 2^17 is
  // 2.0. bit starts at the highest power of four that v, below 2^47, can reach.
  uint64_t v = (uint64_t)x << 16, r = 0, bit = (uint64_t)1 << 46;
  while (bit > v) bit >>= 2;
  while (bit) {
    // Tries one result bit per round, from the top, and keeps it if the remainder allows.
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return (fixed)r;
}

/* sine of a 10-bit angle from a 257-entry quarter wave built by recurrence */
static fixed quarter[257];
static void build_sine(void) {
  // sin((i+1)x) = 2cos(x)sin(ix) - sin((i-1)x), in 2.30 for accuracy
  const int64_t c = 1073721611;     // cos(pi/512) in 2.30
  int64_t prev = 0, cur = 6588356;  // sin(pi/512) in 2.30
  quarter[0] = 0;
  for (int i = 1; i <= 256; ++i) {
    // Drops from 30 to 16 fraction bits, adding half first so that it rounds to nearest.
    quarter[i] = (fixed)((cur + (1 << 13)) >> 14);
    const int64_t next = ((2 * c * cur) >> 30) - prev;
    prev = cur;
    cur = next;
  }
}
static fixed fix_sin(uint32_t angle) {
  // A full turn is 1024 units, so larger angles wrap around.
  angle &= 1023;
  const uint32_t q = angle >> 8, i = angle & 255;
  switch (q) {
    case 0: return quarter[i];
    // The second and fourth quadrants read the table backwards: angle 300 uses entry 256 - 44 =
    // 212. Angle 256 needs entry 256 itself, hence 257 entries.
    case 1: return quarter[256 - i];
    case 2: return -quarter[i];
    default: return -quarter[256 - i];
  }
}
static fixed fix_cos(uint32_t angle) { return fix_sin(angle + 256); }

struct fvec3 {
  fixed x, y, z;
};
static struct fvec3 rotate_z(struct fvec3 v, uint32_t angle) {
  const fixed s = fix_sin(angle), c = fix_cos(angle);
  struct fvec3 r = {fix_mul(v.x, c) - fix_mul(v.y, s), fix_mul(v.x, s) + fix_mul(v.y, c), v.z};
  return r;
}

/* Floating point. */
struct vec3 {
  float x, y, z;
};
static struct vec3 v_add(struct vec3 a, struct vec3 b) {
  struct vec3 r = {a.x + b.x, a.y + b.y, a.z + b.z};
  return r;
}
static struct vec3 v_scale(struct vec3 a, float s) {
  struct vec3 r = {a.x * s, a.y * s, a.z * s};
  return r;
}
static float v_dot(struct vec3 a, struct vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static struct vec3 v_cross(struct vec3 a, struct vec3 b) {
  struct vec3 r = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  return r;
}
static float f_sqrt(float x) { return __builtin_sqrtf(x); }
static struct vec3 v_normalise(struct vec3 a) {
  const float len = f_sqrt(v_dot(a, a));
  // A zero vector comes back unchanged instead of being divided by zero.
  return len > 0.0f ? v_scale(a, 1.0f / len) : a;
}

static uint32_t float_bits(float f) {
  union {
    float f;
    uint32_t u;
  } c;
  c.f = f;
  return c.u;
}
static uint32_t double_bits_hi_lo(double d) {
  union {
    double d;
    uint64_t u;
  } c;
  c.d = d;
  // Folds both halves together so that the low mantissa bits count too.
  return (uint32_t)(c.u >> 32) ^ (uint32_t)c.u;
}

/* A damped spring, semi-implicit Euler, in double precision. */
static double spring(int steps, double k, double damping) {
  double x = 1.0, v = 0.0, energy = 0.0;
  const double dt = 1.0 / 60.0;
  for (int i = 0; i < steps; ++i) {
    const double a = -k * x - damping * v;
    // Velocity is updated first and the position then uses the new value; swapping the two lines
    // would be plain Euler, which gains energy.
    v += a * dt;
    x += v * dt;
    energy += 0.5 * v * v + 0.5 * k * x * x;
  }
  return x * 1000.0 + energy;
}

uint32_t program_main(uint32_t* results) {
  for (int i = 0; i < kResultWords; ++i) results[i] = 0;
  rng_state = 2463534242u;
  for (int i = 0; i < kRecords; ++i) {
    base_records[i].key = rng() % 5000u;
    base_records[i].score = (int16_t)((int)(rng() % 2001u) - 1000);
    base_records[i].id = (uint16_t)i;
  }

  // 0-6: sorting and searching
  copy_records(work, base_records, kRecords);
  quick_sort(work, 0, kRecords - 1, by_key);
  results[0] = order_signature(work, kRecords);
  int found = 0, missing = 0;
  // Probes the 136 multiples of 37 below 5000. work must still be in key order here.
  for (uint32_t k = 0; k < 5000u; k += 37) {
    const int at = binary_search(work, kRecords, k);
    if (at >= 0)
      found += at;
    else
      missing += -1 - at;
  }
  // Insertion points add up to at most 136 * 200 = 27200, so the missing sum stays inside the low
  // half.
  results[1] = (uint32_t)found * 65536u + (uint32_t)missing;
  copy_records(work, base_records, kRecords);
  quick_sort(work, 0, kRecords - 1, by_score_then_id);
  results[2] = order_signature(work, kRecords);
  copy_records(work, base_records, kRecords);
  heap_sort(work, kRecords);
  // Heapsort is not stable, so this hashes the keys alone and ignores the order among equal ones.
  uint32_t keys = 0;
  for (int i = 0; i < kRecords; ++i) keys = keys * 31 + work[i].key;
  results[3] = keys;
  copy_records(work, base_records, kRecords);
  merge_sort(work, scratch, kRecords);
  results[4] = order_signature(work, kRecords);  // stable: ties keep their order

  // 5-13: fixed point
  build_sine();
  fixed acc = 0;
  for (uint32_t a = 0; a < 1024; a += 7) acc += fix_mul(fix_sin(a), fix_cos(a * 3));
  results[5] = (uint32_t)acc;
  results[6] = (uint32_t)fix_sqrt(FIX(2.0));
  results[7] = (uint32_t)fix_sqrt(FIX(12345.678));
  results[8] = (uint32_t)fix_div(FIX(-355.0), FIX(113.0));
  results[9] = (uint32_t)fix_div(FIX(1.0), 0);
  struct fvec3 p = {FIX(10.0), FIX(-3.5), FIX(2.0)};
  // 40 turns of 29 units make 1160, one full turn and 136 units. The rounding of each step
  // accumulates, and result 12 shows how far the length has drifted from about 10.59.
  for (int i = 0; i < 40; ++i) p = rotate_z(p, 29);
  results[10] = (uint32_t)p.x;
  results[11] = (uint32_t)p.y;
  results[12] = (uint32_t)(fix_sqrt(fix_mul(p.x, p.x) + fix_mul(p.y, p.y)));
  results[13] = (uint32_t)quarter[128] ^ ((uint32_t)quarter[256] << 8);

  // 14-22: floating point
  struct vec3 a = {1.5f, -2.25f, 3.0f}, b = {0.5f, 4.0f, -1.0f};
  struct vec3 c = v_cross(a, b);
  results[14] = float_bits(v_dot(a, b));
  results[15] = float_bits(c.x) ^ float_bits(c.y) * 3u ^ float_bits(c.z) * 7u;
  struct vec3 n = v_normalise(v_add(c, v_scale(a, 0.75f)));
  results[16] = float_bits(n.x) + float_bits(n.y) + float_bits(n.z);
  float total = 0.0f;
  // Adds the largest terms first in single precision, so the sum depends on this order.
  for (int i = 1; i <= 300; ++i) total += 1.0f / (float)(i * i);
  results[17] = float_bits(total);
  results[18] = double_bits_hi_lo(spring(600, 40.0, 0.8));
  int32_t ints = 0;
  // Conversions truncate toward zero: i = -1 gives -2 from -2.7 and 0 from -0.33.
  for (int i = -50; i < 50; ++i) ints += (int32_t)((float)i * 2.7f) + (int32_t)((double)i / 3.0);
  results[19] = (uint32_t)ints;
  uint32_t unsigned_sum = 0;
  // The values cross the sign bit at i = 1 and wrap at i = 9, so the conversion to double must
  // treat them as unsigned.
  for (uint32_t i = 0; i < 20; ++i) unsigned_sum += (uint32_t)((double)(0x7FFFFFF0u + i * 0x10000000u) * 0.5);
  results[20] = unsigned_sum;
  results[21] = float_bits((float)spring(120, 9.0, 0.1));

  // 22-27: 64-bit integers
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < 64; ++i) h = (h ^ (uint64_t)i) * 1099511628211ull;
  results[22] = (uint32_t)(h >> 32);
  results[23] = (uint32_t)h;
  const int64_t big = -123456789012345ll;
  // Signed division truncates toward zero, so the remainder below takes the dividend's negative
  // sign.
  results[24] = (uint32_t)(big / 1000003);
  results[25] = (uint32_t)(big % 1000003);
  results[26] = (uint32_t)((uint64_t)0xFEDCBA9876543210ull / 0x12345u);
  // Shifts bind tighter than ^, so the right side is (0x1234 << 40) >> 20 before the two are
  // combined.
  results[27] = (uint32_t)(((uint64_t)0xFEDCBA9876543210ull >> 13) ^ ((uint64_t)0x1234 << 40) >> 20);
  return results[0];
}
