// The call-trace ring and the hot-PC sampler.
#include "runtime/core/diag/trace.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/fpu.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/diag.h"
#include "runtime/core/env_flag.h"
#include "runtime/core/runtime_registry.h"

namespace maltavane_generated {

// trace_ring_pos is the next slot to write, so once the ring is full it also points at the oldest
// entry, which the next call overwrites. trace_ring_count stops at kTraceRingSize while
// trace_ring_total keeps counting.
void dc_trace_record(DCRuntime& rt, u32 from, u32 to, u32 r8, u32 sp) {
  if (!rt.trace_ring_enabled) return;
  rt.trace_ring[rt.trace_ring_pos] = TraceCallEvent{from, to, r8, sp};
  // The mask wraps the index only because kTraceRingSize is a power of two.
  rt.trace_ring_pos = (rt.trace_ring_pos + 1) & (kTraceRingSize - 1);
  if (rt.trace_ring_count < kTraceRingSize) rt.trace_ring_count += 1;
  rt.trace_ring_total += 1;
}

void dc_trace_print_history(const DCRuntime& rt, std::ostream& os) {
  const u64 count = rt.trace_ring_count;
  if (count == 0) return;
  os << std::dec << "[TRACE] Last " << count << " calls (of " << rt.trace_ring_total << "):\n";
  os << std::uppercase << std::hex << std::setfill('0');
  for (u64 k = 0; k < count; ++k) {
    // The subtraction may wrap below zero, and the mask brings it back into range. With 32 slots,
    // pos 3 and count 32, k = 0 gives -29, which masks to slot 3, the oldest entry.
    const TraceCallEvent& e = rt.trace_ring[(rt.trace_ring_pos - count + k) & (kTraceRingSize - 1)];
    os << "  [CALL] 0x" << std::setw(8) << e.from_pc << " -> 0x" << std::setw(8) << e.to_pc << " R8=0x" << std::setw(8)
       << e.r8 << " SP=0x" << std::setw(8) << e.r15 << '\n';
  }
  os << std::dec << std::nouppercase;
}

namespace {

// Which machine object a sampler was configured for: an address alone is not
// enough, since a later machine object may be built at the same address.
struct HotPcRegistry {
  std::mutex lock;
  std::unordered_map<const DCRuntime*, u64> serials;
  u64 next_serial = 1;
  // Lets cpp38d_hotpc_state notice a detach without taking the lock.
  std::atomic<u64> detaches{0};
};

void hotpc_detach(const DCRuntime* rt);

HotPcRegistry& hotpc_registry() {
  static HotPcRegistry* r = [] {
    // Never deleted, so a detach that runs during static destruction still finds a live registry.
    HotPcRegistry* created = new HotPcRegistry;
    dc_register_runtime_detach(&hotpc_detach);
    return created;
  }();
  return *r;
}

void hotpc_detach(const DCRuntime* rt) {
  HotPcRegistry& r = hotpc_registry();
  std::lock_guard<std::mutex> g(r.lock);
  // Counts only runtimes that had a serial; other detaches would send every thread through the
  // locked check for nothing.
  if (r.serials.erase(rt)) r.detaches.fetch_add(1, std::memory_order_acq_rel);
}

HotPcSampler& thread_sampler() {
  static thread_local HotPcSampler s;
  return s;
}

// A decimal number with nothing after it.
std::optional<u64> env_number(const char* name) {
  const std::optional<std::string> v = platform::get_env(name);
  if (!v || v->empty()) return std::nullopt;
  u64 n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return std::nullopt;
    // The cap is applied at each digit, so n * 10 + 9 cannot overflow u64 however long the text
    // is.
    n = std::min<u64>(n * 10 + static_cast<u64>(c - '0'), 1u << 30);  // saturates far above every bound
  }
  return n;
}

}  // namespace

