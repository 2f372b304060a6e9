// The IP.BIN re-entry guard: restores the bootstrap area from its boot-time
// shadow when the guest calls back into it after overwriting it.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

struct IPBinShadow {
  const DCRuntime* owner;
  u8 bytes[32768];
  u8 armed;
  u8 entered;
  u8 left;
  u8 confirmed;
  u64 confirmed_count;
  u64 suppressed_count;
  u32 hash;
};

// Each machine object that ran the boot set-up has its own shadow. This is
// the thread's view: the shadow of the machine that used the guard on this
// thread last (all zero when there is none or that machine is gone).
ORSOMAR_API IPBinShadow& dc_ipbin_shadow();

// True when a guest address lies in the bootstrap area (any mirror).
constexpr bool dc_in_ipbin_area(u32 addr) { return (addr & 0x1FFFFFFFu) - 0x0C008000u <= 0x7FFFu; }

// The dispatcher's gate: this runtime has an armed shadow, the program area
// has been entered, no re-entry is being handled and target is in the area.
ORSOMAR_API bool dc_ipbin_guard_wanted(const DCRuntime& rt, u32 target);

// True for a confirmed re-entry (the area was restored), false otherwise.
ORSOMAR_API bool ipbin_reentry_guard(DCRuntime& rt, u32 target, const char* reason, u32 sp, u32 pr);

// Resets the shadow and captures guest 0x8C008000-0x8C00FFFF for rt.
ORSOMAR_API void dc_ipbin_capture_shadow(DCRuntime& rt);

}  // namespace maltavane_generated
