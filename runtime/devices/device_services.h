// What the machine core calls of the GD-ROM, Maple, modem and plug-in host subsystem.
#pragma once
#include "runtime/core/dc_types.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/plugin_host.h"
#include "runtime/devices/plugin_wrappers.h"

namespace maltavane_generated {

ORSOMAR_API u8 dc_modem_read8(DCRuntime& rt, u32 addr);
ORSOMAR_API void dc_modem_write8(DCRuntime& rt, u32 addr, u8 value);
ORSOMAR_API void dc_modem_tick(DCRuntime& rt);
// The sh4_cycles value before which dc_modem_tick has nothing to do (the
// largest value when nothing is scheduled); 0 when it must run every tick.
ORSOMAR_API u64 dc_modem_quiet_until(DCRuntime& rt);
ORSOMAR_API bool dc_maple_read32(DCRuntime& rt, u32 phys, u32& value);
ORSOMAR_API bool dc_maple_write32(DCRuntime& rt, u32 phys, u32 value);

ORSOMAR_API void native_bios_gdrom(SH4Context& ctx, DCRuntime& rt);
ORSOMAR_API bool dc_plugin_kind_loaded(DCRuntime& rt, u32 kind);
ORSOMAR_API bool dc_plugin_gdrom_phase3_available(DCRuntime& rt);
ORSOMAR_API bool dc_plugin_gdrom_cdda_advance(DCRuntime& rt, u32 sectors);
ORSOMAR_API bool gd_pull_plugin_cdda_clock_state(DCRuntime& rt);
ORSOMAR_API void gd_cdda_advance_one_sector(DCRuntime& rt);

}  // namespace maltavane_generated
