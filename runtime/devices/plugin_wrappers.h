// Calls into loaded plug-ins after loading: the generic by-kind operations
// and the wrappers of the GD-ROM and Maple control interfaces. Each looks the
// plug-in up afresh; a missing plug-in, interface or slot gives false.
#pragma once
#include <string>

#include "mlv_plugin_control.h"
#include "runtime/core/dc_types.h"
#include "runtime/devices/device_types.h"
#include "runtime/devices/plugin_host.h"

namespace maltavane_generated {

// A control interface table of the loaded plug-in of a kind, with the instance it belongs to.
template <class Table>
struct PluginControl {
  const Table* table = nullptr;
  void* instance = nullptr;
  explicit operator bool() const { return table != nullptr; }
};

// Asks the ABI 2 plug-in of that kind for a named control interface; empty when
// there is none or it does not answer.
template <u32 Kind, class Table>
PluginControl<Table> plugin_control(DCRuntime& rt, const char* name, u32 version) {
  const PluginBinding b = dc_plugin_lookup(rt, Kind);
  if (!b.v2 || !b.v2->query_interface) return {};
  return {static_cast<const Table*>(b.v2->query_interface(b.instance, name, version)), b.instance};
}

// Generic operations by kind, without built-in fallback.
ORSOMAR_API bool dc_plugin_kind_loaded(DCRuntime& rt, u32 kind);
ORSOMAR_API const void* dc_plugin_query_interface(DCRuntime& rt, u32 kind, const char* name, u32 version);
ORSOMAR_API bool dc_plugin_read8(DCRuntime& rt, u32 kind, u32 address, u8& out);
ORSOMAR_API bool dc_plugin_write8(DCRuntime& rt, u32 kind, u32 address, u8 value);
ORSOMAR_API bool dc_plugin_read32(DCRuntime& rt, u32 kind, u32 address, u32& out);
ORSOMAR_API bool dc_plugin_write32(DCRuntime& rt, u32 kind, u32 address, u32 value);
ORSOMAR_API bool dc_plugin_tick(DCRuntime& rt, u32 kind);

// GD-ROM interface 1: media, reads and table of contents.
// True when the loaded disc plug-in offers the disc-map control (interface 1).
ORSOMAR_API bool dc_plugin_gdrom_disc_control_available(DCRuntime& rt);
// False with the reason in *why (when given): the plug-in's own logged
// rejection, or what was missing from its answers.
ORSOMAR_API bool dc_plugin_gdrom_load_disc_map(DCRuntime& rt, const std::string& path, std::string* why = nullptr);
ORSOMAR_API bool dc_plugin_gdrom_read_bytes(DCRuntime& rt, u32 fad, u32 offset, u32 bytes, u8* dst, u64 dst_len);
ORSOMAR_API bool dc_plugin_gdrom_build_toc(DCRuntime& rt, u32 area, u32* out, u64 words);
ORSOMAR_API bool dc_plugin_gdrom_print_stats(DCRuntime& rt);

// GD-ROM interface 2: BIOS command state and multi-sector transfers.
ORSOMAR_API bool dc_plugin_gdrom_phase2_available(DCRuntime& rt);
ORSOMAR_API bool dc_plugin_gdrom_reset_command_state(DCRuntime& rt, u32 current_fad);
ORSOMAR_API bool dc_plugin_gdrom_request_command(DCRuntime& rt, u32 command, const u32* params, u32& out_request_id);
ORSOMAR_API bool dc_plugin_gdrom_get_command_state(DCRuntime& rt, MLVGDROMCommandStateV2& out);
ORSOMAR_API bool dc_plugin_gdrom_publish_command_state(DCRuntime& rt, const MLVGDROMCommandStateV2& state,
                                                       bool delegated);
ORSOMAR_API bool dc_plugin_gdrom_begin_multi(DCRuntime& rt, u32 fad, u32 sectors);
ORSOMAR_API bool dc_plugin_gdrom_multi_transfer(DCRuntime& rt, u32 guest_destination, u32 bytes, bool dma);
ORSOMAR_API bool dc_plugin_gdrom_abort_multi(DCRuntime& rt);
ORSOMAR_API bool dc_plugin_gdrom_set_callback(DCRuntime& rt, u32 callback, u32 callback_arg);
ORSOMAR_API bool dc_plugin_gdrom_dma_end_ack(DCRuntime& rt);
ORSOMAR_API bool dc_plugin_gdrom_get_stats_v2(DCRuntime& rt, MLVGDROMStatsV2& out);

// GD-ROM interface 3: CD-DA playback.
ORSOMAR_API bool dc_plugin_gdrom_phase3_available(DCRuntime& rt);
ORSOMAR_API bool dc_plugin_gdrom_cdda_reset(DCRuntime& rt, u32 fad);
ORSOMAR_API bool dc_plugin_gdrom_cdda_play_tracks(DCRuntime& rt, u32 first_track, u32 last_track, u32 repeat);
ORSOMAR_API bool dc_plugin_gdrom_cdda_play_sectors(DCRuntime& rt, u32 start_fad, u32 end_fad, u32 repeat);
ORSOMAR_API bool dc_plugin_gdrom_cdda_pause(DCRuntime& rt);
ORSOMAR_API bool dc_plugin_gdrom_cdda_release(DCRuntime& rt);
ORSOMAR_API bool dc_plugin_gdrom_cdda_stop(DCRuntime& rt);
ORSOMAR_API bool dc_plugin_gdrom_cdda_seek(DCRuntime& rt, u32 fad);
ORSOMAR_API bool dc_plugin_gdrom_cdda_advance(DCRuntime& rt, u32 sectors);
ORSOMAR_API bool dc_plugin_gdrom_cdda_mix_frame(DCRuntime& rt, bool free_running, i16& left, i16& right);
ORSOMAR_API bool dc_plugin_gdrom_get_cdda_state_v3(DCRuntime& rt, MLVGDROMCDDAStateV3& out);
ORSOMAR_API bool dc_plugin_gdrom_get_stats_v3(DCRuntime& rt, MLVGDROMStatsV3& out);
// The process-wide CD-DA generation, bumped by the play-changing wrappers.
ORSOMAR_API u64 dc_plugin_cdda_generation();

// Maple wrappers, port A controller and the per-port queries.
ORSOMAR_API bool dc_plugin_maple_load_controller_profile(DCRuntime& rt, const std::string& path);
ORSOMAR_API bool dc_plugin_maple_enable_host_input(DCRuntime& rt, bool on);
ORSOMAR_API bool dc_plugin_maple_set_controller_present(DCRuntime& rt, bool present);
ORSOMAR_API bool dc_plugin_maple_set_controller_state(DCRuntime& rt, const MapleHostController& state, bool present);
ORSOMAR_API bool dc_plugin_maple_poll_host(DCRuntime& rt);
ORSOMAR_API bool dc_plugin_maple_get_controller_state(DCRuntime& rt, MapleHostController& state, bool& present);
ORSOMAR_API bool dc_plugin_maple_print_stats(DCRuntime& rt);
ORSOMAR_API bool dc_plugin_maple_get_controller_state_port(DCRuntime& rt, u32 port, MapleHostController& state,
                                                           bool& present);
ORSOMAR_API u32 dc_plugin_maple_controller_count(DCRuntime& rt);

}  // namespace maltavane_generated