void cpp38d_hotpc_configure(DCRuntime& rt) {
  HotPcSampler& s = thread_sampler();
  // Drops the hits and samples gathered so far along with the old settings.
  s = HotPcSampler{};
  s.runtime = &rt;
  // set and empty counts as on
  s.enabled = platform::get_env("MLV_CPP38D_HOTPC") && dc_env_flag_default_on("MLV_CPP38D_HOTPC");
  // Unset, empty or non-numeric text keeps the default stride; a number is clamped, so 100 becomes
  // 128.
  if (const std::optional<u64> n = env_number("MLV_CPP38D_HOTPC_STRIDE"))
    s.stride = static_cast<u32>(std::clamp<u64>(*n, 128, 65536));
  s.countdown = s.stride;
  if (const std::optional<u64> n = env_number("MLV_CPP38D_HOTPC_WARMUP"))
    s.warmup = static_cast<u32>(std::min<u64>(*n, 120));
  // The lower bound of 1 matters: dc_hotpc_report_if_due divides by this value.
  if (const std::optional<u64> n = env_number("MLV_CPP38D_HOTPC_REPORT"))
    s.report = static_cast<u32>(std::clamp<u64>(*n, 1, 120));

  HotPcRegistry& r = hotpc_registry();
  std::lock_guard<std::mutex> g(r.lock);
  s.seen_detaches = r.detaches.load(std::memory_order_acquire);
  // A runtime already registered by another thread keeps its serial, so samplers on different
  // threads agree on it.
  auto [it, inserted] = r.serials.try_emplace(&rt, r.next_serial);
  if (inserted) r.next_serial += 1;
  s.runtime_serial = it->second;
}

HotPcSampler& cpp38d_hotpc_state(DCRuntime& rt) {
  HotPcSampler& s = thread_sampler();
  if (s.runtime == &rt) {
    HotPcRegistry& r = hotpc_registry();
    const u64 detaches = r.detaches.load(std::memory_order_acquire);
    if (s.seen_detaches == detaches) return s;
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.serials.find(&rt);
    // Some runtime was detached, but this one still holds the serial the sampler was set up with,
    // so its hits are kept. If serial 1 was detached and a new object at the same address got
    // serial 2, the match fails and the sampler is reconfigured.
    if (it != r.serials.end() && it->second == s.runtime_serial) {
      s.seen_detaches = detaches;
      return s;
    }
  }
  // The guard above has gone out of scope here; configure locks the same non-recursive mutex.
  cpp38d_hotpc_configure(rt);
  return s;
}

void cpp38d_hotpc_report(std::ostream& os, const char* name, const HotPcHits& hits, u64 samples) {
  os << " | " << name << "=";
  if (hits.empty()) {
    os << "none";
    return;
  }
  std::vector<std::pair<u32, u64>> sorted(hits.begin(), hits.end());
  // Ties go to the lower address, since the map's own iteration order is unspecified.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  const std::size_t n = std::min<std::size_t>(8, sorted.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double pct = samples ? static_cast<double>(sorted[i].second) * 100.0 / static_cast<double>(samples) : 0.0;
    if (i) os << ",";
    os << "0x" << std::uppercase << std::hex << sorted[i].first << std::dec << std::nouppercase << ":"
       << sorted[i].second << "@" << std::fixed << std::setprecision(1) << pct << std::defaultfloat << "%";
  }
}

void dc_hotpc_sample(SH4Context& ctx, DCRuntime& rt) {
  HotPcSampler& s = cpp38d_hotpc_state(rt);
  // The countdown stands still during warmup, so the first sample comes a full stride after it
  // ends.
  if (!s.enabled || rt.heartbeat_count < s.warmup) return;
  if (s.countdown > 1) {
    s.countdown -= 1;
    return;
  }
  s.countdown = s.stride;
  s.samples += 1;
  s.pc_hits[ctx.pc] += 1;
  s.block_hits[rt.cur_block_pc] += 1;
  s.pr_hits[ctx.pr] += 1;
}

bool dc_hotpc_sampling(DCRuntime& rt) { return cpp38d_hotpc_state(rt).enabled; }

void dc_hotpc_report_if_due(DCRuntime& rt) {
  HotPcSampler& s = cpp38d_hotpc_state(rt);
  // With warmup and report both 5, lines come at heartbeats 5, 10, 15.
  if (!s.enabled || rt.heartbeat_count < s.warmup || rt.heartbeat_count % s.report != 0) return;
  platform::HostFpuDefaultScope host_fpu;
  // Built in a local stream, so the number formatting set along the way never reaches std::cerr.
  std::ostringstream line;
  line << "[MLV38D HOTPC] samples=" << s.samples << " stride=" << s.stride << " warmup-hb=" << s.warmup;
  cpp38d_hotpc_report(line, "ctx", s.pc_hits, s.samples);
  cpp38d_hotpc_report(line, "func", s.block_hits, s.samples);
  cpp38d_hotpc_report(line, "pr", s.pr_hits, s.samples);
  line << "\n";
  std::cerr << line.str() << std::flush;
}

}  // namespace maltavane_generated
