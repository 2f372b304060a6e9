/* Loads and stores of every width through structs, arrays, pointers and the stack. */
#include "../common/guest.h"

/* Three test routines store known values, read them back or compute on them, append the results as
   32-bit words to out and return how many they wrote. The caller must provide the room: 58 words
   for t_memory, 22 for t_strings and 64 for t_calls. The static buffers are filled again on each
   call before they are read. */
struct rec {
  int8_t b;
  uint8_t ub;
  int16_t h;
  uint16_t uh;
  int32_t w;
  uint32_t uw;
  uint8_t tail[9];
};

static struct rec g_recs[6];
static uint8_t g_bytes[64];

uint32_t t_memory(uint32_t* out) {
  uint32_t n = 0;
  for (int i = 0; i < 6; ++i) {
    struct rec* r = &g_recs[GUEST_OPAQUE(i)];
    /* The start values make the signed fields change sign partway: b is 121 for i = 1 but 130
       wraps to -126 for i = 2, and h goes from 32766 at i = 2 to -32763 at i = 3. */
    r->b = (int8_t)(0x70 + i * 9);
    r->ub = (uint8_t)(0xF0 + i);
    r->h = (int16_t)(0x7FF0 + i * 7);
    r->uh = (uint16_t)(0xFFF0 + i);
    r->w = -i * 100000;
    r->uw = 0x80000000u + (uint32_t)i;
    for (int k = 0; k < 9; ++k) r->tail[k] = (uint8_t)(i * 16 + k * 29);
  }
  for (int i = 0; i < 6; ++i) {
    const struct rec* r = &g_recs[GUEST_OPAQUE(i)];
    out[n++] = (uint32_t)(int32_t)r->b;
    out[n++] = r->ub;
    out[n++] = (uint32_t)(int32_t)r->h;
    out[n++] = r->uh;
    out[n++] = (uint32_t)r->w;
    out[n++] = r->uw;
    uint32_t acc = 0;
    /* Sign extension matters here: for i = 0, k = 8 the stored byte is 232 and enters the sum as
       -24. */
    for (int k = 0; k < 9; ++k) acc = acc * 31 + (uint32_t)(int32_t)(int8_t)r->tail[k];
    out[n++] = acc;
  }
  for (unsigned i = 0; i < sizeof g_bytes; ++i) g_bytes[i] = (uint8_t)(i * 37 + 11);
  for (unsigned i = 0; i + 4 <= sizeof g_bytes; i += 4) {
    const uint32_t idx = GUEST_OPAQUE(i);
    const uint16_t* hw = (const uint16_t*)(g_bytes + idx);
    const uint32_t* lw = (const uint32_t*)(g_bytes + idx);
    out[n++] = *lw ^ ((uint32_t)hw[1] << 3) ^ (uint32_t)(int32_t)(int16_t)hw[0];
  }
  return n;
}

/* Copies, compares and searches of byte strings. */
static const char k_text[] = "The quick brown fox jumps over the lazy dog; 0123456789 ~!@#";

static uint32_t str_len(const char* s) {
  const char* p = s;
  while (*p) ++p;
  return (uint32_t)(p - s);
}

static int str_cmp(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  /* Compared as unsigned bytes, so the sign of plain char does not affect the order. */
  return (int)(uint8_t)*a - (int)(uint8_t)*b;
}

uint32_t t_strings(uint32_t* out) {
  static char buf[80];
  uint32_t n = 0;
  const uint32_t len = str_len(k_text);
  out[n++] = len;
  /* Reverses the text; at i = len the index would wrap below zero, so the terminator is picked
     instead. */
  for (uint32_t i = 0; i <= len; ++i) buf[i] = k_text[len - i == 0 ? len : len - 1 - i];
  buf[len] = 0;
  out[n++] = str_len(buf);
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < len; ++i) h = (h ^ (uint8_t)buf[i]) * 16777619u;
  out[n++] = h;
  out[n++] = (uint32_t)str_cmp(k_text, buf);
  out[n++] = (uint32_t)str_cmp(k_text, k_text);
  out[n++] = (uint32_t)str_cmp("abc", "abd");
  uint32_t upper = 0, digits = 0, spaces = 0;
  for (const char* p = k_text; *p; ++p) {
    /* Capitals go to their forward positions, while the other places keep the reversed text. */
    if (*p >= 'a' && *p <= 'z')
      buf[p - k_text] = (char)(*p - 32), ++upper;
    else if (*p >= '0' && *p <= '9')
      ++digits;
    else if (*p == ' ')
      ++spaces;
  }
  /* Each count stays below 256, so the fields do not overlap: 34, 10 and 10 give 0x000A0A22. */
  out[n++] = upper | (digits << 8) | (spaces << 16);
  for (uint32_t i = 0; i + 4 <= len; i += 4) {
    uint32_t w = 0;
    /* Building from the highest byte down gives the little-endian value on any machine; the first
       word is 0x7E454823. */
    for (int k = 3; k >= 0; --k) w = (w << 8) | (uint8_t)buf[i + (uint32_t)k];
    out[n++] = w;
  }
  return n;
}

/* Calls with many arguments (stack-passed ones), recursion and a jump table. */
static uint32_t many_args(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g,
                          uint32_t h) {
  /* Distinct weights tie each argument to its position; the call for i = 0 gives 3 + 55 + 1300 -
     19 = 1339. */
  return a * 1 + b * 3 + c * 5 + d * 7 + e * 11 + f * 13 + g * 17 + h * 19;
}

static uint32_t fib(uint32_t k) { return k < 2 ? k : fib(k - 1) + fib(k - 2); }

static uint32_t classify(uint32_t v) {
  switch (v & 15) {
    case 0: return 0x11;
    case 1: return v * 3;
    case 2: return v ^ 0x5A5A;
    case 3: return v >> 3;
    case 5: return ~v;
    case 6: return v + 1000;
    case 8: return v << 4;
    case 9: return 77;
    case 11: return v - 19;
    case 12: return v | 0x80000000u;
    case 14: return (v >> 1) ^ v;
    default: return 0xFEED;
  }
}

uint32_t t_calls(uint32_t* out) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < 8; ++i) out[n++] = many_args(i, i + 1, i * 2, i * 3, i ^ 5, i + 100, i * 7, 0xFFFFFFFFu - i);
  for (uint32_t k = 0; k < 16; ++k) out[n++] = fib(GUEST_OPAQUE(k));
  for (uint32_t v = 0; v < 40; ++v) out[n++] = classify(v * 0x01010101u + v);
  return n;
}
