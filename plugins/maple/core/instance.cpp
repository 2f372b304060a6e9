// The descriptor, `create` and the descriptor slots, and the two control
// interfaces of the controller plug-in.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#include "platform/file.h"
#include "plugins/maple/core/maple_plugin.h"

namespace mlv::mplug {

namespace mm = mlv::maple;
using namespace maltavane_generated;

namespace {

// Connects the host's plug-in tables to the shared Maple bus code. A register access arrives at
// read32 or write32, which wraps the instance's fields in a view and its services in a ServicesBus
// and passes both on; the bus code then calls back through ServicesBus for guest memory,
// registers, devices and input. The two control tables work on the same instance directly. Port A
// is held both in the instance and in ports[0], and mirror_port_a copies the former to the latter.
// create has to come first, and destroy stops the motors and saves the card before it frees the
// instance.
constexpr std::uint32_t kPhysMask = 0x1FFFFFFF;
constexpr std::uint32_t kRegBase = 0x005F6C00;
constexpr std::uint32_t kRegSpan = 0x90;
constexpr char kLetters[] = "ABCD";

// An unchecked cast: the entry points test the pointer for null before they use the result.
Instance* as(void* p) { return static_cast<Instance*>(p); }

class StdoutLog : public mm::MapleLog {
 public:
  void out(const std::string& line) override { out_line(line); }
  void warn(const std::string& line) override { std::cerr << line << '\n' << std::flush; }
};

// The engine's guest memory and hooks over the services table.
class ServicesBus : public mm::MapleBusHost {
 public:
  // Keeps a reference to the instance's own copy of the services table, so a bus object must not
  // outlive its instance; read32 and write32 make one on the stack for each call.
  explicit ServicesBus(Instance& in) : in_(in), s_(in.services) {}
  std::uint32_t read32(std::uint32_t a) override { return s_.read32(s_.context, a); }
  // The narrow services may be missing from a table: the word services
  // stand in for them.
  std::uint8_t read8(std::uint32_t a) override {
    if (s_.read8) return s_.read8(s_.context, a);
    // Takes the byte out of its aligned word in little-endian order: for an address ending in 2
    // the shift is 16, which selects bits 16 to 23.
    return static_cast<std::uint8_t>(s_.read32(s_.context, a & ~3u) >> (8 * (a & 3)));
  }
  void write32(std::uint32_t a, std::uint32_t v) override { s_.write32(s_.context, a, v); }
  void write16(std::uint32_t a, std::uint16_t v) override {
    if (s_.write16) return s_.write16(s_.context, a, v);
    // Low byte first, to match the little-endian layout. Each half goes through write8, so it uses
    // the byte service if there is one, and an address that crosses a word still works.
    write8(a, static_cast<std::uint8_t>(v));
    write8(a + 1, static_cast<std::uint8_t>(v >> 8));
  }
  void write8(std::uint32_t a, std::uint8_t v) override {
    if (s_.write8) return s_.write8(s_.context, a, v);
    const std::uint32_t shift = 8 * (a & 3);
    const std::uint32_t w = s_.read32(s_.context, a & ~3u);
    // Replaces one byte and writes the whole word back. With an address ending in 1, v = 0xAB and
    // an old word of 0x11223344, the shift is 8 and the result is 0x1122AB44.
    s_.write32(s_.context, a & ~3u, (w & ~(0xFFu << shift)) | static_cast<std::uint32_t>(v) << shift);
  }
  // Bulk data straight into a writable span when the host offers one that
  // covers it, else byte by byte.
  void load_bytes(std::uint32_t a, const std::uint8_t* d, std::size_t n) override {
    PluginMemorySpan span{};
    // The span has to cover all n bytes and be flagged writable before the copy; a shorter or
    // read-only one falls through to the loop.
    if (s_.map_memory && s_.map_memory(s_.context, a, n, &span) && span.host && span.available >= n &&
        (span.flags & kPluginSpanWritable)) {
      std::memcpy(span.host, d, n);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) write8(a + static_cast<std::uint32_t>(i), d[i]);
  }
  void store_register(std::uint32_t a, std::uint32_t v) override { in_.regs[a] = v; }
  std::uint32_t load_register(std::uint32_t a) override {
    const auto it = in_.regs.find(a);
    // A register that was never stored, or was cleared by reset, reads as 0; find is used so that
    // a read does not add an entry.
    return it == in_.regs.end() ? 0 : it->second;
  }
  void raise_dma_end() override { s_.raise_interrupt(s_.context, 0, kMapleDmaEndMask); }
  mm::MapleLog& log() override { return plugin_log(); }

