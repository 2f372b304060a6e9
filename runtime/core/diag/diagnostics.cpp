// The heartbeat switch and the sampled performance profile with its report.
#include "runtime/core/diag/diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/fpu.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/diag.h"
#include "runtime/core/hex.h"
#include "runtime/core/log.h"
#include "runtime/core/time/steady_clock.h"

namespace maltavane_generated {
namespace {

// Switches the heartbeat and the sampled profile in the runtime and turns the profile's sums into
// a text report. Both switches restart their own figures, so they can be called again at run time.
// Sampled sums are multiplied by the stride to estimate the full time. The report only reads the
// runtime and takes three of its segments from the heartbeat's label functions.
constexpr u64 kNsPerMs = 1000000;
constexpr std::size_t kReportHotPcs = 20;

std::string n(u64 v) { return std::to_string(v); }

// Three decimals of a per-frame budget figure.
std::string budget(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace

void dc_diag_heartbeat_enable(DCRuntime& rt, u64 interval_ms) {
  // An interval of 0 is stored as 1 ms, but the flag below still turns the heartbeat off.
  const u64 ms = std::max<u64>(interval_ms, 1);
  constexpr u64 kMaxMs = std::numeric_limits<u64>::max() / kNsPerMs;
  rt.heartbeat_enabled = interval_ms != 0 ? 1 : 0;
  // Saturates instead of wrapping: above 18446744073709 ms the product would no longer fit in 64
  // bits.
  rt.heartbeat_interval_ns = ms > kMaxMs ? std::numeric_limits<u64>::max() : ms * kNsPerMs;
  rt.heartbeat_last_ns = 0;
  rt.heartbeat_count = 0;
  rt.tick_quiet_until = 0;
}

void dc_perf_set_profile(DCRuntime& rt, bool on, u32 stride) {
  rt.perf_enabled = on ? 1 : 0;
  // The stride is at least 1, and the countdown starts at a full stride.
  rt.perf_stride = rt.perf_countdown = std::max<u32>(stride, 1);
  // 0 marks a profile without a start time, which the report shows as a wall time of 0.
  rt.perf_start_ns = on ? dc_steady_ns() : 0;
  rt.perf_samples = 0;
  rt.perf_tick_ns = rt.perf_ui_ns = rt.perf_tmu_gd_ns = rt.perf_device_ns = 0;
  rt.perf_pvr_clock_ns = rt.perf_host_sync_ns = rt.perf_irq_ns = 0;
  std::fill(std::begin(rt.pvr_perf_times), std::end(rt.pvr_perf_times), u64{0});
  rt.pvr_profile_sample = 0;
  std::fill(std::begin(rt.pvr_gpu_perf_times), std::end(rt.pvr_gpu_perf_times), u64{0});
  rt.perf_hot_pcs.clear();
  rt.tick_quiet_until = 0;
}

std::string dc_perf_report(const DCRuntime& rt, u64 now_ns) {
  if (!rt.perf_enabled) return {};
  // Held until return, so it covers the per-frame arithmetic and its formatting.
  platform::HostFpuDefaultScope host_fpu;
  const u64 m = std::max<u32>(rt.perf_stride, 1);
  // Multiplies before dividing to keep sums below a millisecond: 400000 ns at stride 16 print as
  // 6, where dividing first would give 0.
  auto est = [m](u64 ns) { return n(ns * m / kNsPerMs); };
  // A missing start, or one later than now_ns, gives 0 rather than a wrapped unsigned difference.
  const u64 wall = rt.perf_start_ns != 0 && rt.perf_start_ns <= now_ns ? (now_ns - rt.perf_start_ns) / kNsPerMs : 0;

  std::string s = "[MLV PERF] wall-ms=" + n(wall) + " | stride=" + n(rt.perf_stride) +
                  " | samples=" + n(rt.perf_samples) + " | tick-est-ms=" + est(rt.perf_tick_ns) +
                  " | ui-est-ms=" + est(rt.perf_ui_ns) + " | tmu-gd-est-ms=" + est(rt.perf_tmu_gd_ns) +
                  " | device-est-ms=" + est(rt.perf_device_ns) + " | pvr-clock-est-ms=" + est(rt.perf_pvr_clock_ns) +
                  " | host-sync-est-ms=" + est(rt.perf_host_sync_ns) + " | irq-est-ms=" + est(rt.perf_irq_ns);
  s += " | pvr-mt-ms=" + n(rt.pvr_raster.mt_ns / kNsPerMs);
  s += dc_pvr_time_labels(rt);
  s += dc_pvr_intake_labels(rt);
  s += dc_dispatch_labels(rt);
  s += " | sh4-full=" + n(rt.ticks) + "\n";

  // Counts at least one frame, so the budget figures never divide by zero.
  const double f = static_cast<double>(std::max<u64>(rt.pvr_frames, 1));
  // For example, 5000000 ns at stride 4 over 10 frames print as 2.000.
  auto per_frame = [&](u64 ns, u64 scale) { return budget(static_cast<double>(ns * scale) / 1000000.0 / f); };
  const u64* p = rt.pvr_perf_times;
  s += "[MLV PERF BUDGET] component-ms/frame | tick=" + per_frame(rt.perf_tick_ns, m) +
       " | ui=" + per_frame(rt.perf_ui_ns, m) + " | tmu-gd=" + per_frame(rt.perf_tmu_gd_ns, m) +
       " | device=" + per_frame(rt.perf_device_ns, m) + " | pvr-clock=" + per_frame(rt.perf_pvr_clock_ns, m) +
       " | host-sync=" + per_frame(rt.perf_host_sync_ns, m) + " | irq=" + per_frame(rt.perf_irq_ns, m) +
       " | pvr-ta=" + per_frame(p[0], m) + " | pvr-state=" + per_frame(p[1], m) + " | pvr-geom=" + per_frame(p[2], m) +
       " | gpu-render=" + per_frame(p[3], 1) + " | frames=" + n(std::max<u64>(rt.pvr_frames, 1)) +
       " | note=subcomponents-overlap\n";

  if (!rt.perf_hot_pcs.empty()) {
    std::vector<std::pair<u32, u64>> hot(rt.perf_hot_pcs.begin(), rt.perf_hot_pcs.end());
    // Highest count first, and the lower address first on equal counts, so the order does not
    // depend on the container's.
    std::sort(hot.begin(), hot.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    s += "[MLV PERF HOTPC]";
    for (std::size_t k = 0; k < hot.size() && k < kReportHotPcs; ++k)
      s += " 0x" + dc_hex_digits(hot[k].first) + "=" + n(hot[k].second);
    s += "\n";
  }
  return s;
}

void dc_perf_print_stats(const DCRuntime& rt) {
  const std::string report = dc_perf_report(rt, dc_steady_ns());
  // While the profile is off the report is empty and nothing is written.
  if (!report.empty()) dc_log_out(report.c_str());
}

}  // namespace maltavane_generated
