// Registration of the runtime's own routines and of the static code
// signatures of registered targets.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Records the 32 guest bytes at every registered target in the first 64 KiB
// of main RAM as its static code signature; clears the relocation cache.
ORSOMAR_API void dc_capture_static_code_signatures(DCRuntime& rt);
// The runtime's native replacements of guest routines.
ORSOMAR_API void register_native_overrides(DCRuntime& rt);
// Scripted-input switches; only a_then_start is kept.
ORSOMAR_API void register_probe_overrides(DCRuntime& rt, bool skip_audio, bool no_input, bool video_default,
                                          bool a_then_start, bool start_burst);

}  // namespace maltavane_generated
