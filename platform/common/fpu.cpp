#include "platform/fpu.h"

#include <xmmintrin.h>

namespace platform {
namespace {

constexpr std::uint16_t kX87Rounding = 0x0C00u;
// SSE: flush-to-zero (bit 15), rounding (bits 13-14), denormals-are-zero (bit 6).
constexpr std::uint32_t kMxcsrModeBits = (1u << 15) | (3u << 13) | (1u << 6);
// SSE exception status flags (bits 0-5), left as the host work raised them.
constexpr std::uint32_t kMxcsrFlags = 0x3Fu;

void write_x87_control(std::uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }

}  // namespace

std::uint16_t read_x87_control() {
  std::uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}

std::uint32_t read_mxcsr() { return _mm_getcsr(); }

void set_host_fpu_mode(bool chop, bool flush) {
  // x87: rounding control in bits 10-11 (11 = toward zero). The x87 unit has
  // no flush-to-zero; denormal handling there follows the SSE unit's setting
  // for the code this program runs, which is all SSE.
  std::uint16_t cw = read_x87_control();
  std::uint16_t new_cw = static_cast<std::uint16_t>((cw & ~0x0C00u) | (chop ? 0x0C00u : 0u));
  if (new_cw != cw) {
    __asm__ __volatile__("fldcw %0" : : "m"(new_cw));
  }
  // SSE: flush-to-zero bit 15, rounding bits 13-14; every other bit kept.
  std::uint32_t csr = _mm_getcsr();
  std::uint32_t new_csr = csr & ~((1u << 15) | (3u << 13));
  if (flush) new_csr |= (1u << 15);
  if (chop) new_csr |= (3u << 13);
  if (new_csr != csr) _mm_setcsr(new_csr);
}

HostFpuDefaultScope::HostFpuDefaultScope() : saved_x87_(read_x87_control()), saved_mxcsr_(_mm_getcsr()) {
  if (saved_x87_ & kX87Rounding) write_x87_control(static_cast<std::uint16_t>(saved_x87_ & ~kX87Rounding));
  if (saved_mxcsr_ & kMxcsrModeBits) _mm_setcsr(saved_mxcsr_ & ~kMxcsrModeBits);
}

HostFpuDefaultScope::~HostFpuDefaultScope() {
  if (read_x87_control() != saved_x87_) write_x87_control(saved_x87_);
  const std::uint32_t csr = _mm_getcsr();
  const std::uint32_t back = (saved_mxcsr_ & ~kMxcsrFlags) | (csr & kMxcsrFlags);
  if (back != csr) _mm_setcsr(back);
}

}  // namespace platform
