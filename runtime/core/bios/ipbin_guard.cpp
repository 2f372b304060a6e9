/*
 * Keeps a boot-time copy of the 32 KiB bootstrap area for each machine and puts it back when the
 * guest jumps there again after running its own program. Capture arms the shadow; the tick then
 * notes that the program area was entered and, after the first display flip, that the bootstrap
 * was left. From then on ipbin_reentry_guard may restore the area, once, until a later tick finds
 * the PC in the program area again. Pages that hold the current stack or relocated code are kept
 * during a restore. A thread-local binding remembers which machine's shadow dc_ipbin_shadow
 * returns.
 */
#include "runtime/core/bios/ipbin_guard.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/diag.h"
#include "runtime/core/host_stack.h"
#include "runtime/core/side_table.h"
#include "tools/disc_common/fnv1a.h"

namespace maltavane_generated {
namespace {

constexpr u32 kAreaPhys = 0x0C008000u;
constexpr u32 kPageSize = 4096;
// 8 pages of 4096 bytes make up the 32768-byte shadow, and one bit per page fits easily in the u32
// masks below.
constexpr u32 kPages = 8;
constexpr u32 kFirstRamPage = 8;  // RAM page of the area's first page

struct IPBinShadowTag {};
using IPBinShadows = RuntimeSideTable<IPBinShadow, IPBinShadowTag>;

// The machine whose shadow this thread used last.
thread_local RuntimeBinding t_view;

// rt's shadow, or null when rt never captured one.
IPBinShadow* shadow_of(const DCRuntime& rt) {
  u64 serial = 0;
  IPBinShadow* s = IPBinShadows::find(rt, serial);
  // The view moves only on success, so asking about a machine without a shadow leaves the previous
  // view in place.
  if (s) t_view = RuntimeBinding{&rt, serial};
  return s;
}

std::string hex(u64 v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

// Valid only for addresses inside the area, since the subtraction would wrap below it. 0x8C00A123
// lies 0x2123 bytes in and gives page 2.
u32 area_page(u32 addr) { return ((addr & kAreaMask) - kAreaPhys) >> 12; }

}  // namespace

IPBinShadow& dc_ipbin_shadow() {
  static thread_local IPBinShadow none{};
  if (IPBinShadow* s = IPBinShadows::find(t_view.owner, t_view.serial)) return *s;
  // Callers get a writable reference, so the fallback is cleared each time in case an earlier
  // caller changed it.
  std::memset(&none, 0, sizeof none);
  return none;
}

void dc_ipbin_capture_shadow(DCRuntime& rt) {
  IPBinShadow& s = IPBinShadows::get(rt);
  // Capturing again starts over: flags, counters and the old bytes are all dropped.
  std::memset(&s, 0, sizeof s);
  s.owner = &rt;
  std::memcpy(s.bytes, &rt.ram[kAreaPhys - 0x0C000000u], sizeof s.bytes);
  s.armed = 1;
  // Ends any quiet stretch, so the next full tick runs its steps, the guard among them.
  rt.tick_quiet_until = 0;
  s.hash = mlv_disc::fnv1a32(s.bytes, sizeof s.bytes);
  t_view = RuntimeBinding{&rt, IPBinShadows::serial(rt)};
}

bool dc_ipbin_guard_wanted(const DCRuntime& rt, u32 target) {
  // A plain lookup that does not move the thread's view. It tests entered, not left, so the guard
  // can still decline a target this gate lets through.
  const IPBinShadow* s = IPBinShadows::find(rt);
  return s && s->armed && s->entered && !s->confirmed && dc_in_ipbin_area(target);
}

bool ipbin_reentry_guard(DCRuntime& rt, u32 target, const char* reason, u32 sp, u32 pr) {
  IPBinShadow* shadow = dc_in_ipbin_area(target) ? shadow_of(rt) : nullptr;
  if (!shadow) return false;
  IPBinShadow& s = *shadow;
  if (!s.armed || !s.left || s.confirmed || !dc_in_ipbin_area(target)) return false;
  if (!reason) reason = "";

  auto alias = rt.code_template_map.find(target);
  // The target itself is mapped to relocated code that is live now; restoring the boot bytes would
  // overwrite it, so the jump goes ahead untouched.
  if (alias != rt.code_template_map.end()) {
    s.suppressed_count += 1;
    // Logs the first 8 cases and then every 1024th, so a guest that does this constantly cannot
    // flood the output.
    if (s.suppressed_count <= 8 || s.suppressed_count % 1024 == 0) {
      std::cout << "[MLV IPBIN] reentry suppressed | pc=0x" << hex(target) << " | live-alias=0x" << hex(alias->second)
                << " | reason=" << reason << " | count=" << s.suppressed_count << "\n";
    }
    return false;
  }

  u8* area = &rt.ram[kAreaPhys - 0x0C000000u];
  auto saved = std::make_unique<u8[]>(kPages * kPageSize);
  u8 saved_flag[kPages] = {};
  u32 live_mask = 0;
  // Saves a page and its written flag once; the mask makes repeated calls for the same page
  // harmless.
  auto keep_page = [&](u32 page) {
    if (live_mask & (1u << page)) return;
    live_mask |= 1u << page;
    std::memcpy(&saved[page * kPageSize], area + page * kPageSize, kPageSize);
    saved_flag[page] = rt.ram_page_written[kFirstRamPage + page];
  };
  if (dc_in_ipbin_area(sp)) keep_page(area_page(sp));
  u32 aliases = 0;
  for (const auto& entry : rt.code_template_map) {
    if (!dc_in_ipbin_area(entry.first)) continue;
    keep_page(area_page(entry.first));
    // Counts map entries, not pages: two aliases within one page add 2 here but set one mask bit.
    aliases += 1;
  }

  // The whole area is overwritten first and the live pages are copied back afterwards, so
  // keep_page must have seen every live page by now.
  std::memcpy(area, s.bytes, sizeof s.bytes);
  for (u32 p = 0; p < kPages; ++p) rt.ram_page_written[kFirstRamPage + p] = 0;
  u32 live_pages = 0;
  for (u32 p = 0; p < kPages; ++p) {
    if (!(live_mask & (1u << p))) continue;
    std::memcpy(area + p * kPageSize, &saved[p * kPageSize], kPageSize);
    rt.ram_page_written[kFirstRamPage + p] = saved_flag[p];
    live_pages += 1;
  }
  // The code bytes have just changed, so cached lookups for them may be stale. Every slot returns
  // to the empty pattern the constructor uses.
  for (DispatchCacheEntry& slot : rt.dispatch_cache) slot = DispatchCacheEntry{0xFFFFFFFFu, 0, 0, 0, nullptr};

  bool static_ok = true;
  for (u32 p = 0; p < kPages && static_ok; ++p) {
    if (live_mask & (1u << p)) continue;
    static_ok = std::memcmp(area + p * kPageSize, s.bytes + p * kPageSize, kPageSize) == 0;
  }

  s.confirmed_count += 1;
  // Blocks another restore until a tick sees the PC back in the program area.
  s.confirmed = 1;
  std::cout << "[MLV IPBIN] confirmed reentry | reason=" << reason << " | pc=0x" << hex(target) << " | sp=0x" << hex(sp)
            << " | pr=0x" << hex(pr) << " | live-page-mask=0x" << hex(live_mask)
            << " | restored-static-pages=" << (kPages - live_pages) << "/" << kPages
            << " | static-pages=" << (static_ok ? "ok" : "MISMATCH") << " | dispatch-cache=flushed"
            << " | live-pages-preserved=" << live_pages << " | reloc-aliases-preserved=" << aliases
            << " | count=" << s.confirmed_count << "\n";
  return true;
}

bool dc_ipbin_guard_armed(DCRuntime& rt) {
  const IPBinShadow* s = shadow_of(rt);
  return s && s->armed;
}

void dc_ipbin_guard_tick(SH4Context& ctx, DCRuntime& rt) {
  // the full tick's guard step also keeps guest call chains inside the host stack
  dc_host_stack_check(ctx);
  IPBinShadow* shadow = shadow_of(rt);
  if (!shadow || !shadow->armed) return;
  IPBinShadow& s = *shadow;
  const u32 phys = ctx.pc & kAreaMask;
  // The program area begins at 0x0C010000, directly after the bootstrap area. A PC elsewhere,
  // including inside the bootstrap, changes no state.
  if (phys < 0x0C010000u || phys > 0x0CFFFFFFu) return;
  s.entered = 1;
  // Before the first flip the bootstrap may still be at work, so entering the program area alone
  // does not count as having left it.
  if (!s.left && rt.pvr_flips > 0) {
    s.left = 1;
    std::cout << "[MLV IPBIN] reentry guard armed | pc=0x" << hex(ctx.pc) << " | flips=" << rt.pvr_flips
              << " | reason=tick\n";
  }
  if (s.left) s.confirmed = 0;
}

}  // namespace maltavane_generated
