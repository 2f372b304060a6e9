// The built-in Maple bus: the shared engine over this machine object's members.
#include "runtime/devices/maple_builtin.h"

#include "runtime/core/dc_runtime.h"
#include "runtime/core/log.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/core/save_locks.h"
#include "runtime/devices/builtin_devices.h"
#include "runtime/devices/maple.h"
#include "runtime/devices/plugin_wrappers.h"

namespace maltavane_generated {

namespace mm = mlv::maple;

namespace {

// The engine hands over lines without a line end, so it is added here. Ordinary lines and warnings
// go to separate streams.
class RuntimeMapleLog : public mm::MapleLog {
 public:
  void out(const std::string& line) override { dc_log_out((line + "\n").c_str()); }
  void warn(const std::string& line) override { dc_log_err((line + "\n").c_str()); }
};

}  // namespace

// The one log object is built on the first call and shared by all machine objects, which works
// because it holds no state.
mm::MapleLog& maple_runtime_log() {
  static RuntimeMapleLog log;
  return log;
}

// The view carries the save lock of the card file along with the card's members, so that the
// shared card code can lock against other users of that file.
mm::VmuView maple_card_view(DCRuntime& rt) {
  return mm::VmuView{rt.vmu_image,       rt.vmu_path,          rt.vmu_loaded,
                     rt.vmu_memory_only, rt.vmu_save_failures, &dc_save_lock(rt, DCSaveFile::card)};
}

mm::ProfileView maple_profile_view(DCRuntime& rt) {
  return mm::ProfileView{rt.maple_profile_loaded, rt.maple_profile_path, rt.maple_backend,
                         rt.maple_device_index,   rt.maple_deadzone,     rt.maple_bindings};
}

// The members are bound by position, so the list must follow the field order of MapleBusView. Two
// swapped entries of the same type would still compile.
mm::MapleBusView maple_bus_view(DCRuntime& rt) {
  return mm::MapleBusView{
      rt.maple_list_addr,     rt.maple_dma_enable,     rt.maple_dma_start,     rt.maple_controller_present,
      rt.maple_controller,    rt.maple_host_input,     rt.vmu_present,         rt.maple_dma_runs,
      rt.maple_dma_frames,    rt.maple_desc_normal,    rt.maple_desc_nop,      rt.maple_desc_other,
      rt.maple_recv_fixups,   rt.maple_dma_irqs,       rt.maple_nonctl_frames, rt.maple_getcond_replies,
      rt.maple_last_command,  rt.maple_last_recipient, rt.maple_last_sender,   rt.maple_last_unit,
      rt.maple_last_function, rt.probe_a_then_start,   rt.probe_start_burst,   rt.probe_getcond,
      rt.probe_pulses,        rt.pvr_frames,           rt.vmu_info_replies,    rt.vmu_media_replies,
      rt.vmu_block_reads,     rt.vmu_block_writes,     rt.vmu_flushes,         maple_card_view(rt)};
}

// The profile view is nested here, so a host poll works on the same profile members that
// maple_load_controller_profile fills. This list is positional as well.
mm::HostPollView maple_host_poll_view(DCRuntime& rt) {
  return mm::HostPollView{
      rt.maple_controller_present, rt.maple_controller,    rt.maple_host_polls,   rt.maple_focus,
      rt.maple_unfocused_polls,    rt.maple_keyboard_bits, rt.maple_xinput_bits,  rt.maple_winmm_bits,
      rt.maple_host_name,          rt.maple_host_index,    rt.maple_buttons_seen, rt.maple_input_changes,
      rt.maple_input_buttons,      maple_profile_view(rt)};
}

u32 MapleRuntimeHost::read32(u32 addr) { return dc_read32(rt_, addr); }
u8 MapleRuntimeHost::read8(u32 addr) { return dc_read8(rt_, addr); }
void MapleRuntimeHost::write32(u32 addr, u32 value) { dc_write32(rt_, addr, value); }
void MapleRuntimeHost::write16(u32 addr, u16 value) { dc_write16(rt_, addr, value); }
void MapleRuntimeHost::write8(u32 addr, u8 value) { dc_write8(rt_, addr, value); }
void MapleRuntimeHost::load_bytes(u32 addr, const u8* data, std::size_t len) {
  dc_device_load_bytes(rt_, addr, data, len);
}
// The value goes straight into the register map and does not pass through dc_write32.
void MapleRuntimeHost::store_register(u32 addr, u32 value) { rt_.mmio_regs[addr] = value; }
u32 MapleRuntimeHost::load_register(u32 addr) {
  // A lookup with find lets a register that was never stored read as 0 without adding an entry to
  // the map, as operator[] would.
  const auto it = rt_.mmio_regs.find(addr);
  return it == rt_.mmio_regs.end() ? 0 : it->second;
}
void MapleRuntimeHost::raise_dma_end() { holly_raise(rt_, kHollyNrmMapleDmaEnd); }
// The engine calls this for fresh input. Unlike dc_maple_poll_host, it does not look at
// maple_host_input before the built-in poll. The guest records are refreshed last so that they
// show the state just polled.
void MapleRuntimeHost::poll_host() {
  if (!dc_plugin_maple_poll_host(rt_)) maple_poll_host_input(rt_);
  dc_maple_refresh_guest_state(rt_);
}

// The host and the view are built anew for each access and hold nothing of their own. What must
// last between accesses lives in the machine object.
bool dc_builtin_maple_read32(DCRuntime& rt, u32 phys, u32& value) {
  MapleRuntimeHost host(rt);
  return mm::maple_register_read(maple_bus_view(rt), host, phys, value);
}

bool dc_builtin_maple_write32(DCRuntime& rt, u32 phys, u32 value) {
  MapleRuntimeHost host(rt);
  return mm::maple_register_write(maple_bus_view(rt), host, phys, value);
}

void maple_poll_host_input(DCRuntime& rt) {
  mm::maple_poll_host_input(maple_host_poll_view(rt), platform::input_backend(), maple_runtime_log());
}

bool maple_load_controller_profile(DCRuntime& rt, const std::string& path) {
  // The loader tells several outcomes apart, and anything other than ok becomes false here.
  return mm::load_profile_file(maple_profile_view(rt), path, maple_runtime_log()) == mm::ProfileLoad::ok;
}

}  // namespace maltavane_generated
