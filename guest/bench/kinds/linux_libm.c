/* What glibc's sin and cos in libm.a reach beyond libm, for the Linux user
   builds, which start without the C library: the stack protector's guard,
   the FPSCR pair libgcc's __set_fpscr keeps, and errno (only set on a domain
   error, which the programs never make). */
unsigned long __stack_chk_guard = 0x5A17C3E1ul;
void __stack_chk_fail(void) {
  for (;;) {
  }
}
int __fpscr_values[2];
__thread int errno;
