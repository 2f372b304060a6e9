// The plug-in's frame: the exported descriptor, the registry that maps each
// runtime to its state, activation on the first register access and the
// publishing of the chip into the runtime's modem members.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <unordered_map>

#include "mlv_plugin_abi.h"
#include "net_state.h"
#include "platform/export.h"
#include "runtime/core/dc_runtime_layout.h"

namespace mlv::netplug {

namespace {

constexpr u32 kWindowBase = 0x00600000u;
constexpr u32 kWindowEnd = 0x006007FFu;

std::mutex g_registry_lock;
std::unordered_map<DCRuntime*, std::unique_ptr<NetModemState>> g_registry;
// Bumped by every shutdown: a thread's cached hit from an older generation
// is looked up again, so a runtime freed on one thread and a new one at the
// same address seen on another never share a state.
std::atomic<u64> g_generation{1};

struct Cache {
  DCRuntime* rt = nullptr;
  NetModemState* state = nullptr;
  u64 generation = 0;
};
// Read on every tick: the initial-exec model spares the lookup call a
// loaded library's thread-local variables otherwise cost.
MLV_TLS_INITIAL_EXEC thread_local Cache t_cache;

std::once_flag g_socket_start;
bool g_sockets_ok = false;

bool in_window(u32 address) {
  const u32 a = address & 0x1FFFFFFFu;
  return a >= kWindowBase && a <= kWindowEnd;
}

}  // namespace

[[gnu::noinline]] NetModemState* net_state_lookup_slow(DCRuntime* rt);

inline NetModemState* lookup_fast(DCRuntime* rt) {
  const Cache& c = t_cache;
  if (c.rt == rt && c.state && c.generation == g_generation.load(std::memory_order_acquire)) return c.state;
  return net_state_lookup_slow(rt);
}

std::string hex(u64 v) {
  char b[24];
  std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
  return b;
}

// Through the shared C++ run-time's std::cout, so the runner's session log
// (a tee on that stream) keeps the plug-in's lines too.
void net_log(const std::string& line) { std::cout << line << '\n'; }

NetModemState* net_state_lookup(DCRuntime* rt) { return lookup_fast(rt); }

NetModemState* net_state_lookup_slow(DCRuntime* rt) {
  std::lock_guard<std::mutex> lock(g_registry_lock);
  auto it = g_registry.find(rt);
  if (it == g_registry.end() || !it->second) return nullptr;
  t_cache = Cache{rt, it->second.get(), g_generation.load(std::memory_order_relaxed)};
  return it->second.get();
}

NetModemState* net_state_activate(DCRuntime* rt) {
  if (NetModemState* s = net_state_lookup(rt)) {
    net_flash_repair(rt, *s);
    return s;
  }
  std::call_once(g_socket_start, [] {
    g_sockets_ok = platform::net_startup() == 0;
    if (!g_sockets_ok) {
      std::cerr << "[NET] host socket initialization failed; modem remains visible\n";
    }
  });
  NetModemState* s = net_state_lookup(rt);
  if (!s) {
    std::lock_guard<std::mutex> lock(g_registry_lock);
    std::unique_ptr<NetModemState>& slot = g_registry[rt];
    if (!slot) slot = std::make_unique<NetModemState>();
    s = slot.get();
    t_cache = Cache{rt, s, g_generation.load(std::memory_order_relaxed)};
  }
  s->last_buttons = rt->maple_input_buttons;
  s->last_changes = rt->maple_input_changes;
  net_flash_repair(rt, *s);
  net_log("[MODEM] lazy hardware activation on first MMIO access");
  net_publish_mirror(rt, *s);
  return s;
}

void net_publish_short(DCRuntime* rt, NetModemState& s) {
  rt->modem_state = s.hw_state;
  rt->modem_substate = s.line_state;
  rt->modem_deadline = s.deadline;
}

void net_publish_mirror(DCRuntime* rt, NetModemState& s) {
  std::memcpy(rt->modem_regs, s.regs, sizeof s.regs);
  std::memcpy(rt->modem_buf, s.dsp_ram, sizeof s.dsp_ram);
  rt->modem_rx.assign(s.rx_fifo.begin(), s.rx_fifo.end());
  net_publish_short(rt, s);
}

namespace {

bool net_plugin_startup(DCRuntime* rt) {
  if (!rt) return false;
  net_log(
      "[PLUGIN network] cpp34s V42/LAPM RELIABILITY loaded | cpp34r fastpath + LAPM ARQ/window/RR-RNR-REJ | "
      "cpp34g guest ABI preserved");
  return true;
}

void net_plugin_shutdown(DCRuntime* rt) {
  if (!rt) return;
  std::unique_ptr<NetModemState> gone;
  {
    std::lock_guard<std::mutex> lock(g_registry_lock);
    auto it = g_registry.find(rt);
    if (it != g_registry.end()) {
      gone = std::move(it->second);
      g_registry.erase(it);
      g_generation.fetch_add(1, std::memory_order_acq_rel);
    }
    if (t_cache.rt == rt) t_cache = Cache{};
  }
  if (gone) {
    if (gone->frames_dropped)
      net_log("[NET] frames towards the guest dropped at the full queue: " + std::to_string(gone->frames_dropped));
    net_close_sockets(*gone);
  }
}

// Called on every full tick: a connected line with nothing due costs a
// cached lookup, a few compares and the short publish.
void net_plugin_tick(DCRuntime* rt) {
  if (!rt || !rt->modem_enabled) return;
  NetModemState* s = lookup_fast(rt);
  if (!s) return;
  if (net_connected_idle(rt, *s, rt->sh4_cycles)) {
    s->last_buttons = rt->maple_input_buttons;
    s->last_changes = rt->maple_input_changes;
    s->regs[0x1F] &= 0xFE;
    net_publish_short(rt, *s);
    return;
  }
  net_modem_tick_state(rt, *s);
}

bool net_plugin_accepts(u32 address) { return in_window(address); }

bool net_plugin_read8(DCRuntime* rt, u32 address, u8* out) {
  if (!rt || !out || !in_window(address)) return false;
  *out = net_modem_read_register(rt, address);
  return true;
}

bool net_plugin_write8(DCRuntime* rt, u32 address, u8 value) {
  if (!rt || !in_window(address)) return false;
  rt->modem_counters[kCtrWrites] += 1;
  NetModemState& s = *net_state_activate(rt);
  const u32 index = ((address & 0x1FFFFFFFu) - kWindowBase) >> 2;
  if (index >= 0x100 && index < 0x120) {
    const u8 reg = static_cast<u8>(index - 0x100);
    if (s.hw_state == kHwNormal) {
      net_modem_write_register(rt, s, reg, value);
    } else if (s.ignored_writes++ < 32) {
      net_log("[MODEM] write reg 0x" + hex(reg) + "=0x" + hex(value) + " ignored until reset/self-test completes");
    }
  } else if (index == 0x120) {
    net_modem_reset_control(rt, s, value);
  }
  return true;
}

const maltavane_generated::PluginDescriptorV1 kDescriptor{
    maltavane_generated::kPluginAbiV1,
    80,
    maltavane_generated::PLUGIN_KIND_MODEM,
    0,
    "Maltavane Network",
    "cpp34s-v42-lapm-reliability-abi1",
    net_plugin_startup,
    net_plugin_shutdown,
    net_plugin_tick,
    net_plugin_accepts,
    net_plugin_read8,
    net_plugin_write8,
};

}  // namespace

}  // namespace mlv::netplug

MLV_EXPORT_C const maltavane_generated::PluginDescriptorV1* mlv_plugin_query_v1() { return &mlv::netplug::kDescriptor; }
