// The least the machine core needs of the device subsystem until its issue
// builds it: no modem answers (reads 0), Maple registers fall through to the
// register store, no plug-in is loaded, the GD-ROM call fails with -1.
#include "runtime/devices/device_services.h"

#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

u8 dc_modem_read8(DCRuntime&, u32) { return 0; }
void dc_modem_write8(DCRuntime&, u32, u8) {}
void dc_modem_tick(DCRuntime&) {}
bool dc_maple_read32(DCRuntime&, u32, u32&) { return false; }
bool dc_maple_write32(DCRuntime&, u32, u32) { return false; }

void native_bios_gdrom(SH4Context& ctx, DCRuntime&) {
  ctx.r[0] = 0xFFFFFFFFu;
  ctx.pc = ctx.pr;
}

bool dc_plugin_kind_loaded(DCRuntime&, u32) { return false; }
bool dc_plugin_gdrom_phase3_available(DCRuntime&) { return false; }
bool dc_plugin_gdrom_cdda_advance(DCRuntime&, u32) { return false; }
bool gd_pull_plugin_cdda_clock_state(DCRuntime&) { return false; }

void gd_cdda_advance_one_sector(DCRuntime& rt) {
  if (!rt.gd.cdda_playing || rt.gd.cdda_paused) return;
  rt.gd.current_fad += 1;
}

}  // namespace maltavane_generated
