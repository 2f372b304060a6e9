/*
 * Ties a module's routines to the program they fit. attach_module compares target_map before and
 * after the attach call and records the differences; once the program is in RAM,
 * verify_module_identity hashes it and, on a mismatch, has detach_module undo that record.
 * Attaching comes first, and the same record must be handed on.
 */
#include "runner/module_identity.h"

#include <iostream>
#include <stdexcept>
#include <unordered_map>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/hex.h"
#include "tools/disc_common/fnv1a.h"

namespace hollisend {

using namespace maltavane_generated;

ModuleAttachRecord attach_module(DCRuntime& rt, RunnerAttachFn attach) {
  ModuleAttachRecord record;
  record.fused_sites_before = rt.fused_sq_ta_sites;
  const std::unordered_map<u32, GuestRoutineFn> before = rt.target_map;
  if (!attach || !attach(&rt)) throw std::runtime_error("MLV guest module ABI attach failed");
  for (const auto& [address, fn] : rt.target_map) {
    const auto it = before.find(address);
    // An address that already held this same function is not recorded, so detaching leaves it
    // alone.
    if (it != before.end() && it->second == fn) continue;
    record.added.push_back({address, fn, it != before.end(), it != before.end() ? it->second : nullptr});
  }
  return record;
}

bool staged_fnv1a(const DCRuntime& rt, const MlvGameIdentity& id, u32& fnv1a) {
  // 0x8C010000 becomes 0x0C010000, offset 0x10000; the next mirror, 0x0D010000, folds to the same
  // offset. The 64-bit offset keeps the sum below from wrapping.
  const u32 phys = id.base & 0x1FFFFFFFu;
  if (phys < 0x0C000000u || phys > 0x0FFFFFFFu) return false;
  const u64 offset = id.base & 0xFFFFFFu;
  if (offset + id.length > rt.ram.size()) return false;
  fnv1a = mlv_disc::fnv1a32(rt.ram.data() + offset, id.length);
  return true;
}

void detach_module(DCRuntime& rt, const ModuleAttachRecord& record) {
  for (const ModuleAttachRecord::Entry& e : record.added) {
    auto it = rt.target_map.find(e.address);
    if (it == rt.target_map.end() || it->second != e.fn) continue;  // a later registration won
    if (e.had_before) {
      rt.register_target(e.address, e.before);
      continue;
    }
    rt.target_map.erase(it);
    // Erasing the map entry is not enough: the slot picked by address bits 1 to 12 may still hold
    // the routine. It is cleared only if it belongs to this address.
    DispatchCacheEntry& slot = rt.dispatch_cache[(e.address >> 1) & 0xFFFu];
    if (slot.guest_pc == e.address || slot.canonical_pc == e.address)
      slot = DispatchCacheEntry{0xFFFFFFFFu, 0, 0, 0, nullptr};
  }
  rt.fused_sq_ta_sites = record.fused_sites_before;
}

bool verify_module_identity(DCRuntime& rt, RunnerIdentityFn identity, const ModuleAttachRecord& record) {
  MlvGameIdentity id{};
  if (!identity || !identity(&id)) return true;  // a module that names no program registers nothing of one
  u32 staged = 0;
  const bool in_ram = staged_fnv1a(rt, id, staged);
  if (in_ram && staged == id.fnv1a) return true;
  detach_module(rt, record);
  std::cerr << "[MLV MODULE] the game module does not match the program at 0x" << dc_hex_digits(id.base, 8)
            << " (module: " << id.length << " bytes, FNV-1a 0x" << dc_hex_digits(id.fnv1a, 8)
            << "; memory: " << (in_ram ? "FNV-1a 0x" + dc_hex_digits(staged, 8) : std::string("range outside main RAM"))
            << "): its routines are not attached, the run is interpreted\n";
  return false;
}

}  // namespace hollisend
