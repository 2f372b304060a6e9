// Floating-point control of the calling thread (x87 and SSE units).
#pragma once
#include <cstdint>

namespace platform {

// Round toward zero when chop, else to nearest; flush denormals when flush.
void set_host_fpu_mode(bool chop, bool flush);

std::uint16_t read_x87_control();
std::uint32_t read_mxcsr();

}  // namespace platform
