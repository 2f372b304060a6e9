// The SH-4-to-sound-RAM store and byte counters that every guest store, bulk
// load and zero fill into sound RAM bumps.
#pragma once
#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

inline void note_sound_ram_store(DCRuntime& rt, u64 bytes) {
  rt.sh4_aica_writes += 1;
  rt.sh4_aica_bytes += bytes;
}

}  // namespace maltavane_generated
