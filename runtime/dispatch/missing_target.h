// The two ways guest execution ends with an error instead of a guess.
#pragma once
#include <string>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Diagnostic text for a guest call or jump that nothing can serve.
ORSOMAR_API std::string missing_target_report(const DCRuntime& rt, u32 target, u32 guest_pc, const SH4Context& ctx);

// Raises "Unimplemented DCIR/SH-4 operation at 0x<pc>: <what>".
[[noreturn]] ORSOMAR_API void dc_unimplemented(u32 pc, const char* what);

// "0x" is not included; 8 upper-case digits, zero-padded.
std::string dc_hex8(u32 v);

}  // namespace maltavane_generated
