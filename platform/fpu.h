// Floating-point control of the calling thread (x87 and SSE units).
#pragma once
#include <cstdint>

namespace platform {

// Round toward zero when chop, else to nearest; flush denormals when flush.
void set_host_fpu_mode(bool chop, bool flush);

std::uint16_t read_x87_control();
std::uint32_t read_mxcsr();

// Host work on a thread that runs guest code (reports, statistics, rendering,
// mixing) computes in the host's default mode: round to nearest, denormals
// kept. The scope puts the calling thread into that mode and gives back the
// previous rounding and denormal settings on exit, unwinding included. It
// belongs at the entries of host work, never on guest instruction paths: a
// guest FPSCR write inside the scope would be undone on exit.
class HostFpuDefaultScope {
 public:
  HostFpuDefaultScope();
  ~HostFpuDefaultScope();
  HostFpuDefaultScope(const HostFpuDefaultScope&) = delete;
  HostFpuDefaultScope& operator=(const HostFpuDefaultScope&) = delete;

 private:
  std::uint16_t saved_x87_;
  std::uint32_t saved_mxcsr_;
};

}  // namespace platform
