// The SH-4 interpreter: the fallback routine for guest code in main RAM that
// has no translated routine, with its entry learning, seed file and snapshots.
#pragma once
#include <string>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// The interpreter's counters, in print order of dc_sh4_interp_print_stats.
struct DCSh4InterpStats {
  u64 calls;             // dc_sh4_interp_function calls
  u64 instructions;      // guest instructions executed, delay slots included
  u64 entries;           // entry notes that were not resume points
  u64 seeds_written;     // new boot-image entries
  u64 runtime_code;      // new run-time code entries
  u64 aot_calls;         // interpreted calls whose target is translated
  u64 aot_tail;          // interpreted jumps that leave for translated code
  u64 irq;               // returns because a tick accepted an interrupt
  u64 sleep;             // SLEEP instructions executed
  u64 trapa;             // TRAPA instructions executed
  u64 slot_pc_relative;  // PC-relative loads and MOVA executed in a delay slot
};

// Runs guest code from ctx.pc; a GuestRoutineFn.
ORSOMAR_API void dc_sh4_interp_function(SH4Context& ctx, DCRuntime& rt);

// True when the interpreter is on and target is an even main-RAM address.
ORSOMAR_API bool dc_sh4_interp_accepts(DCRuntime& rt, u32 target);
// Entry learning: classifies a new entry, appends it to the seed file, offers
// run-time code to the snapshot step.
ORSOMAR_API void dc_sh4_interp_note_entry(DCRuntime& rt, u32 entry, u32 caller);
// The boot image as loaded into RAM, the reference for entry classification.
ORSOMAR_API void dc_sh4_interp_set_reference_image(DCRuntime& rt, u32 base, const u8* bytes, u64 len);
// True when the code at address is still the boot image's own code there.
ORSOMAR_API bool dc_sh4_interp_boot_image_code(DCRuntime& rt, u32 address);
ORSOMAR_API void dc_sh4_interp_configure(DCRuntime& rt, bool enabled, const std::string& seed_path, bool trace);
ORSOMAR_API void dc_sh4_interp_configure_dynamic(DCRuntime& rt, bool enabled, const std::string& dir);
ORSOMAR_API bool dc_sh4_interp_enabled(DCRuntime& rt);
ORSOMAR_API DCSh4InterpStats dc_sh4_interp_stats(DCRuntime& rt);
ORSOMAR_API void dc_sh4_interp_print_stats(DCRuntime& rt);
// Drops the runtime's interpreter state; the next use starts afresh.
ORSOMAR_API void dc_sh4_interp_reset(DCRuntime& rt);

}  // namespace maltavane_generated
