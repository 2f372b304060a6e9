// The call-trace ring and the hot-PC sampler.
#pragma once
#include <iosfwd>
#include <unordered_map>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Appends one call to the runtime's 32-entry ring when MLV_TRACE_HISTORY is on.
ORSOMAR_API void dc_trace_record(DCRuntime& rt, u32 from, u32 to, u32 r8, u32 sp);
// Writes the held calls, oldest first; nothing when the ring is empty.
ORSOMAR_API void dc_trace_print_history(const DCRuntime& rt, std::ostream& os);

using HotPcHits = std::unordered_map<u32, u64>;

// One per host thread: which guest addresses are current every so many full ticks.
struct HotPcSampler {
  DCRuntime* runtime = nullptr;  // the machine object the settings were read for
  bool enabled = false;          // MLV_CPP38D_HOTPC
  u32 stride = 2048;             // full ticks between samples
  u32 countdown = 2048;          // ticks left to the next sample
  u32 warmup = 5;                // heartbeat lines before sampling and reporting start
  u32 report = 5;                // heartbeat lines between reports
  u64 samples = 0;
  HotPcHits pc_hits;     // per context PC
  HotPcHits block_hits;  // per current block
  HotPcHits pr_hits;     // per PR
  // Which machine object at `runtime` the settings belong to (a later one may
  // be built at the same address).
  u64 runtime_serial = 0;
  u64 seen_detaches = 0;
};

// The calling thread's sampler, reconfigured when it was set up for another machine object.
ORSOMAR_API HotPcSampler& cpp38d_hotpc_state(DCRuntime& rt);
// Resets the calling thread's sampler to the defaults for rt and reads the environment.
ORSOMAR_API void cpp38d_hotpc_configure(DCRuntime& rt);
// Writes " | <name>=" and the eight most frequent addresses of one table.
ORSOMAR_API void cpp38d_hotpc_report(std::ostream& os, const char* name, const HotPcHits& hits, u64 samples);

}  // namespace maltavane_generated
