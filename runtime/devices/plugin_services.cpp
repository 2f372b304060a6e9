// The host services that ABI 2 plug-ins receive: guest memory through the
// memory map, direct spans of the three RAMs, Holly interrupts, log lines,
// the environment and the built-in Maple registers.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/env.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/log.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/devices/builtin_devices.h"
#include "runtime/devices/plugin_host.h"

namespace maltavane_generated {
namespace {

DCRuntime& rt_of(void* context) { return *static_cast<DCRuntime*>(context); }

u8 svc_read8(void* c, u32 a) { return dc_read8(rt_of(c), a); }
u16 svc_read16(void* c, u32 a) { return dc_read16(rt_of(c), a); }
u32 svc_read32(void* c, u32 a) { return dc_read32(rt_of(c), a); }
void svc_write8(void* c, u32 a, u8 v) { dc_write8(rt_of(c), a, v); }
void svc_write16(void* c, u32 a, u16 v) { dc_write16(rt_of(c), a, v); }
void svc_write32(void* c, u32 a, u32 v) { dc_write32(rt_of(c), a, v); }

bool svc_map_memory(void* c, u32 address, u64 length, PluginMemorySpan* out) {
  if (!out) return false;
  DCRuntime& rt = rt_of(c);
  const u32 phys = address & kAreaMask;
  aligned_vector<u8>* region = nullptr;
  u32 base = 0;
  u32 flags = 3;
  if (phys >= 0x0C000000u) {
    region = &rt.ram;
    base = 0x0C000000u;
    flags = 7;
  } else if (phys >= 0x04000000u) {
    region = &rt.vram;
    base = 0x04000000u;
  } else if (phys >= 0x00800000u) {
    region = &rt.aica_ram;
    base = 0x00800000u;
  } else {
    return false;
  }
  const u64 size = region->size();
  const u64 offset = phys - base;
  if (offset > size || length > size - offset) return false;
  out->host = region->data() + offset;
  out->available = size - offset;
  out->region_base = base;
  out->flags = flags;
  // A plug-in writes through the span as a device does: the main-RAM pages it
  // asked for count as written, so code translated from them is looked at
  // again (the bytes past length are not marked).
  if (region == &rt.ram && length != 0)
    for (u64 page = offset >> 12; page <= (offset + length - 1) >> 12; ++page) rt.ram_page_written[page] = 1;
  return true;
}

void svc_raise_interrupt(void* c, u32 bank, u32 mask) {
  if (bank < 3) holly_set_pending(rt_of(c), static_cast<HollyWord>(bank), mask);
}
void svc_clear_interrupt(void* c, u32 bank, u32 mask) {
  if (bank < 3) holly_clear_pending(rt_of(c), static_cast<HollyWord>(bank), mask);
}
bool svc_reserved(void*) { return false; }

thread_local std::string* t_log_capture = nullptr;

void svc_log(void*, u32, const char* tag, const char* text) {
  if (t_log_capture) {
    if (text) *t_log_capture += text;
    *t_log_capture += '\n';
  }
  std::string line = "[PLUGIN V2";
  if (tag && *tag) {
    line += ' ';
    line += tag;
  }
  line += "] ";
  if (text) line += text;
  line += '\n';
  dc_log_out(line.c_str());
  std::cout.flush();
}

// The variable as UTF-8, through the platform layer. The text stays valid
// until this thread asks for the same name again.
const char* svc_getenv(void*, const char* name) {
  if (!name) return nullptr;
  const std::optional<std::string> v = platform::get_env(name);
  if (!v) return nullptr;
  thread_local std::unordered_map<std::string, std::string> values;
  std::string& slot = values[name];
  slot = *v;
  return slot.c_str();
}

bool svc_builtin_read32(void* c, u32 kind, u32 address, u32* out) {
  if (kind != PLUGIN_KIND_MAPLE || !out) return false;
  return dc_builtin_maple_read32(rt_of(c), address, *out);
}
bool svc_builtin_write32(void* c, u32 kind, u32 address, u32 value) {
  if (kind != PLUGIN_KIND_MAPLE) return false;
  return dc_builtin_maple_write32(rt_of(c), address, value);
}

}  // namespace

void dc_plugin_log_capture(std::string* into) { t_log_capture = into; }

void dc_plugin_fill_host_services(DCRuntime& rt, PluginHostServices& s) {
  s = PluginHostServices{};
  s.version = kPluginAbiV2;
  s.size = sizeof(PluginHostServices);
  s.context = &rt;
  s.read8 = svc_read8;
  s.read16 = svc_read16;
  s.read32 = svc_read32;
  s.write8 = svc_write8;
  s.write16 = svc_write16;
  s.write32 = svc_write32;
  s.map_memory = svc_map_memory;
  s.raise_interrupt = svc_raise_interrupt;
  s.clear_interrupt = svc_clear_interrupt;
  s.reserved = svc_reserved;
  s.log = svc_log;
  s.getenv = svc_getenv;
  s.builtin_read32 = svc_builtin_read32;
  s.builtin_write32 = svc_builtin_write32;
}

}  // namespace maltavane_generated
