/* The same programs as Linux user programs for qemu-sh4 and as host
   programs: run the entry, print the result words in hexadecimal. */
#include <stdint.h>

#include "program.h"

#if defined(__sh__)
static long sys3(long n, long a, long b, long c) {
  register long r3 __asm__("r3") = n;
  register long r4 __asm__("r4") = a;
  register long r5 __asm__("r5") = b;
  register long r6 __asm__("r6") = c;
  __asm__ volatile("trapa #0x13" : "+r"(r3) : "r"(r4), "r"(r5), "r"(r6) : "memory", "t");
  return r3;
}
static void out(const char* s, long n) { sys3(4, 1, (long)s, n); }
static void quit(int code) { sys3(1, code, 0, 0); }
#else
#include <stdlib.h>
#include <unistd.h>
static void out(const char* s, long n) { (void)!write(1, s, (size_t)n); }
static void quit(int code) { exit(code); }
#endif

static uint32_t results[kResultWords];

static void run(void) {
  program_main(results);
  for (int i = 0; i < kResultWords; ++i) {
    char line[12];
    for (int d = 0; d < 8; ++d) line[d] = "0123456789ABCDEF"[(results[i] >> (28 - 4 * d)) & 15];
    line[8] = '\n';
    out(line, 9);
  }
}

#if defined(__sh__)
void _start(void) {
  run();
  quit(0);
}
#else
int main(void) {
  run();
  return 0;
}
#endif
