// Placeholder registrations until the dispatcher work lands: no native
// override and no signature table yet.
#include "runtime/core/dc_runtime.h"
#include "runtime/dispatch/target_registry.h"

namespace maltavane_generated {

void dc_capture_static_code_signatures(DCRuntime&) {}
void register_native_overrides(DCRuntime&) {}
void register_probe_overrides(DCRuntime& rt, bool, bool, bool, bool a_then_start, bool) {
  rt.probe_a_then_start = a_then_start ? 1 : 0;
}

}  // namespace maltavane_generated
