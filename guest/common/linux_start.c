/* Linux user start of a test program run under qemu-sh4: runs every routine
   of the tables and prints "name count word..." lines in hexadecimal. */
#include "guest.h"

extern const struct guest_routine_entry guest_routines[];
extern const uint32_t guest_routine_count;

__attribute__((noinline)) static long sys_call3(long n, long a, long b, long c) {
  register long r3 __asm__("r3") = n;
  register long r4 __asm__("r4") = a;
  register long r5 __asm__("r5") = b;
  register long r6 __asm__("r6") = c;
  register long r0 __asm__("r0");
  __asm__ volatile("trapa #0x13" : "=r"(r0) : "r"(r3), "r"(r4), "r"(r5), "r"(r6) : "memory", "t");
  return r0;
}

static char line[40000];
static unsigned len;

static void put_str(const char* s) {
  while (*s && len < sizeof line - 1) line[len++] = *s++;
}
static void put_hex(uint32_t v) {
  for (int i = 7; i >= 0; --i) line[len++] = "0123456789ABCDEF"[(v >> (i * 4)) & 15];
}
static void flush_line(void) {
  line[len++] = '\n';
  sys_call3(4, 1, (long)line, len);
  len = 0;
}

static uint32_t out[4096];

void _start(void) {
  /* counted, not ended by a null name: gcc 12 for SH drops the null test
     of such a loop at -O1 and -O2 */
  for (uint32_t k = 0; k < guest_routine_count; ++k) {
    const struct guest_routine_entry* e = &guest_routines[k];
    const uint32_t n = e->fn(out);
    put_str(e->name);
    put_str(" ");
    put_hex(n);
    for (uint32_t i = 0; i < n && i < 4096 && len < sizeof line - 16; ++i) {
      put_str(" ");
      put_hex(out[i]);
    }
    flush_line();
  }
  sys_call3(1, 0, 0, 0);
  for (;;) {
  }
}
