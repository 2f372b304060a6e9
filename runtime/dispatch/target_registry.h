// Which host routine serves a guest address, and when it can no longer be trusted.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// The registered address that serves addr: addr itself when registered, its
// learned relocation template, else the P1 or P2 mirror of a main-RAM address
// that is registered, else addr.
ORSOMAR_API u32 dc_canonical_code_target(const DCRuntime& rt, u32 addr);

// Records the 32 code bytes at every registered routine in the first 64 KiB
// of main RAM and clears the relocation cache.
ORSOMAR_API void dc_capture_static_code_signatures(DCRuntime& rt);

// True when the guest code that target's routine was made from has changed.
ORSOMAR_API bool dc_registered_static_code_overwritten(DCRuntime& rt, u32 target);

// Records guest bytes [begin, end) that the routine fn was made from (its
// instructions and the literals it reads; the game module registers them for
// every routine). Code elsewhere counts as a copy of such a routine only when
// all of its recorded bytes are equal there at the same distance; a routine
// with none recorded is compared on its first 32 bytes.
ORSOMAR_API void dc_register_code_range(DCRuntime& rt, GuestRoutineFn fn, u32 begin, u32 end);

// True, with out = the registered address whose code now also lies at pc,
// when exactly one registered routine fits; out is untouched otherwise.
ORSOMAR_API bool find_relocated_target(DCRuntime& rt, u32 pc, u32& out);

// The code at a relocated address when the dispatcher bound it to a
// template; a binding whose code the guest has replaced since is not used.
void dc_code_binding_remember(DCRuntime& rt, u32 addr);
// True when addr has no recorded binding code or still holds it.
bool dc_code_binding_unchanged(const DCRuntime& rt, u32 addr);

// Main-RAM helpers shared by the dispatch files.
constexpr bool dc_code_window_fits(u32 addr) { return dc_is_main_ram(addr) && dc_ram_offset(addr) <= 0xFFFFE0u; }

}  // namespace maltavane_generated
