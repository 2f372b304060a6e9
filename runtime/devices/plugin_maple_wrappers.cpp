// The host side of the controller plug-in's control interfaces, with the
// conversion between MapleHostController and MapleControllerStateV2.
#include <cstring>

#include "runtime/devices/plugin_host.h"
#include "runtime/devices/plugin_wrappers.h"

namespace maltavane_generated {
namespace {

// Forwards controller calls to the loaded Maple plug-in and copies pad state between the host
// struct and the plug-in's struct. Each wrapper fetches the control table again, checks the slot
// it needs, then calls it with the instance that came with the table. No table is kept between
// calls, so one from an unloaded plug-in is not reused. Most wrappers use interface 2; the
// per-port query tries interface 3 first.
PluginControl<MapleControlV2> v2(DCRuntime& rt) {
  return plugin_control<PLUGIN_KIND_MAPLE, MapleControlV2>(rt, kMapleControlV2Name, kControlVersion2);
}
PluginControl<MapleControlV3> v3(DCRuntime& rt) {
  return plugin_control<PLUGIN_KIND_MAPLE, MapleControlV3>(rt, kMapleControlV3Name, kControlVersion3);
}

MapleControllerStateV2 blank_state() {
  // Zeroing first means fields and padding that no caller here sets reach the plug-in as 0, not as
  // stack bytes.
  MapleControllerStateV2 s;
  std::memset(&s, 0, sizeof s);
  s.struct_size = sizeof s;
  return s;
}

// Runs only after the plug-in has reported success, so a refused read leaves the caller's state as
// it was.
void to_host(const MapleControllerStateV2& s, MapleHostController& out, bool& present) {
  present = s.present != 0;
  out.connected = s.connected;
  out.buttons = s.buttons;
  out.ltrig = s.ltrig;
  out.rtrig = s.rtrig;
  out.joy_x = s.joy_x;
  out.joy_y = s.joy_y;
  out.joy2_x = s.joy2_x;
  out.joy2_y = s.joy2_y;
}

}  // namespace

bool dc_plugin_maple_load_controller_profile(DCRuntime& rt, const std::string& path) {
  const auto t = v2(rt);
  if (!t || !t.table->load_controller_profile) return false;
  return t.table->load_controller_profile(t.instance, path.c_str());
}

bool dc_plugin_maple_enable_host_input(DCRuntime& rt, bool on) {
  const auto t = v2(rt);
  if (!t || !t.table->enable_host_input) return false;
  // The slot's result is not examined: true means the call was made, not that input is now on.
  t.table->enable_host_input(t.instance, on);
  return true;
}

bool dc_plugin_maple_set_controller_present(DCRuntime& rt, bool present) {
  const auto t = v2(rt);
  if (!t || !t.table->set_controller_present) return false;
  t.table->set_controller_present(t.instance, present);
  return true;
}

bool dc_plugin_maple_set_controller_state(DCRuntime& rt, const MapleHostController& state, bool present) {
  const auto t = v2(rt);
  if (!t || !t.table->set_controller_state) return false;
  MapleControllerStateV2 s = blank_state();
  s.present = present ? 1 : 0;
  s.connected = state.connected;
  // Keeps the low 16 bits: 0x1FFFE goes out as 0xFFFE.
  s.buttons = static_cast<u16>(state.buttons & 0xFFFFu);
  s.ltrig = state.ltrig;
  s.rtrig = state.rtrig;
  s.joy_x = state.joy_x;
  s.joy_y = state.joy_y;
  s.joy2_x = state.joy2_x;
  s.joy2_y = state.joy2_y;
  t.table->set_controller_state(t.instance, &s);
  return true;
}

bool dc_plugin_maple_poll_host(DCRuntime& rt) {
  const auto t = v2(rt);
  if (!t || !t.table->poll_host) return false;
  t.table->poll_host(t.instance);
  return true;
}

bool dc_plugin_maple_get_controller_state(DCRuntime& rt, MapleHostController& state, bool& present) {
  const auto t = v2(rt);
  if (!t || !t.table->get_controller_state) return false;
  MapleControllerStateV2 s = blank_state();
  if (!t.table->get_controller_state(t.instance, &s)) return false;
  to_host(s, state, present);
  return true;
}

bool dc_plugin_maple_print_stats(DCRuntime& rt) {
  const auto t = v2(rt);
  if (!t || !t.table->print_stats) return false;
  t.table->print_stats(t.instance);
  return true;
}

bool dc_plugin_maple_get_controller_state_port(DCRuntime& rt, u32 port, MapleHostController& state, bool& present) {
  const auto t = v3(rt);
  // Ports 4 and up never reach the plug-in. If this slot refuses a port, the answer is false, even
  // for port 0, with no second try through interface 2.
  if (t && t.table->get_port_state && port < 4) {
    MapleControllerStateV2 s = blank_state();
    if (!t.table->get_port_state(t.instance, port, &s)) return false;
    to_host(s, state, present);
    return true;
  }
  // Interface 2 has no port argument, so it can stand in for port 0 only.
  if (port == 0) return dc_plugin_maple_get_controller_state(rt, state, present);
  present = false;
  return false;
}

u32 dc_plugin_maple_controller_count(DCRuntime& rt) {
  u32 count = 0;
  for (u32 port = 0; port < 4; ++port) {
    MapleHostController c;
    bool present = false;
    // A port counts only when it is both present and connected. With interface 2 alone, ports 1 to
    // 3 fail, so the result is at most 1.
    if (dc_plugin_maple_get_controller_state_port(rt, port, c, present) && present && c.connected) ++count;
  }
  return count;
}

}  // namespace maltavane_generated
