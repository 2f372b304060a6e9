/* Linux user start for qemu-sh4: runs the benchmark for the iteration count
   given as the first argument and exits with the low byte of the checksum. */
#include "../common/guest.h"

uint32_t bench_run(uint32_t iterations);

__attribute__((noinline)) static void sys_exit(long code) {
  register long r3 __asm__("r3") = 1;
  register long r4 __asm__("r4") = code;
  __asm__ volatile("trapa #0x11" : : "r"(r3), "r"(r4) : "memory");
}

__attribute__((used)) static void start_c(long* sp) {
  uint32_t n = 0;
  if (sp[0] > 1)
    for (const char* p = (const char*)sp[2]; *p >= '0' && *p <= '9'; ++p) n = n * 10 + (uint32_t)(*p - '0');
  sys_exit((long)(bench_run(n) & 0x7F));
}

__asm__(".text\n.global _start\n_start:\n mov r15,r4\n mov.l 1f,r0\n jmp @r0\n nop\n.align 2\n1: .long start_c\n");