  mm::MapleDevice frame_device(const mm::MapleBusView&, const mm::MapleFrame& f) override {
    std::uint32_t code = kSlotEmpty;
    if (f.unit == 0) {
      // Polling comes before the presence test, so a pad plugged in or pulled since the last
      // transfer is already seen by this frame.
      if (in_.host_input) poll_port(in_, static_cast<std::uint32_t>(f.port));
      const bool present = f.port == 0 ? in_.present != 0 : in_.ports[f.port].present != 0;
      code = present ? kSlotController : kSlotEmpty;
    } else if (f.unit == 1 || f.unit == 2) {
      // Units 1 and 2 are the expansion slots, held at index 0 and 1. Other unit numbers keep the
      // empty code set at the top.
      code = in_.ports[f.port].slot[f.unit - 1];
    }
    if (in_.trace) {
      char line[160];
      std::snprintf(line, sizeof line,
                    "[MAPLE TRACE #%llu] port=%c unit=%d device=%s cmd=%u dst=0x%x src=0x%x words=%u",
                    static_cast<unsigned long long>(++in_.trace_lines), kLetters[f.port], f.unit, slot_name(code),
                    f.command, f.recipient, f.sender, f.n);
      out_line(line);
    }
    // The slot codes are cast directly, so their values have to stay equal to those of
    // MapleDevice.
    return static_cast<mm::MapleDevice>(code);
  }
  std::uint8_t controller_slot_bits(const mm::MapleBusView&, int port) override {
    const PortRecord& p = in_.ports[port];
    // Bit 0 stands for slot 1 and bit 1 for slot 2: a port with only its second slot filled gives
    // 2.
    return static_cast<std::uint8_t>((p.slot[0] != kSlotEmpty ? 1 : 0) | (p.slot[1] != kSlotEmpty ? 2 : 0));
  }
  mm::HostController condition_state(const mm::MapleBusView&, int port) override {
    // This can be the second poll of the port in one transfer; the keyboard and mouse reader uses
    // the transfer number to keep its mouse values across the two.
    if (in_.host_input) poll_port(in_, static_cast<std::uint32_t>(port));
    return port == 0 ? in_.controller : in_.ports[port].controller;
  }
  bool lcd_supported() override { return false; }
  mm::PackState* pack(int port, int unit) override {
    // The unit range is tested first because it guards the array index. A null result means that
    // the slot does not hold a pack.
    if (unit < 1 || unit > 2 || in_.ports[port].slot[unit - 1] != kSlotPack) return nullptr;
    return &in_.rumble[port][unit - 1].pack;
  }
  void pack_set_condition(int port, int unit, std::uint32_t effect) override {
    // The bus code counts units from 1 and the rumble functions count slots from 0, hence the
    // subtraction here and in pack_stop.
    set_condition(in_, static_cast<std::uint32_t>(port), static_cast<std::uint32_t>(unit - 1), effect);
  }
  void pack_stop(int port, int unit) override {
    stop_slot(in_, static_cast<std::uint32_t>(port), static_cast<std::uint32_t>(unit - 1));
  }

