// The interpreter states of all runtimes (one per machine object, in a side
// table), their environment switches, the exported configuration and the
// statistics.
#include <cstdio>
#include <iostream>

#include "platform/env.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/env_flag.h"
#include "runtime/core/log.h"
#include "runtime/core/side_table.h"
#include "runtime/dispatch/interp_internal.h"

namespace maltavane_generated {
namespace {

// An unset or empty variable leaves the field as it was, so clearing a variable in the shell
// cannot blank a path.
void env_text(const char* name, std::string& field) {
  const auto v = platform::get_env(name);
  if (v && !v->empty()) field = *v;
}

// False when the line could not be written.
bool print_summary(const SH4InterpState& s) {
  // A state that ran no guest code stays silent and counts as written, so the exit loop carries on
  // to the next one.
  if (s.stats.calls == 0) return true;
  dc_log_eprintf(
      "[MLV SH4-INTERP] summary: entries=%llu seeds-written=%llu runtime-code=%llu calls=%llu "
      "instructions=%llu\n",
      static_cast<unsigned long long>(s.stats.entries), static_cast<unsigned long long>(s.stats.seeds_written),
      static_cast<unsigned long long>(s.stats.runtime_code), static_cast<unsigned long long>(s.stats.calls),
      static_cast<unsigned long long>(s.stats.instructions));
  // The stream state of std::cerr serves as the result of the write.
  return static_cast<bool>(std::cerr);
}

// A machine object that goes away takes its state along (after its summary),
// so a later runtime at the same address starts clean.
struct InterpStateTag {
  static void before_detach(SH4InterpState& s) { print_summary(s); }
};
using InterpStates = RuntimeSideTable<SH4InterpState, InterpStateTag>;

// Process exit: the summary of every state that ran guest code.
struct ExitSummaries {
  ~ExitSummaries() {
    bool ok = true;
    InterpStates::for_each([&ok](const DCRuntime*, SH4InterpState& s) {
      // Once a summary fails, ok stays false and the remaining states are passed over.
      if (ok) ok = print_summary(s);
    });
  }
};

// The flags are overwritten whether or not their variables are set: the interpreter defaults to
// on, tracing and dynamic AOT to off.
void read_environment(SH4InterpState& s) {
  s.enabled = dc_env_flag_default_on("MLV_SH4_INTERP") ? 1 : 0;
  s.trace = dc_env_flag_default_off("MLV_SH4_INTERP_TRACE") ? 1 : 0;
  s.dynamic_aot = dc_env_flag_default_off("MLV_SH4_DYNAMIC_AOT") ? 1 : 0;
  env_text("MLV_SH4_DYNAMIC_DIR", s.snapshot_dir);
  env_text("MLV_SH4_INTERP_SEEDS", s.seed_path);
}

}  // namespace

SH4InterpState& interp_state_for(DCRuntime& rt) {
  // Constructed on the first request for a state, so a process that never asks for one prints
  // nothing at exit.
  static ExitSummaries at_exit;  // creation is safe against concurrent first use
  SH4InterpState& s = InterpStates::get(rt);
  // The environment is read once per state, on first access; later changes to the variables have
  // no effect on it.
  if (!s.env_read) {
    s.env_read = 1;
    read_environment(s);
  }
  return s;
}

// An odd target such as 0x8C010001 is refused by the low-bit test, since SH-4 instructions are 16
// bits wide and aligned.
bool dc_sh4_interp_accepts(DCRuntime& rt, u32 target) {
  const SH4InterpState& s = interp_state_for(rt);
  return s.enabled && (target & 1u) == 0 && dc_is_main_ram(target);
}

// Copies the image. A null pointer or zero length clears the earlier one, and has_reference
// follows the result, so test it before using reference_base.
void dc_sh4_interp_set_reference_image(DCRuntime& rt, u32 base, const u8* bytes, u64 len) {
  SH4InterpState& s = interp_state_for(rt);
  s.reference_base = base;
  if (len != 0 && bytes)
    s.reference_image.assign(bytes, bytes + len);
  else
    s.reference_image.clear();
  s.has_reference = s.reference_image.empty() ? 0 : 1;
}

// The lookup has already read the environment, so these arguments replace its values, even with an
// empty path. Clearing the two seed marks lets the new path start afresh; the dynamic AOT settings
// stay.
void dc_sh4_interp_configure(DCRuntime& rt, bool enabled, const std::string& seed_path, bool trace) {
  SH4InterpState& s = interp_state_for(rt);
  s.enabled = enabled ? 1 : 0;
  s.seed_path = seed_path;
  s.trace = trace ? 1 : 0;
  s.env_read = 1;
  s.seeds_loaded = 0;
  s.seed_write_failed = 0;
}

// Unlike the environment reader, this stores an empty directory too.
void dc_sh4_interp_configure_dynamic(DCRuntime& rt, bool enabled, const std::string& dir) {
  SH4InterpState& s = interp_state_for(rt);
  s.dynamic_aot = enabled ? 1 : 0;
  s.snapshot_dir = dir;
}

bool dc_sh4_interp_enabled(DCRuntime& rt) { return interp_state_for(rt).enabled != 0; }

DCSh4InterpStats dc_sh4_interp_stats(DCRuntime& rt) { return interp_state_for(rt).stats; }

// Prints even when no calls were made, unlike the summary.
void dc_sh4_interp_print_stats(DCRuntime& rt) {
  const DCSh4InterpStats& s = interp_state_for(rt).stats;
  dc_log_eprintf(
      "[MLV SH4-INTERP] entries=%llu seeds-written=%llu runtime-code=%llu calls=%llu instructions=%llu "
      "aot-calls=%llu aot-tail=%llu irq=%llu sleep=%llu trapa=%llu\n",
      static_cast<unsigned long long>(s.entries), static_cast<unsigned long long>(s.seeds_written),
      static_cast<unsigned long long>(s.runtime_code), static_cast<unsigned long long>(s.calls),
      static_cast<unsigned long long>(s.instructions), static_cast<unsigned long long>(s.aot_calls),
      static_cast<unsigned long long>(s.aot_tail), static_cast<unsigned long long>(s.irq),
      static_cast<unsigned long long>(s.sleep), static_cast<unsigned long long>(s.trapa));
}

// Drops configuration and statistics together; configure again afterwards if the environment's
// values are not wanted.
void dc_sh4_interp_reset(DCRuntime& rt) { InterpStates::erase(rt); }

}  // namespace maltavane_generated
