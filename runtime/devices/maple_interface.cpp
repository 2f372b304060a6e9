// The runtime's Maple interface over the plug-in wrappers and the built-in bus.
#include <string>

#include "platform/input.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/log.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/maple.h"
#include "runtime/devices/maple_builtin.h"
#include "runtime/devices/plugin_wrappers.h"

namespace maltavane_generated {

namespace {

// maple_input_buttons must follow the controller's buttons, and it keeps only their low 16 bits.
void set_controller(DCRuntime& rt, const MapleHostController& c) {
  rt.maple_controller = c;
  rt.maple_input_buttons = static_cast<u16>(c.buttons);
}

}  // namespace

// A false from the plug-in can mean that there is none or that it refused the profile. Either way
// the built-in loader tries the same path.
bool dc_maple_load_controller_profile(DCRuntime& rt, const std::string& path) {
  if (dc_plugin_maple_load_controller_profile(rt, path)) return true;
  return maple_load_controller_profile(rt, path);
}

// When the plug-in accepts the switch, the runtime's own maple_host_input is not touched.
// Otherwise the flag is set even if the platform offers no input, and an immediate poll lets the
// refresh below show current input.
void dc_maple_enable_host_input(DCRuntime& rt, bool on) {
  if (!dc_plugin_maple_enable_host_input(rt, on)) {
    rt.maple_host_input = on ? 1 : 0;
    const std::string reason = platform::input_unavailable_reason();
    if (on && !reason.empty())
      dc_log_out(("[Maple] host input: " + reason + "; the controller reads neutral\n").c_str());
    if (on) maple_poll_host_input(rt);
  }
  dc_maple_refresh_guest_state(rt);
}

void register_maple_host_overrides(DCRuntime&, bool) {}

void dc_maple_poll_host(DCRuntime& rt) {
  // With host input off, the built-in poll is skipped, so a state given through
  // dc_maple_set_controller_state is not overwritten by it.
  if (!dc_plugin_maple_poll_host(rt) && rt.maple_host_input) maple_poll_host_input(rt);
  dc_maple_refresh_guest_state(rt);
}

bool dc_maple_controller_present(DCRuntime& rt) {
  MapleHostController c;
  bool present = false;
  if (dc_plugin_maple_get_controller_state(rt, c, present)) return present;
  return rt.maple_controller_present != 0;
}

// The result is true even with no controller present, so callers must ask
// dc_maple_controller_present for that.
bool dc_maple_get_controller_state(DCRuntime& rt, MapleHostController& out) {
  bool present = false;
  if (!dc_plugin_maple_get_controller_state(rt, out, present)) out = rt.maple_controller;
  return true;
}

// Presence is kept in two places, and the guest refresh needs both set, so they change together.
// Buttons and sticks keep their last values.
void dc_maple_set_controller_present(DCRuntime& rt, bool present) {
  if (!dc_plugin_maple_set_controller_present(rt, present)) {
    rt.maple_controller_present = present ? 1 : 0;
    rt.maple_controller.connected = present ? 1 : 0;
  }
  dc_maple_refresh_guest_state(rt);
}

void dc_maple_set_controller_state(DCRuntime& rt, u32 buttons, u8 ltrig, u8 rtrig, i8 joy_x, i8 joy_y, i8 joy2_x,
                                   i8 joy2_y) {
  // Giving a state also connects the controller, hence the leading 1. Only the low 16 button bits
  // are kept: 0x12345 becomes 0x2345.
  const MapleHostController c{1, buttons & 0xFFFF, ltrig, rtrig, joy_x, joy_y, joy2_x, joy2_y};
  if (!dc_plugin_maple_set_controller_state(rt, c, true)) {
    rt.maple_controller_present = 1;
    set_controller(rt, c);
  }
  dc_maple_refresh_guest_state(rt);
}

// Both records are cleared first and filled only if a controller is there, so unplugging leaves
// zeros and not the last input. The plug-in's state wins over the runtime's own copy.
void dc_maple_refresh_guest_state(DCRuntime& rt) {
  const u32 dev = rt.maple_guest_devinfo_addr;
  const u32 st = rt.maple_guest_state_addr;
  dc_zero_bytes(rt, dev, 256);
  // The state record is seven 32-bit words, 28 bytes; its size here and the word table below must
  // agree.
  dc_zero_bytes(rt, st, 28);
  MapleHostController c;
  bool present = false;
  if (!dc_plugin_maple_get_controller_state(rt, c, present)) {
    c = rt.maple_controller;
    present = rt.maple_controller_present != 0;
  }
  if (!present || !c.connected) return;
  // The padded string writer works on a bus host, so this adapter gives it access to guest memory.
  MapleRuntimeHost host(rt);
  dc_write8(rt, dev + 0, 1);
  dc_write32(rt, dev + 4, 0);
  dc_write32(rt, dev + 8, 0);
  dc_write32(rt, dev + 12, 0x01000000);
  dc_write32(rt, dev + 16, 0xFE060F00);
  dc_write8(rt, dev + 28, 0xFF);
  dc_write8(rt, dev + 29, 0);
  // The fields join without a gap: 30 bytes from offset 30 end at 60, where the licence text
  // starts, and its 60 bytes end at 120, where the first 16-bit value goes.
  mlv::maple::maple_write_padded_string(host, dev + 30, "Maltavane Controller", 30);
  mlv::maple::maple_write_padded_string(host, dev + 60, mlv::maple::kLicenceText, 60);
  dc_write16(rt, dev + 120, 430);
  dc_write16(rt, dev + 122, 500);
  // Each value is widened to a full word. The sticks go through i32 to keep their sign, so -1 is
  // stored as 0xFFFFFFFF and -128 as 0xFFFFFF80, while the triggers stay within 0 to 255.
  const u32 words[7] = {c.buttons,
                        c.ltrig,
                        c.rtrig,
                        static_cast<u32>(static_cast<i32>(c.joy_x)),
                        static_cast<u32>(static_cast<i32>(c.joy_y)),
                        static_cast<u32>(static_cast<i32>(c.joy2_x)),
                        static_cast<u32>(static_cast<i32>(c.joy2_y))};
  for (u32 i = 0; i < 7; ++i) dc_write32(rt, st + 4 * i, words[i]);
}

// The line is made from the runtime's own counters alone, without asking a plug-in. The enum and
// status entries are fixed text, and the desc entry lists normal, nop and other descriptors in
// that order.
std::string dc_maple_stats_line(const DCRuntime& rt) {
  const auto n = [](u64 v) { return std::to_string(v); };
  return std::string("[Maple] present=") + (rt.maple_controller_present ? "yes" : "no") +
         " | enum=0 | status=0 | host-polls=" + n(rt.maple_host_polls) + " | dma-runs=" + n(rt.maple_dma_runs) +
         " | dma-frames=" + n(rt.maple_dma_frames) + " | desc=" + n(rt.maple_desc_normal) + "/" + n(rt.maple_desc_nop) +
         "/" + n(rt.maple_desc_other) + " | dma-irqs=" + n(rt.maple_dma_irqs) +
         " | vmu=" + (rt.vmu_present ? "A1" : "none") + "/" + n(rt.vmu_info_replies) + "/" + n(rt.vmu_media_replies) +
         "/" + n(rt.vmu_block_reads) + "/" + n(rt.vmu_block_writes) + "/" + n(rt.vmu_flushes);
}

void dc_maple_print_stats(const DCRuntime& rt) {
  // The plug-in's statistics call takes the object it reports on; it writes nothing into it.
  if (dc_plugin_maple_print_stats(const_cast<DCRuntime&>(rt))) return;
  dc_log_out((dc_maple_stats_line(rt) + "\n").c_str());
}

}  // namespace maltavane_generated
