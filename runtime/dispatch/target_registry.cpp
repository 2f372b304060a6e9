// Target registry: registration, canonical targets, static code signatures
// and the search for relocated copies of registered code.
#include "runtime/dispatch/target_registry.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/side_table.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/native_patches.h"

namespace maltavane_generated {
namespace {

using CodeBytes = std::array<u8, 32>;

struct RelocationAlias {
  u32 template_pc;
  CodeBytes bytes;  // the code at the alias when it was found
};

struct StaticSignaturesTag {};
struct RelocationAliasesTag {};
struct RelocationBindingsTag {};
struct CodeRangesTag {};
using CodeRanges = std::vector<std::pair<u32, u32>>;
using RoutineCodeRanges = RuntimeSideTable<std::unordered_map<GuestRoutineFn, CodeRanges>, CodeRangesTag>;
using RelocationBindings = RuntimeSideTable<std::unordered_map<u32, CodeBytes>, RelocationBindingsTag>;
using StaticSignatures = RuntimeSideTable<std::unordered_map<u32, CodeBytes>, StaticSignaturesTag>;
using RelocationAliases = RuntimeSideTable<std::unordered_map<u32, RelocationAlias>, RelocationAliasesTag>;

constexpr DispatchCacheEntry kEmptySlot{0xFFFFFFFFu, 0, 0, 0, nullptr};

const u8* live32(const DCRuntime& rt, u32 addr) { return rt.ram.data() + dc_ram_offset(addr); }

CodeBytes copy32(const DCRuntime& rt, u32 addr) {
  CodeBytes b;
  std::memcpy(b.data(), live32(rt, addr), b.size());
  return b;
}

bool equal32(const u8* a, const u8* b) { return std::memcmp(a, b, 32) == 0; }

bool has_routine(const DCRuntime& rt, u32 addr) {
  auto it = rt.target_map.find(addr);
  return it != rt.target_map.end() && it->second != nullptr;
}

// The bytes recorded for the routine registered at addr, or null.
const CodeRanges* recorded_code(const DCRuntime& rt, u32 addr) {
  const auto* table = RoutineCodeRanges::find(rt);
  if (!table) return nullptr;
  auto fn = rt.target_map.find(addr);
  if (fn == rt.target_map.end() || !fn->second) return nullptr;
  auto it = table->find(fn->second);
  return it == table->end() ? nullptr : &it->second;
}

// Every recorded byte of the routine registered at addr is equal at pc's
// distance from addr, and both lie in main RAM.
bool recorded_code_equal(const DCRuntime& rt, const CodeRanges& ranges, u32 addr, u32 pc) {
  const i64 delta = static_cast<i64>(dc_ram_offset(pc)) - static_cast<i64>(dc_ram_offset(addr));
  for (const auto& [begin, end] : ranges) {
    if (!dc_is_main_ram(begin)) return false;
    const i64 from = dc_ram_offset(begin);
    const i64 len = static_cast<i64>(end) - static_cast<i64>(begin);
    const i64 to = from + delta;
    if (from + len > kRamSize || to < 0 || to + len > kRamSize) return false;
    if (std::memcmp(rt.ram.data() + from, rt.ram.data() + to, static_cast<std::size_t>(len)) != 0) return false;
  }
  return true;
}

// The code at pc may be a copy of the routine registered at addr: all its
// recorded bytes equal at the same distance, or, for a routine without a
// record, the first 32 bytes when compare32 asks for them.
bool copy_of(const DCRuntime& rt, u32 addr, u32 pc, bool compare32) {
  if (const CodeRanges* ranges = recorded_code(rt, addr)) return recorded_code_equal(rt, *ranges, addr, pc);
  return !compare32 || (dc_code_window_fits(addr) && equal32(live32(rt, addr), live32(rt, pc)));
}

}  // namespace

void DCRuntime::register_target(u32 guest_addr, GuestRoutineFn fn) {
  target_map[guest_addr] = fn;
  DispatchCacheEntry& slot = dispatch_cache[(guest_addr >> 1) & 0xFFFu];
  if (slot.guest_pc == guest_addr || slot.canonical_pc == guest_addr) slot = kEmptySlot;
}

void dc_register_code_range(DCRuntime& rt, GuestRoutineFn fn, u32 begin, u32 end) {
  if (!fn || end <= begin) return;
  CodeRanges& ranges = RoutineCodeRanges::get(rt)[fn];
  const std::pair<u32, u32> range{begin, end};
  if (std::find(ranges.begin(), ranges.end(), range) == ranges.end()) ranges.push_back(range);  // attach again
}

void dc_code_binding_remember(DCRuntime& rt, u32 addr) {
  if (dc_code_window_fits(addr)) RelocationBindings::get(rt)[addr] = copy32(rt, addr);
}

bool dc_code_binding_unchanged(const DCRuntime& rt, u32 addr) {
  const auto* bindings = RelocationBindings::find(rt);
  if (!bindings) return true;
  auto it = bindings->find(addr);
  return it == bindings->end() || equal32(live32(rt, addr), it->second.data());
}

u32 dc_canonical_code_target(const DCRuntime& rt, u32 addr) {
  if (rt.target_map.count(addr)) return addr;
  if (auto it = rt.code_template_map.find(addr); it != rt.code_template_map.end()) return it->second;
  if (!dc_is_main_ram(addr)) return addr;
  const u32 p1 = (addr & kAreaMask) | 0x80000000u;
  if (rt.target_map.count(p1)) return p1;
  const u32 p2 = (addr & kAreaMask) | 0xA0000000u;
  if (rt.target_map.count(p2)) return p2;
  return addr;
}

void dc_capture_static_code_signatures(DCRuntime& rt) {
  auto& signatures = StaticSignatures::get(rt);
  signatures.clear();
  RelocationAliases::get(rt).clear();
  for (const auto& [addr, fn] : rt.target_map) {
    if (!fn) continue;
    if ((addr & kAreaMask) - 0x0C000000u > 0xFFFFu) continue;
    signatures[addr] = copy32(rt, addr);
  }
}

bool dc_registered_static_code_overwritten(DCRuntime& rt, u32 target) {
  if (const SH4DynamicPatchImageMap* images = dc_sh4_dynamic_patch_images(rt)) {
    auto it = images->find(target);
    if (it == images->end()) it = images->find(dc_canonical_code_target(rt, target));
    if (it != images->end()) return !(it->second && dynamic_image_matches_ram(rt, *it->second));
  }
  if (!rt.commercial_boot) return false;
  if (const SH4PatchSignatureMap* patches = dc_sh4_patch_signatures(rt)) {
    auto it = patches->find(target);
    if (it != patches->end()) {
      if (!dc_code_window_fits(target)) return true;
      return !equal32(live32(rt, target), it->second.data());
    }
  }
  if ((target & kAreaMask) - 0x0C000000u > 0xFFFFu) return false;
  const auto* signatures = StaticSignatures::find(rt);
  if (!signatures) return false;
  auto it = signatures->find(target);
  if (it == signatures->end()) return false;
  return !equal32(live32(rt, target), it->second.data());
}

bool find_relocated_target(DCRuntime& rt, u32 pc, u32& out) {
  if (!dc_code_window_fits(pc)) return false;
  // The boot image's own code, where it was loaded, is no copy: routines
  // often begin alike (a compiler's prologue), so a registered one with the
  // same first bytes says nothing about the code here.
  if (dc_sh4_interp_boot_image_code(rt, pc)) return false;
  const u8* live = live32(rt, pc);
  auto& aliases = RelocationAliases::get(rt);

  // A copy found before, still holding the same code.
  if (auto it = aliases.find(pc); it != aliases.end()) {
    if (has_routine(rt, it->second.template_pc) && equal32(live, it->second.bytes.data()) &&
        copy_of(rt, it->second.template_pc, pc, false)) {
      out = it->second.template_pc;
      return true;
    }
    aliases.erase(it);
  }

  auto remember = [&](u32 template_pc) {
    aliases[pc] = RelocationAlias{template_pc, copy32(rt, pc)};
    out = template_pc;
    return true;
  };

  // Learned aliases within 1 MiB: a copied block keeps its routines' spacing.
  bool have_candidate = false;
  bool conflict = false;
  u32 candidate = 0;
  u32 count = 0;
  const i64 pc_phys = static_cast<i64>(pc & kAreaMask);
  for (const auto& [from, to] : rt.code_template_map) {
    const i64 d = pc_phys - static_cast<i64>(from & kAreaMask);
    if (d < -0x100000 || d > 0x100000) continue;
    const i64 cand = static_cast<i64>(to) + d;
    if (cand < 0 || cand > 0xFFFFFFFFll) continue;
    const u32 c = static_cast<u32>(cand);
    if (!has_routine(rt, c)) continue;
    if (!dc_code_binding_unchanged(rt, from)) continue;  // that copy has been replaced since
    if (!have_candidate) {
      have_candidate = true;
      candidate = c;
      count = 1;
    } else if (c == candidate) {
      ++count;
    } else {
      conflict = true;
    }
  }
  if (have_candidate && !conflict && copy_of(rt, candidate, pc, count < 2)) return remember(candidate);

  // The one registered routine whose code equals the code at pc: all its
  // recorded bytes, else its first 32.
  bool found = false;
  u32 match = 0;
  for (const auto& [addr, fn] : rt.target_map) {
    if (!fn || addr == pc || !dc_code_window_fits(addr)) continue;
    if (!equal32(live32(rt, addr), live) || !copy_of(rt, addr, pc, false)) continue;
    if (found) return false;
    found = true;
    match = addr;
  }
  return found ? remember(match) : false;
}

}  // namespace maltavane_generated
