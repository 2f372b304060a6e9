// Routing of the modem range, the Maple registers and the modem tick: the
// plug-in of the kind first, the built-in device otherwise, so that exactly
// one of them serves each access. Also the generic by-kind operations.
#include "runtime/devices/device_services.h"

#include "runtime/core/dc_runtime.h"
#include "runtime/devices/builtin_devices.h"
#include "runtime/devices/builtin_modem.h"
#include "runtime/devices/plugin_host.h"
#include "runtime/devices/plugin_wrappers.h"

namespace maltavane_generated {
namespace {

// Offers each modem or Maple access to the loaded plug-in and turns to the built-in device when
// the plug-in has no handler, does not accept the address or returns false. The small helpers do
// these checks for one interface version each, and a missing accepts function means every address
// is offered. Reads go through a local, so the caller's value changes only on success. Byte
// accesses use v1 only when no v2 table is bound, and 32-bit accesses know v2 alone.
bool v2_read8(const PluginBinding& b, u32 addr, u8& out) {
  if (!b.v2 || !b.v2->read8) return false;
  if (b.v2->accepts && !b.v2->accepts(b.instance, addr)) return false;
  u8 v = 0;
  if (!b.v2->read8(b.instance, addr, &v)) return false;
  out = v;
  return true;
}

// Same checks as the v2 form, but v1 functions receive the runtime instead of a plug-in instance.
bool v1_read8(DCRuntime& rt, const PluginBinding& b, u32 addr, u8& out) {
  if (!b.v1 || !b.v1->read8) return false;
  if (b.v1->accepts && !b.v1->accepts(addr)) return false;
  u8 v = 0;
  if (!b.v1->read8(&rt, addr, &v)) return false;
  out = v;
  return true;
}

// The plug-in's own result is passed on. After false, dc_modem_write8 sends the same write to the
// built-in modem, so a plug-in that acted on it must return true.
bool v2_write8(const PluginBinding& b, u32 addr, u8 value) {
  if (!b.v2 || !b.v2->write8) return false;
  if (b.v2->accepts && !b.v2->accepts(b.instance, addr)) return false;
  return b.v2->write8(b.instance, addr, value);
}

bool v1_write8(DCRuntime& rt, const PluginBinding& b, u32 addr, u8 value) {
  if (!b.v1 || !b.v1->write8) return false;
  if (b.v1->accepts && !b.v1->accepts(addr)) return false;
  return b.v1->write8(&rt, addr, value);
}

bool v2_read32(const PluginBinding& b, u32 addr, u32& out) {
  if (!b.v2 || !b.v2->read32) return false;
  if (b.v2->accepts && !b.v2->accepts(b.instance, addr)) return false;
  u32 v = 0;
  if (!b.v2->read32(b.instance, addr, &v)) return false;
  out = v;
  return true;
}

bool v2_write32(const PluginBinding& b, u32 addr, u32 value) {
  if (!b.v2 || !b.v2->write32) return false;
  if (b.v2->accepts && !b.v2->accepts(b.instance, addr)) return false;
  return b.v2->write32(b.instance, addr, value);
}

// The tick functions report nothing back, so having one counts as being served. Unlike the byte
// accesses, this falls through to v1 when the v2 table has no tick.
bool tick_binding(DCRuntime& rt, const PluginBinding& b) {
  if (b.v2 && b.v2->tick) {
    b.v2->tick(b.instance, 0);
    return true;
  }
  if (b.v1 && b.v1->tick) {
    b.v1->tick(&rt);
    return true;
  }
  return false;
}

}  // namespace

// A modem access can schedule modem work for the next tick.
u8 dc_modem_read8(DCRuntime& rt, u32 addr) {
  rt.tick_quiet_until = 0;
  const PluginBinding b = dc_plugin_lookup(rt, PLUGIN_KIND_MODEM);
  u8 v = 0;
  // A v2 plug-in that declines leads straight to the built-in modem; v1 is not tried after it.
  if (b.v2 ? v2_read8(b, addr, v) : v1_read8(rt, b, addr, v)) return v;
  return dc_builtin_modem_read8(rt, addr);
}

void dc_modem_write8(DCRuntime& rt, u32 addr, u8 value) {
  rt.tick_quiet_until = 0;
  const PluginBinding b = dc_plugin_lookup(rt, PLUGIN_KIND_MODEM);
  if (b.v2 ? v2_write8(b, addr, value) : v1_write8(rt, b, addr, value)) return;
  dc_builtin_modem_write8(rt, addr, value);
}

// Must mirror the conditions of dc_modem_tick and dc_builtin_modem_tick: work added there but not
// reported here could be skipped.
u64 dc_modem_quiet_until(DCRuntime& rt) {
  const PluginBinding b = dc_plugin_lookup(rt, PLUGIN_KIND_MODEM);
  if ((b.v2 && b.v2->tick) || (b.v1 && b.v1->tick)) return 0;
  if (!rt.modem_enabled) return ~0ull;
  // A reset is pending and the next tick has to perform it.
  if (rt.modem_state == 0 && (rt.modem_counters[kModemCtrReads] || rt.modem_counters[kModemCtrWrites])) return 0;
  // Only dialling has a deadline. A connected line needs no tick, because its bytes are handled
  // during the register accesses.
  return rt.modem_substate == kModemLineDialling ? rt.modem_deadline : ~0ull;
}

// A plug-in without a tick function leaves the built-in modem ticking.
void dc_modem_tick(DCRuntime& rt) {
  if (tick_binding(rt, dc_plugin_lookup(rt, PLUGIN_KIND_MODEM))) return;
  dc_builtin_modem_tick(rt);
}

// False from both sides tells the caller that no device claimed the register, and value is then
// unset by the plug-in path.
bool dc_maple_read32(DCRuntime& rt, u32 phys, u32& value) {
  if (v2_read32(dc_plugin_lookup(rt, PLUGIN_KIND_MAPLE), phys, value)) return true;
  return dc_builtin_maple_read32(rt, phys, value);
}

bool dc_maple_write32(DCRuntime& rt, u32 phys, u32 value) {
  if (v2_write32(dc_plugin_lookup(rt, PLUGIN_KIND_MAPLE), phys, value)) return true;
  return dc_builtin_maple_write32(rt, phys, value);
}

bool dc_plugin_kind_loaded(DCRuntime& rt, u32 kind) {
  const PluginBinding b = dc_plugin_lookup(rt, kind);
  return b.v1 || b.v2;
}

// Null covers a missing name, a missing v2 plug-in and one without this function.
const void* dc_plugin_query_interface(DCRuntime& rt, u32 kind, const char* name, u32 version) {
  const PluginBinding b = dc_plugin_lookup(rt, kind);
  if (!name || !b.v2 || !b.v2->query_interface) return nullptr;
  return b.v2->query_interface(b.instance, name, version);
}

// The by-kind operations have no built-in fallback: false goes back to the caller.
bool dc_plugin_read8(DCRuntime& rt, u32 kind, u32 address, u8& out) {
  const PluginBinding b = dc_plugin_lookup(rt, kind);
  return b.v2 ? v2_read8(b, address, out) : v1_read8(rt, b, address, out);
}

bool dc_plugin_write8(DCRuntime& rt, u32 kind, u32 address, u8 value) {
  const PluginBinding b = dc_plugin_lookup(rt, kind);
  return b.v2 ? v2_write8(b, address, value) : v1_write8(rt, b, address, value);
}

bool dc_plugin_read32(DCRuntime& rt, u32 kind, u32 address, u32& out) {
  return v2_read32(dc_plugin_lookup(rt, kind), address, out);
}

bool dc_plugin_write32(DCRuntime& rt, u32 kind, u32 address, u32 value) {
  return v2_write32(dc_plugin_lookup(rt, kind), address, value);
}

bool dc_plugin_tick(DCRuntime& rt, u32 kind) { return tick_binding(rt, dc_plugin_lookup(rt, kind)); }

}  // namespace maltavane_generated
