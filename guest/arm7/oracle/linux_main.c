/* The oracle as a static Linux user program for qemu-arm: one line per
   routine, "name count word word ...", in upper-case hexadecimal. */
#include "routines.h"

static void sys_write(const char* p, uint32_t len) {
  register uint32_t r0 __asm__("r0") = 1;
  register const char* r1 __asm__("r1") = p;
  register uint32_t r2 __asm__("r2") = len;
  register uint32_t r7 __asm__("r7") = 4;
  /* The ARM EABI takes the call number in r7 and the arguments from r0 up. r0 is an in-out operand
     because the kernel returns its result there, and the memory clobber makes the compiler store
     the buffer's bytes before the trap. */
  __asm__ volatile("svc #0" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r7) : "memory");
}

static void sys_exit(uint32_t code) {
  register uint32_t r0 __asm__("r0") = code;
  register uint32_t r7 __asm__("r7") = 1;
  __asm__ volatile("svc #0" : : "r"(r0), "r"(r7));
  for (;;) {
  }
}

static char line[16384];
static uint32_t used;

static void put(char c) {
  if (used < sizeof line) line[used++] = c;
}

static void put_hex(uint32_t v) {
  put(' ');
  /* Walks from the top nibble down and keeps leading zeros, so 0x1F comes out as 0000001F. */
  for (int s = 28; s >= 0; s -= 4) put("0123456789ABCDEF"[(v >> s) & 15]);
}

void _start(void) {
  static uint32_t out[1024];
  for (uint32_t k = 0; k < arm7_routine_count; ++k) {
    const uint32_t n = arm7_routines[k].fn(out);
    used = 0;
    for (const char* p = arm7_routines[k].name; *p; ++p) put(*p);
    put_hex(n);
    for (uint32_t i = 0; i < n; ++i) put_hex(out[i]);
    put('\n');
    sys_write(line, used);
  }
  sys_exit(0);
}
