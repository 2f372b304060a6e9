// Guest calls nest on the host stack. A host program that knows how much
// stack it gave the guest sets a reserve; a guest call chain that eats into
// it ends the run with an error instead of overrunning the stack.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Bytes that must stay free on the emulation thread's stack; 0 turns the check off.
ORSOMAR_API void dc_host_stack_set_reserve(u64 bytes);
ORSOMAR_API u64 dc_host_stack_reserve();
// Throws "Guest call chain too deep ..." when fewer than the reserved bytes are left.
ORSOMAR_API void dc_host_stack_check(const SH4Context& ctx);

}  // namespace maltavane_generated