 private:
  Instance& in_;
  const PluginHostServices& s_;
};

bool read8_refused(void*, std::uint32_t, std::uint8_t*) { return false; }
bool write8_refused(void*, std::uint32_t, std::uint8_t) { return false; }

void set_card_path(Instance& in) {
  std::string dir = host_env(in, "MLV_SYSTEM_DATA_DIR");
  // The second variable is only a fallback for an unset or empty first one. With neither,
  // card_path is left as it was and no folder is made.
  if (dir.empty()) dir = host_env(in, "MLV_SYSTEM_DATA_ROOT");
  if (dir.empty()) return;
  platform::make_directories(dir);
  const char last = dir.back();
  // The separator is added only where the folder does not already end in one, and either slash
  // counts, so "data/" and "data" lead to the same file.
  in.card_path = dir + (last == '/' || last == '\\' ? "" : platform::path_separator()) + kCardFileName;
}

void read_ports(Instance& in) {
  for (int p = 0; p < 4; ++p) {
    const std::string l(1, kLetters[p]);
    PortRecord& rec = in.ports[p];
    rec.host_index = static_cast<std::uint32_t>(p);
    std::string spec = host_env(in, ("MLV_MAPLE_PORT_" + l + "_DEVICE").c_str());
    std::string s1 = host_env(in, ("MLV_MAPLE_PORT_" + l + "_SLOT1").c_str());
    std::string s2 = host_env(in, ("MLV_MAPLE_PORT_" + l + "_SLOT2").c_str());
    // With nothing configured, port A gets an automatic controller, a card and a vibration pack,
    // while ports B to D stay empty.
    if (spec.empty()) spec = p == 0 ? "auto" : "none";
    if (s1.empty()) s1 = p == 0 ? "vmu" : "empty";
    if (s2.empty()) s2 = p == 0 ? "purupuru" : "empty";
    rec.spec = mm::ascii_lower(spec);
    rec.slot[0] = slot_code(s1);
    rec.slot[1] = slot_code(s2);
    // The card lives in port A slot 1 only.
    for (int s = 0; s < 2; ++s) {
      if (rec.slot[s] == kSlotCard && !(p == 0 && s == 0)) rec.slot[s] = kSlotEmpty;
    }
    // Presence is only assumed from the spec at this stage; a later poll replaces it with what the
    // host device reports.
    rec.present = rec.spec == "none" || rec.spec == "disabled" ? 0 : 1;
  }
  // Kept in step with slot 1 of port A, because mirror_port_a rebuilds that slot from this flag.
  in.card_on_a1 = in.ports[0].slot[0] == kSlotCard ? 1 : 0;
}

bool trace_on(const std::string& v) { return !v.empty() && std::strchr("1OoTtYy", v[0]) != nullptr; }

void fill(MapleControllerStateV2& out, std::uint8_t present, const mm::HostController& c) {
  // The caller's size field is saved across the memset, which would otherwise wipe it along with
  // the rest.
  const std::uint32_t size = out.struct_size;
  std::memset(&out, 0, sizeof out);
  out.struct_size = size;
  out.present = present;
  out.connected = c.connected;
  out.buttons = static_cast<std::uint16_t>(c.buttons);
  out.ltrig = c.ltrig;
  out.rtrig = c.rtrig;
  out.joy_x = c.joy_x;
  out.joy_y = c.joy_y;
  out.joy2_x = c.joy2_x;
  out.joy2_y = c.joy2_y;
}

// The connected value is a separate argument because the callers differ: the V2 setter passes the
// state's connected field, the V3 setter passes its present field.
mm::HostController from(const MapleControllerStateV2& s, std::uint8_t connected) {
  mm::HostController c;
  c.connected = connected;
  c.buttons = s.buttons;
  c.ltrig = s.ltrig;
  c.rtrig = s.rtrig;
  c.joy_x = s.joy_x;
  c.joy_y = s.joy_y;
  c.joy2_x = s.joy2_x;
  c.joy2_y = s.joy2_y;
  return c;
}

void poll_all(Instance& in) {
  for (std::uint32_t p = 0; p < 4; ++p) poll_port(in, p);
}

// --- MapleControlV2 ---
bool v2_load_profile(void* inst, const char* path) {
  if (!inst || !path) return false;
  return mm::load_profile_file(profile_view(*as(inst)), path, plugin_log()) == mm::ProfileLoad::ok;
}
void v2_enable_host_input(void* inst, bool on) {
  if (!inst) return;
  as(inst)->host_input = on ? 1 : 0;
  // Polls at once, so the states are current before the first transfer; switching input off leaves
  // the last states in place.
  if (on) poll_all(*as(inst));
}
void v2_set_controller_present(void* inst, bool present) {
  if (!inst) return;
  Instance& in = *as(inst);
  in.present = present ? 1 : 0;
  in.controller.connected = present ? 1 : 0;
  // The setters for port A change the instance's fields first and then copy them over, because the
  // mirror only runs in that direction.
  mirror_port_a(in);
}
void v2_set_controller_state(void* inst, const MapleControllerStateV2* s) {
  if (!inst || !s) return;
  Instance& in = *as(inst);
  in.present = s->present;
  in.controller = from(*s, s->connected);
  mirror_port_a(in);
}
void v2_poll_host(void* inst) {
  if (inst && as(inst)->host_input) poll_all(*as(inst));
}
bool v2_get_controller_state(void* inst, MapleControllerStateV2* out) {
  // The caller must set struct_size before the call; a smaller struct is refused before anything
  // is written to it.
  if (!inst || !out || out->struct_size < 16) return false;
  fill(*out, as(inst)->present, as(inst)->controller);
  return true;
}
void v2_print_stats(void* inst) {
  if (!inst) return;
  const Instance& in = *as(inst);
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  out_line(std::string("[Maple V2] private-state=yes present=") + (in.present ? "yes" : "no") +
           " host=" + in.active_name + "/" + n(in.active_index) + " dma=" + n(in.dma_runs) + "/" + n(in.dma_frames) +
           " vmu=A1/" + n(in.info_replies) + "/" + n(in.media_replies) + "/" + n(in.block_reads) + "/" +
           n(in.block_writes) + "/" + n(in.flushes) + " path=" + in.card_path);
}

// --- MapleControlV3 ---
void v3_set_trace(void* inst, bool on) {
  if (inst) as(inst)->trace = on ? 1 : 0;
}
bool v3_trace_enabled(void* inst) { return inst && as(inst)->trace; }
bool v3_set_port_state(void* inst, std::uint32_t port, const MapleControllerStateV2* s) {
  if (!inst || port > 3 || !s) return false;
  Instance& in = *as(inst);
  PortRecord& rec = in.ports[port];
  rec.present = s->present;
  rec.controller = from(*s, s->present);
  // Port A's readers look at the instance's fields, so storing the record alone would not be
  // enough for this port.
  if (port == 0) {
    in.present = s->present;
    in.controller = rec.controller;
    mirror_port_a(in);
  }
  return true;
}
bool v3_get_port_state(void* inst, std::uint32_t port, MapleControllerStateV2* out) {
  if (!inst || port > 3 || !out || out->struct_size < 16) return false;
  Instance& in = *as(inst);
  // With host input on, the state is refreshed first, so a state set through v3_set_port_state can
  // be replaced by this call.
  if (in.host_input) poll_port(in, port);
  if (port == 0) {
    fill(*out, in.present, in.controller);
  } else {
    fill(*out, in.ports[port].present, in.ports[port].controller);
  }
  return true;
}
bool v3_set_slot_device(void* inst, std::uint32_t port, std::uint32_t slot, std::uint32_t device) {
  if (!inst || port > 3 || (slot != 1 && slot != 2) || device > 3) return false;
  // The same rule that read_ports applies at start, but here a card outside port A slot 1 is
  // refused instead of being turned into an empty slot.
  if (device == kSlotCard && !(port == 0 && slot == 1)) return false;
  Instance& in = *as(inst);
  std::uint32_t& held = in.ports[port].slot[slot - 1];
  // The motors must be stopped while the slot still holds the pack; once the code is replaced,
  // pack() returns null for it and the bus code can no longer reach it. Setting a pack over a pack
  // lets it run on.
  if (held == kSlotPack && device != kSlotPack) stop_slot(in, port, slot - 1);
  held = device;
  if (port == 0 && slot == 1) in.card_on_a1 = device == kSlotCard ? 1 : 0;
  return true;
}
std::uint32_t v3_get_slot_device(void* inst, std::uint32_t port, std::uint32_t slot) {
  if (!inst || port > 3 || (slot != 1 && slot != 2)) return 0;
  return as(inst)->ports[port].slot[slot - 1];
}
bool v3_get_port_state_ex(void* inst, std::uint32_t port, MaplePortStateV3* out) {
  if (!inst || port > 3 || !out || out->struct_size < 40) return false;
  Instance& in = *as(inst);
  if (in.host_input) poll_port(in, port);
  const PortRecord& rec = in.ports[port];
  out->port = port;
  // Set before fill is called, since fill keeps the size it finds and the caller is only asked for
  // the outer one.
  out->controller.struct_size = sizeof(MapleControllerStateV2);
  if (port == 0) {
    fill(out->controller, in.present, in.controller);
  } else {
    fill(out->controller, rec.present, rec.controller);
  }
  out->slot1_device = rec.slot[0];
  out->slot2_device = rec.slot[1];
  out->host_device_index = rec.host_index;
  return true;
}
void v3_print_tree(void* inst) {
  if (!inst) return;
  for (int p = 0; p < 4; ++p) out_line(tree_line(*as(inst), p));
}

// clang-format off
const MapleControlV2 kControlV2 = {
    kControlVersion2, sizeof(MapleControlV2), v2_load_profile, v2_enable_host_input, v2_set_controller_present,
    v2_set_controller_state, v2_poll_host, v2_get_controller_state, v2_print_stats};
const MapleControlV3 kControlV3 = {
    kControlVersion3, sizeof(MapleControlV3), v3_set_trace, v3_trace_enabled, v3_set_port_state, v3_get_port_state,
    v3_set_slot_device, v3_get_slot_device, v3_get_port_state_ex, v3_print_tree};
const PluginDescriptorV2 kDescriptor = {
    kPluginAbiV2, sizeof(PluginDescriptorV2), PLUGIN_KIND_MAPLE, 0, kPluginName, kPluginBuild,
    create, destroy, reset, tick, accepts, read8_refused, write8_refused, read32, write32, query_interface};
// clang-format on

}  // namespace

// Through the C++ streams the host shares with the library, so that its
// session log keeps these lines as it keeps its own.
void out_line(const std::string& line) { std::cout << line << '\n' << std::flush; }

maple::MapleLog& plugin_log() {
  // Created on first use, so it does not depend on the order in which static objects of different
  // source files are set up.
  static StdoutLog log;
  return log;
}

std::string host_env(const Instance& in, const char* name) {
  // The getenv service is optional. A missing service, an unset variable and an empty value all
  // give an empty string, which the callers treat as not configured.
  if (!in.services.getenv) return {};
  const char* v = in.services.getenv(in.services.context, name);
  return v ? std::string(v) : std::string();
}

mm::VmuView card_view(Instance& in) {
  return mm::VmuView{in.image.data(),     in.card_path,     in.card_loaded,
                     in.card_memory_only, in.save_failures, &in.card_lock};
}

mm::ProfileView profile_view(Instance& in) {
  return mm::ProfileView{in.profile_loaded, in.profile_path, in.profile_backend,
                         in.profile_device, in.deadzone,     in.bindings};
}

mm::MapleBusView bus_view(Instance& in) {
  // Filled by position like the other views, so a new bus member needs its argument at the same
  // place. no_probe is passed for two neighbouring members, and dropping one would shift all that
  // follow.
  return mm::MapleBusView{in.list_addr,       in.dma_enable,   in.dma_start,      in.present,       in.controller,
                          in.host_input,      in.card_on_a1,   in.dma_runs,       in.dma_frames,    in.desc_normal,
                          in.desc_nop,        in.desc_other,   in.recv_fixups,    in.dma_irqs,      in.nonctl_frames,
                          in.getcond_replies, in.last_command, in.last_recipient, in.last_sender,   in.last_unit,
                          in.last_function,   in.no_probe,     in.no_probe,       in.probe_getcond, in.probe_pulses,
                          in.no_frames,       in.info_replies, in.media_replies,  in.block_reads,   in.block_writes,
                          in.flushes,         card_view(in)};
}

// Copies port A from the instance's fields into ports[0]. Slot 1 is rebuilt from card_on_a1, so
// code that changes this slot has to update the flag as well; slot 2 is left alone.
void mirror_port_a(Instance& in) {
  PortRecord& a = in.ports[0];
  a.present = in.present;
  a.controller = in.controller;
  a.host_index = in.profile_device;
  a.backend = in.active_name;
  a.slot[0] = in.card_on_a1 ? kSlotCard : kSlotEmpty;
}

std::uint32_t slot_code(const std::string& value) {
  const std::string v = mm::ascii_lower(value);
  if (v == "vmu") return kSlotCard;
  if (v == "purupuru" || v == "rumble") return kSlotPack;
  // An unknown word gives an empty slot rather than an error, so a misspelt setting shows up as a
  // missing device.
  return kSlotEmpty;
}

const char* slot_name(std::uint32_t device) {
  switch (device) {
    case kSlotController: return "controller";
    case kSlotCard: return "vmu";
    case kSlotPack: return "purupuru";
    default: return "empty";
  }
}

std::string tree_line(const Instance& in, int port) {
  const PortRecord& p = in.ports[port];
  // Port A's presence is taken from the instance, as in frame_device, and the other ports use
  // their own record.
  const bool present = port == 0 ? in.present != 0 : p.present != 0;
  return std::string("[Maple Tree] Port ") + kLetters[port] + " controller=" + (present ? "yes" : "no") +
         " slot1=" + slot_name(p.slot[0]) + " slot2=" + slot_name(p.slot[1]) + " host=" + p.backend + "/" +
         std::to_string(p.host_index);
}

const PluginDescriptorV2* descriptor() { return &kDescriptor; }
const MapleControlV2& control_v2() { return kControlV2; }
const MapleControlV3& control_v3() { return kControlV3; }

void* create(const PluginHostServices* services) {
  // The version must match exactly, but a larger table is accepted and its extra tail ignored.
  // Only these three services are required; the others are tested where they are used.
  if (!services || services->version != kPluginAbiV2 || services->size < sizeof(PluginHostServices) ||
      !services->read32 || !services->write32 || !services->raise_interrupt)
    return nullptr;
  // Nothing of the plug-in's own is thrown across the interface.
  Instance* in = nullptr;
  try {
    in = new Instance;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // The table is copied before the next steps because they read the environment through it.
  std::memcpy(&in->services, services, sizeof(PluginHostServices));
  set_card_path(*in);
  read_ports(*in);
  in->present = in->ports[0].present;
  in->controller.connected = in->present;
  in->trace = trace_on(host_env(*in, "MLV_MAPLE_TRACE")) ? 1 : 0;
  // Runs after read_ports, which sets card_on_a1, and after the two lines that set the instance's
  // presence; otherwise it would copy unset values over the record.
  mirror_port_a(*in);
  if (in->services.log)
    in->services.log(in->services.context, 1, "maple",
                     "cpp36b1g Maple + PuruPuru + XInput/DS4/DualSense haptics active");
  if (in->trace) v3_print_tree(in);
  return in;
}

void destroy(void* inst) {
  if (!inst) return;
  Instance* in = as(inst);
  // Motors still running would keep the pad shaking after the game is gone.
  for (std::uint32_t p = 0; p < 4; ++p) {
    for (std::uint32_t s = 0; s < 2; ++s) {
      const RumbleSlot& r = in->rumble[p][s];
      // A deadline alone also counts as running, so a slot with an effect still pending is stopped
      // even if both motor values are 0.
      if (r.low || r.high || r.deadline) stop_slot(*in, p, s);
    }
  }
  // Only a card that was loaded is written back. A failed save gives a warning and the instance is
  // still freed.
  if (in->card_loaded && !mm::vmu_save(card_view(*in)))
    plugin_log().warn("[Maple VMU] warning: the card could not be saved to " + in->card_path);
  delete in;
}

// Clears the transfer registers only: ports, slots, the card, the input settings and the counters
// live on across a reset.
void reset(void* inst) {
  if (!inst) return;
  Instance& in = *as(inst);
  in.list_addr = 0;
  in.dma_start = 0;
  in.regs.clear();
}

void tick(void* inst, std::uint64_t) {
  if (inst) expire_rumble(*as(inst));
}

bool accepts(void*, std::uint32_t addr) {
  // Dropping the top three address bits lets mirrored addresses match: 0xA05F6C04 becomes
  // 0x005F6C04 and is accepted. The last accepted address is 0x005F6C8F.
  const std::uint32_t a = addr & kPhysMask;
  return a >= kRegBase && a - kRegBase < kRegSpan;
}

bool read32(void* inst, std::uint32_t addr, std::uint32_t* out) {
  if (!inst || !out) return false;
  Instance& in = *as(inst);
  ServicesBus bus(in);
  return mm::maple_register_read(bus_view(in), bus, addr, *out);
}

bool write32(void* inst, std::uint32_t addr, std::uint32_t value) {
  if (!inst) return false;
  Instance& in = *as(inst);
  // The host may never tick this kind: vibrations end at the next transfer.
  const bool start = (addr & kPhysMask) == mm::kRegStart && (value & 1);
  if (start) {
    expire_rumble(in);
    // The new number must be set before the bus code runs, since the mouse reader compares it with
    // the one in the port record to tell a second poll from the first poll of a new transfer.
    ++in.transfer;
    in.in_transfer = 1;
  }
  // A guest memory fault inside a service unwinds through here to the runner.
  struct TransferEnd {
    Instance& in;
    // A destructor clears the flag, so it is also reset when an exception leaves the function. If
    // it stayed set, later polls outside a transfer would keep repeating old mouse values.
    ~TransferEnd() { in.in_transfer = 0; }
  } end{in};
  ServicesBus bus(in);
  return mm::maple_register_write(bus_view(in), bus, addr, value);
}

const void* query_interface(void*, const char* name, std::uint32_t version) {
  if (!name) return nullptr;
  // A caller asking for an older version gets the current table, and one asking for a newer
  // version gets null. The tables are static, so the caller must not free them.
  if (std::strcmp(name, kMapleControlV3Name) == 0 && version <= kControlVersion3) return &kControlV3;
  if (std::strcmp(name, kMapleControlV2Name) == 0 && version <= kControlVersion2) return &kControlV2;
  return nullptr;
}

}  // namespace mlv::mplug
