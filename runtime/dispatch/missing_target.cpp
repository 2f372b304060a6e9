/*
 * Turns a guest jump that cannot be served, or an operation without an implementation, into
 * readable error text. The report is built from the target, the register context, the target map
 * and guest RAM, and changes none of them; the caller decides what to do with the string. The
 * other path throws at once.
 */
#include "runtime/dispatch/missing_target.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/hex.h"

namespace maltavane_generated {

std::string dc_hex8(u32 v) { return dc_hex_digits(v, 8); }

std::string missing_target_report(const DCRuntime& rt, u32 target, u32 guest_pc, const SH4Context& ctx) {
  const u32 phys = target & kAreaMask;
  const u32 p1 = phys | 0x80000000u;
  // For 0x8C010000, phys is 0x0C010000, p1 is 0x8C010000 and p2 is 0xAC010000.
  const u32 p2 = phys | 0xA0000000u;
  const bool main_ram = phys >= 0x0C000000u && phys <= 0x0FFFFFFFu;
  // The low 24 bits index the 16 MB of RAM, so its mirrors up to 0x0FFFFFFF share offsets.
  const u32 off = target & 0xFFFFFFu;

  std::string s = "No recompiled/native target registered for Dreamcast address 0x" + dc_hex8(target);
  s += " (guest_pc=0x" + dc_hex8(guest_pc) + " pr=0x" + dc_hex8(ctx.pr) + " sp=0x" + dc_hex8(ctx.r[15]) + " sr=0x" +
       dc_hex8(ctx.sr) + " r0=0x" + dc_hex8(ctx.r[0]) + " r4=0x" + dc_hex8(ctx.r[4]) + " r8=0x" + dc_hex8(ctx.r[8]) +
       ")";
  s += " | physical=0x" + dc_hex8(phys) + " | canonical-p1=0x" + dc_hex8(p1) + " | canonical-p2=0x" + dc_hex8(p2);
  s += std::string(" | p1-native=") + (rt.target_map.count(p1) ? "yes" : "no");
  s += std::string(" | p2-native=") + (rt.target_map.count(p2) ? "yes" : "no");
  s += std::string(" | main-ram=") + (main_ram ? "yes" : "no");

  bool have_nearest = false;
  u32 nearest = 0;
  u32 best = 0;
  for (const auto& [key, fn] : rt.target_map) {
    if (!fn) continue;
    // Distances are taken between physical addresses, so a routine registered under another mirror
    // counts as near.
    const u32 kp = key & kAreaMask;
    const u32 d = kp > phys ? kp - phys : phys - kp;
    if (!have_nearest || d < best) {
      have_nearest = true;
      best = d;
      nearest = key;
    }
  }
  if (have_nearest && nearest != 0) s += " | nearest-native=0x" + dc_hex8(nearest) + "/delta=0x" + dc_hex_digits(best);

  if (main_ram) {
    s += " | target-bytes=";
    // Stops the dump at the end of RAM: offset 0xFFFFF8 yields 8 bytes.
    const u32 n = std::min<u32>(16, 0x1000000u - off);
    for (u32 i = 0; i < n; ++i) {
      char b[3];
      std::snprintf(b, sizeof b, "%02X", rt.ram[off + i]);
      if (i) s += ':';
      s += b;
    }
  }
  return s;
}

void dc_unimplemented(u32 pc, const char* what) {
  throw std::runtime_error("Unimplemented DCIR/SH-4 operation at 0x" + dc_hex8(pc) + ": " + what);
}

}  // namespace maltavane_generated
