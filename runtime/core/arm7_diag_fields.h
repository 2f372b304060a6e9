// Where the machine core keeps its entries of the ARM7 diagnostics record:
// the SH-4-to-sound-RAM store and byte counters that every guest store, bulk
// load and zero fill into sound RAM bumps, and the snapshot taken when the
// guest releases the ARM7 from reset.
#pragma once
#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

// ARM7Diag::sh4_writes is the store count; then, in ARM7Diag::counters:
enum ARM7DiagCounter : unsigned {
  kDiagSoundRamBytes = 0,        // bytes stored by the SH-4
  kDiagReleases = 1,             // releases from reset
  kDiagReleaseWrites = 2,        // store count at the last release
  kDiagReleaseBytes = 3,         // byte count at the last release
  kDiagReleaseNonZero = 4,       // non-zero sound-RAM bytes at the last release
  kDiagReleaseFirstNonZero = 5,  // offset of the first of them, all ones when none
  kDiagReleaseWords = 6,         // 6-9: sound-RAM words 0-7, two per counter, low word first
  kDiagRunFirst = 10,            // 10-11: run counters, zeroed at release
};

inline void note_sound_ram_store(DCRuntime& rt, u64 bytes) {
  rt.arm7_diag.sh4_writes += 1;
  rt.arm7_diag.counters[kDiagSoundRamBytes] += bytes;
}

}  // namespace maltavane_generated
