// The heartbeat line: one snapshot of the machine's counters, item by item
// in a fixed order. Printing it changes nothing but the heartbeat's own
// frame-rate sample: the disc plug-in's CD-DA player is shown from a copy of
// the drive record, and no input word is cleared.
#include <cstdio>
#include <string>

#include "platform/fpu.h"
#include "runtime/aica/aica_audio_out.h"
#include "runtime/core/bios/ipbin_guard.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/diag.h"
#include "runtime/core/hex.h"
#include "runtime/core/log.h"
#include "runtime/core/memory/utlb.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/gdrom_cdda.h"
#include "runtime/devices/plugin_wrappers.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/pvr_switches.h"
#include "runtime/pvr/ta/ta_intake.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"
#include "runtime/pvr/video_timing.h"

namespace maltavane_generated {
namespace {

// Turns the runtime's counters into one long text line of " | name=value" items. Line collects the
// text, its calls chain, and the item functions append their groups in the order set by
// dc_heartbeat_line. Printing first takes the frame-rate sample, then builds the line, then writes
// it. Some segments are also offered as separate strings, which the performance report uses, so a
// change to them shows in both outputs. Line's stride has to be set before sampled times are
// appended.
constexpr const char* kBuildTag = "v1.2-cpp38e-hot-block-recovery-ipbin-stage-fix";
constexpr u32 kDiscPluginKind = 4;

// Text with the numbering rule of the line: a number right after "0x" is
// upper-case hexadecimal, any other number decimal.
struct Line {
  std::string s;
  u64 stride = 1;  // the "x stride" factor of the sampled times

  Line& t(const char* text) {
    s += text;
    return *this;
  }
  Line& t(const std::string& text) {
    s += text;
    return *this;
  }
  // Decides by the last two characters already in the text, so the prefix has to be appended
  // directly before the number. After "/0x" the value 26 prints as 1A, after "/" as 26. The length
  // test keeps an empty or one-character text from being indexed out of range.
  Line& n(u64 v) {
    const std::size_t k = s.size();
    const bool hex = k >= 2 && s[k - 2] == '0' && s[k - 1] == 'x';
    s += hex ? dc_hex_digits(v) : std::to_string(v);
    return *this;
  }
  // Signed values bypass the "0x" rule and print in decimal with their sign.
  Line& i(i64 v) {
    s += std::to_string(v);
    return *this;
  }
  Line& on(bool b) { return t(b ? "on" : "off"); }
  Line& b01(bool b) { return n(b ? 1 : 0); }
  // Milliseconds of a nanosecond sum, plain or scaled by the profile's stride.
  Line& ms(u64 ns) { return n(ns / 1000000); }
  // Multiplies by the stride before the division, so small samples are not lost: 300000 ns at
  // stride 8 print as 2, while ms() would print 0. Both round down.
  Line& ms_x(u64 ns) { return n(ns * stride / 1000000); }
  // Puts the separator between values only, not before the first or after the last. There is no
  // bounds check, so count must not exceed the array's length.
  Line& list(const u64* v, int count, const char* sep) {
    for (int k = 0; k < count; ++k) {
      if (k) t(sep);
      n(v[k]);
    }
    return *this;
  }
  // The per-source groups: sources 1, 2, 3, then 0.
  Line& sources(const u64* v, const char* sep) {
    // Reorders into a local copy, so v must hold four entries: {10, 20, 30, 40} prints as 20, 30,
    // 40, 10.
    const u64 ordered[4] = {v[1], v[2], v[3], v[0]};
    return list(ordered, 4, sep);
  }
};

// The drive's CD-DA player as the line shows it: the plug-in's player when
// it answers, else the built-in one. Only the returned copy is changed.
GDHleState shown_cdda_player(const DCRuntime& rt, const MLVGDROMCDDAStateV3& s, bool from_plugin) {
  GDHleState gd = rt.gd;
  // Without an answer from the plug-in s is not looked at, so the caller may pass an empty record.
  if (!from_plugin) return gd;
  gd_copy_plugin_cdda_state(gd, s);
  return gd;
}

const char* player_state(const GDHleState& gd) {
  // The pause flag counts only while playing, and the ended flag only while not playing. A player
  // with both playing and ended set therefore shows as "play".
  if (gd.cdda_playing) return gd.cdda_paused ? "pause" : "play";
  return gd.cdda_ended ? "done" : "idle";
}

const char* fpu_mode_label(i32 mode) {
  if (mode == 2) return "superblock";
  if (mode == 3) return "regionplus167";
  // Any mode other than 2 and 3 ends up here, including 0 and negative values.
  return "region165";
}

const char* gpu_state(const DCRuntime& rt) {
  // Ready wins over failed; with neither flag set the state is "wait".
  if (rt.pvr_gpu_ready) return "ready";
  return rt.pvr_gpu_failed ? "fail" : "wait";
}

void sound_items(Line& l, const DCRuntime& rt) {
  u64 slots = 0;
  // The number of active slots is counted afresh from the slot table for this line.
  for (const AICANativeSlot& s : rt.aica_slots) slots += s.active ? 1 : 0;
  // Calls the hex helper directly because n() has no way to pass the digit count of 8.
  l.t(" | arm7-pc=0x").t(dc_hex_digits(rt.arm7.r[15], 8));
  l.t(" | arm7-reset=").t(rt.arm7_in_reset ? "yes" : "no");
  l.t(" | arm7-insn=").n(rt.arm7.instructions);
  l.t(" | idle-skipped=").n(rt.arm7_idle_skipped);
  l.t(" | aica-frames=").n(rt.aica_frames);
  l.t(" | aica-nz=").n(rt.aica_nonzero_frames);
  l.t(" | aica-slots=").n(slots);
  // Fixed text, not a measurement; it stays the same whatever the mixer does.
  l.t(" | aica-mix-fast=mask/gain/master/pcm16");
  l.t(" | aica-fmt=0x").n(rt.aica_mix_format);
  l.t(" | audio-play=").on(rt.audio_play);
  // Names the source that drives the audio clock, then prints three sync counts.
  l.t(" | audio-clock=").t(rt.audio_clock_host ? "host" : "arm").t("/").list(rt.host_audio_sync_counts, 3, "/");
  l.t(" | native-starts=").n(rt.aica_channel_starts);
}

void maple_items(Line& l, const DCRuntime& rt) {
  l.t(" | maple-status=").n(rt.maple_getcond_replies);
  l.t(" | maple-host-polls=").n(rt.maple_host_polls);
  // Both words carry their own "0x", since the hexadecimal rule applies only to the number right
  // after the prefix.
  l.t(" | maple-input=0x").n(rt.maple_input_buttons).t("/0x").n(rt.maple_buttons_seen);
  l.t(" | maple-src=0x").n(rt.maple_keyboard_bits).t("/0x").n(rt.maple_xinput_bits).t("/0x").n(rt.maple_winmm_bits);
  l.t(" | maple-backend=").t(rt.maple_host_name).t("/").n(rt.maple_host_index);
  l.t(" | maple-focus=").on(rt.maple_focus).t("/").n(rt.maple_unfocused_polls);
  l.t(" | maple-changes=").n(rt.maple_input_changes);
  l.t(" | maple-dma=").n(rt.maple_dma_runs).t("/").n(rt.maple_dma_frames).t("/").n(rt.maple_dma_irqs);
  l.t(" | maple-desc=").n(rt.maple_desc_normal).t("/").n(rt.maple_desc_nop).t("/").n(rt.maple_desc_other);
  // The unit goes through i() because it is signed; the values around it are unsigned, with the
  // recipient and function in hexadecimal.
  l.t(" | maple-last=").n(rt.maple_last_command).t("/0x").n(rt.maple_last_recipient).t("/").i(rt.maple_last_unit);
  l.t("/0x").n(rt.maple_last_function);
  l.t(" | maple-nonctl=").n(rt.maple_nonctl_frames);
  l.t(" | maple-recv-fix=").n(rt.maple_recv_fixups);
  l.t(" | vmu=A1/").n(rt.vmu_info_replies).t("/").n(rt.vmu_media_replies).t("/").n(rt.vmu_block_reads).t("/");
  l.t("").n(rt.vmu_block_writes).t("/").n(rt.vmu_flushes);
}

void disc_items(Line& l, DCRuntime& rt) {
  // The three records start zeroed and are filled by separate queries, any of which may fail
  // without affecting the others.
  MLVGDROMStatsV2 v2{};
  MLVGDROMStatsV3 v3{};
  MLVGDROMCDDAStateV3 cd{};
  const bool have_v2 = dc_plugin_gdrom_get_stats_v2(rt, v2);
  const bool have_v3 = dc_plugin_gdrom_get_stats_v3(rt, v3);
  const bool have_cd = dc_plugin_gdrom_get_cdda_state_v3(rt, cd);
  // Drops whatever a failed query may have written, so its items print as 0 and the phase tests
  // below see a clean record.
  if (!have_v2) v2 = MLVGDROMStatsV2{};
  if (!have_v3) v3 = MLVGDROMStatsV3{};
  // A copy for display. The player items below read gd and not rt.gd, so they show the plug-in's
  // player when it has answered.
  const GDHleState gd = shown_cdda_player(rt, cd, have_cd);
  const char* native = "off";
  // Tests the highest phase first. If the V3 statistics report phase 2 and the V2 statistics also
  // report phase 2, the label is "phase2". A loaded plug-in that meets neither test counts as
  // "phase1", and without one the label stays "off".
  if (have_v3 && v3.phase > 2) {
    native = "phase3";
  } else if (have_v2 && v2.phase > 1) {
    native = "phase2";
  } else if (dc_plugin_kind_loaded(rt, kDiscPluginKind)) {
    native = "phase1";
  }
  l.t(" | gd-req=").n(rt.gd_request_counts[kGdRequests]);
  l.t(" | gd-polls=").n(gd.drive_polls).t("/").n(gd.status_requests).t("/").n(gd.subcode_requests);
  l.t(" | gd-native=").t(native);
  // These figures come from the V2 statistics, while the gd-cdda item below uses V3, so one group
  // can be zero while the other is filled.
  l.t(" | gd-plugin=").n(v2.reads).t("/").n(v2.read_sectors).t("/").n(v2.read_bytes).t("/toc").n(v2.toc_builds);
  l.t("/cmd").n(v2.commands).t("/sync").n(v2.command_publishes);
  l.t(" | gd-xfer=").n(v2.multi_begins).t("/").n(v2.transfers).t("/dma").n(v2.dma_transfers).t("/pio");
  l.n(v2.pio_transfers).t("/irq").n(v2.dma_irqs).t("/ack").n(v2.dma_acks).t("/delegate").n(v2.delegated);
  l.t(" | gd-cdda=play").n(v3.cdda_plays).t("/pause").n(v3.cdda_pauses).t("/rel").n(v3.cdda_releases);
  l.t("/stop").n(v3.cdda_stops).t("/ticks").n(v3.cdda_ticks).t("/pcm").n(v3.cdda_frames_mixed);
  l.t(" | cdda=").t(player_state(gd)).t("@").n(gd.current_fad).t("->").n(gd.cdda_end_fad).t("/");
  l.n(gd.cdda_ticks).t("/").n(gd.cdda_completions);
  // Needs both flags, which matches dc_device_clock_enable: it sets the host flag only when the
  // clock is enabled.
  l.t(" | cdda-clock=").t(rt.device_clock_enabled && rt.device_clock_host ? "host75" : "guest75");
  l.t(" | cdda-pcm=").t(gd.cdda_raw ? "raw" : "none").t("/").n(gd.cdda_sectors_loaded).t("/");
  l.n(gd.cdda_frames_mixed).t("/").n(gd.cdda_frames_nonzero).t("/").n(gd.cdda_read_failures).t("/");
  l.n(gd.cdda_unmapped_reads);
  l.t(" | cdda-src=T").n(gd.cdda_source_track).t("/").n(gd.cdda_cursor_fad).t("/").n(gd.cdda_frame_index);
  l.t("/").t(gd_cdda_scramble_name(gd)).t("/").n(gd.cdda_encoding_checks).t("/").n(gd.cdda_raw_delta).t("/");
  // The "/x" here is only a tag. The character before the x is a slash and not a zero, so the
  // count after it prints in decimal.
  l.n(gd.cdda_yb_delta).t("/x").n(gd.cdda_encoding_transitions).t("/r").n(gd.cdda_sync_prefix_repairs);
  l.t("/d").n(gd.cdda_impulse_repairs).t("/").t(gd_cdda_order_name(gd)).t("/").n(gd.cdda_byte_order_sectors);
  l.t("/").n(gd.cdda_le_delta).t("/").n(gd.cdda_be_delta);
}

void clock_and_core_items(Line& l, const DCRuntime& rt) {
  const SH4TMUChannel& t0 = rt.tmu[0];
  // Bit 0 of TSTR is the run bit of channel 0, the channel this item shows. The counter and
  // control words follow in hexadecimal, the underflow count in decimal.
  l.t(" | tmu0=").t(rt.tmu_tstr & 1 ? "run" : "stop").t("/0x").n(t0.tcnt).t("/0x").n(t0.tcr).t("/");
  l.n(t0.underflows);
  l.t(" | host-syncs=").n(rt.host_syncs);
  l.t(" | ui-pump=").n(rt.ui_pump_runs).t("/").n(rt.ui_pump_calls);
  l.t(" | host-sync-q=").n(rt.host_sync_quantum);
  l.t(" | host-aica-drop=").n(rt.host_aica_dropped);
  l.t(" | host-aica-ff=").n(rt.host_aica_ff_cycles).t("/").n(rt.host_aica_ff_events).t("/");
  l.n(rt.host_firmware_runs);
  // Whole milliseconds, rounded down: 1999999 ns print as 1. The sum is not scaled by the
  // profile's stride.
  l.t(" | host-aica-ms=").ms(rt.host_aica_ns);
  l.t(" | bfont-fast=").n(rt.bfont_fast_glyphs);
  l.t(" | bios-boot=").t(rt.boot_rom_loaded ? "file" : "hle0").t("/").n(rt.boot_rom_reads);
  l.t(" | flash=").n(rt.flash_info_calls).t("/").n(rt.flash_read_calls).t("/").n(rt.flash_program_calls).t("/");
  l.n(rt.flash_erase_calls);
  l.t(" | bfont-rom=").n(rt.font_rom_reads).t("/").n(rt.font_half_built).t("/").n(rt.font_full_built);
  l.t(" | code-reloc=").n(rt.code_reloc_binds);
  l.t(" | dispatch-cache=").n(rt.dispatch_cache_hits).t("/").n(rt.dispatch_cache_misses);
}

// The dispatcher's figures from "dispatch-fast=" through "dispatch-ready=",
// shared with the performance report.
void dispatch_items(Line& l, const DCRuntime& rt) {
  // Labels and order are read from both the heartbeat and the performance report, so this is the
  // one place to change them.
  l.t(" | dispatch-fast=").n(rt.dispatch_fast_hits);
  l.t(" | dispatch-inline=").n(rt.dispatch_inline_hits).t("/").n(rt.dispatch_inline_misses);
  l.t(" | dispatch-hint=").n(rt.dispatch_hint_hits).t("/").n(rt.dispatch_hint_misses);
  l.t(" | dispatch-ready=").b01(rt.inline_dispatch_enabled).t("/").b01(rt.direct_link_enabled).t("/");
  l.n(rt.dispatch_flag_updates);
}

void tick_and_fpu_items(Line& l, const DCRuntime& rt) {
  const IPBinShadow& ip = dc_ipbin_shadow();
  // The shadow is fetched without naming a runtime and records its owner. When it belongs to
  // another runtime, the six ipbin figures print as 0 instead of showing that runtime's state.
  const bool own = ip.owner == &rt;
  l.t(" | direct=").n(rt.direct_calls).t("/").n(rt.direct_tail_jumps).t("/").n(rt.direct_fallbacks);
  l.t(" | sh4tick=").n(rt.tick_quantum).t("/").n(rt.blocks_entered).t("/").n(rt.ticks).t("/").n(rt.tick_cycles);
  l.t(" | sh4tick-fast=on");
  // The hit and miss figures come from functions that take no runtime, unlike the flag in front of
  // them.
  l.t(" | sh4-mmu=").on(rt.mmu_translation_on).t("/").n(dc_utlb_thread_hits()).t("/").n(dc_utlb_thread_misses());
  // Shows the stride as stored. A stored 0 would print as 0 here although the scaled times treat
  // it as 1.
  l.t(" | perf=").on(rt.perf_enabled).t("/").n(rt.perf_stride).t("/").n(rt.perf_samples).t("/");
  l.ms_x(rt.perf_tick_ns);
  l.t(" | perf-tick=").ms_x(rt.perf_ui_ns).t("/").ms_x(rt.perf_tmu_gd_ns).t("/").ms_x(rt.perf_device_ns).t("/");
  l.ms_x(rt.perf_irq_ns);
  // The interrupt time closes this group as well as the perf-tick group above, so the two must not
  // be added together.
  l.t(" | perf-device=").ms_x(rt.perf_pvr_clock_ns).t("/").ms_x(rt.perf_host_sync_ns).t("/").ms_x(rt.perf_irq_ns);
  l.t(" | build=").t(kBuildTag);
  l.t(" | ipbin=").b01(own && ip.armed).t("/").b01(own && ip.entered).t("/").b01(own && ip.left).t("/");
  l.b01(own && ip.confirmed).t("/").n(own ? ip.confirmed_count : 0).t("/").n(own ? ip.suppressed_count : 0);
  l.t(" | baseline=0.0.124");
  l.t(" | pvr-fast=").b01(rt.pvr_gpu_fast_path).t("/").b01(rt.pvr_mt_fast_path);
  // The counter arrays from here on are printed in index order, so moving an entry in an array
  // changes the meaning of its position in the line.
  l.t(" | fpu3d=").list(rt.fpu3d_counts, 7, "/");
  l.t(" | fpu-cache=").list(rt.fpu_cache_counts, 5, "/");
  l.t(" | fpu-trace=").list(rt.fpu_trace_counts, 8, "/");
  l.t(" | fpu-mode=").t(fpu_mode_label(rt.fpu_mode));
  l.t(" | fpu-super=").list(rt.fpu_super_counts, 8, "/");
  l.t(" | fpu-ssa=").list(rt.fpu_ssa_counts, 5, "/");
  l.t(" | host-fma=portable");
  l.t(" | fpu-metrics=").on(rt.fpu_metrics);
  l.t(" | gpr-cache=").list(rt.gpr_cache_counts, 6, "/");
  l.t(" | hot-trace=").list(rt.hot_trace_counts, 6, "/");
  l.t(" | hotdiag=lite");
  l.t(" | hot-metrics=full");
  l.t(" | trace-history=").on(rt.trace_ring_enabled);
  l.t(" | fmov64=").list(rt.fmov64_counts, 4, "/");
}

void pvr_intake_and_front_items(Line& l, DCRuntime& rt) {
  // A view of the intake counters on this runtime. Items read through c and items read directly
  // from rt are mixed below.
  TAIntakeCounters c{rt};
  const PVRFrontStats& st = rt.pvr_front_stats;
  const PVRRasterStats& R = rt.pvr_raster;
  const PVRRenderFlow& F = rt.pvr_flow;
  const PVRTAParserState& ps = rt.ta_parser;
  l.t(" | pvr-mmio=").n(rt.pvr_reg_reads).t("/").n(rt.pvr_reg_writes);
  l.t(" | qacr=").n(rt.qacr_writes);
  l.t(" | sq-writes=").n(rt.sq_writes);
  l.t(" | pref=").n(rt.pref_count).t("/").n(c.sq_flushes());
  l.t(" | pref-ta=").n(c.sq_flushes_ta());
  // An item may run over several statements; the following l.n() continues this one after its
  // trailing slash.
  l.t(" | sq-fuse=").n(rt.fused_sq_ta_sites).t("/").n(c.sq_fused_packets()).t("/").n(c.sq_fused_fallbacks()).t("/");
  l.n(c.sq_fused_stores());
  l.t(" | sq-zero=").n(c.sq_fused_zero());
  l.t(" | pref-txr=").n(c.sq_flushes_tex());
  l.t(" | ch2=").n(rt.ch2_transfers).t("/").n(rt.ch2_ta_transfers).t("/").n(rt.ch2_tex_transfers);
  l.t(" | g2=").n(rt.g2_transfers).t("/").n(rt.g2_bytes);
  l.t(" | g2ch=").list(rt.g2_channel_transfers, 4, "/");
  l.t(" | ta-init=").n(rt.ta_list_inits);
  l.t(" | list-end-irq=").n(c.list_end_irqs());
  l.t(" | render-irq=").n(F.render_irqs);
  l.t(" | fb-read-base=").n(rt.fb_sof_writes);
  l.t(" | isp-start=").n(rt.startrender_writes);
  l.t(" | pvr-bg=").n(F.backgrounds_drawn).t("/").n(F.backgrounds_failed);
  l.t(" | pvr-packets=").n(rt.ta_packets);
  l.t(" | pvr-tri=").n(R.triangles);
  l.t(" | pvr-tsort=").n(st.translucent_deferred).t("/").n(R.translucent_sorted).t("/").n(st.translucent_max);
  l.t(" | pvr-zm=").list(R.depth_modes, 8, ",");
  l.t(" | pvr-cm=").list(R.cull_modes, 4, ",");
  l.t(" | pvr-lt=").list(R.list_types, 5, ",");
  l.t(" | pvr-modv=").n(st.modvol_params).t("/").n(st.modvol_halves).t("/").n(st.modvol_tris);
  // Mixes counts with state: the four coordinates are the parser's present clip limits, placed
  // between the clip-mode counts and the clipped pixels.
  l.t(" | pvr-clip=").n(st.user_clips).t("/").list(R.clip_modes, 4, ",").t("/").n(ps.clip_x_min).t(",");
  l.n(ps.clip_y_min).t(",").n(ps.clip_x_max).t(",").n(ps.clip_y_max).t("/").n(R.clipped_pixels).t("/");
  l.n(R.clip_not_applied);
  l.t(" | pvr-objset=").n(st.object_list_sets);
  l.t(" | pvr-pt=").list(st.by_param_type, 8, ",");
  l.t(" | pvr-pktsrc=").sources(st.packets_by_source, ",");
  l.t(" | pvr-objsrc=").sources(st.object_sets_by_source, ",");
  l.t(" | pvr-sq2w1=").list(st.object_sets_sq_by_top, 8, ",");
  // Row 1 is the store-queue source and row 2 the channel-2 DMA source, the same numbering that
  // the pvr-objtop item uses.
  l.t(" | pvr-sqpt=").list(st.by_source_type[1], 8, ",");
  l.t(" | pvr-ch2pt=").list(st.by_source_type[2], 8, ",");
  l.t(" | pvr-surf=").sources(st.globals_by_source, ",");
  l.t(" | pvr-vsrc=").sources(st.vertices_by_source, ",");
  l.t(" | pvr-trisrc=").sources(R.by_source, ",");
  l.t(" | pvr-onsrc=").sources(R.on_by_source, ",");
  // The helper returns its complete text, so no label is added here. The other calls of this form
  // work the same way.
  l.t(dc_pvr_long_label(rt));
  l.t(" | pvr-objtop=sq@0x").n(st.object_set_best_pc[1]).t("/").n(st.object_set_best_count[1]);
  l.t(",ch2@0x").n(st.object_set_best_pc[2]).t("/").n(st.object_set_best_count[2]);
  l.t(" | pvr-objpref=0x").n(c.objset_best_pref_addr()).t("->0x").n(c.objset_best_pref_target());
  l.t(" | pvr-badv=").n(st.bad_vertices).t("/").n(st.nonfinite_vertices).t("/").n(st.out_of_range_vertices).t("/");
  l.n(st.vertices_outside);
  l.t(dc_pvr_xaccept_label(rt));
  l.t(" | pvr-shortbad=").list(st.short_bad_hist, 4, ",").t("/").n(st.short_bad_sum);
  l.t(dc_pvr_objisp_label(rt));
  l.t(" | pvr-spr=").n(st.sprites).t("/").n(st.sprites_repeated).t("/").n(st.sprites_drawn).t("/");
  l.n(st.sprite_vertices);
  l.t(" | pvr-stail=").list(st.sprite_tail_types, 8, ",");
  l.t(" | pvr-tafsm=").n(c.list_state_opens()).t("/").n(c.list_state_ends()).t("/").n(c.list_state_halves());
  // The third figure is derived: with 10 strips ended and 3 of them short it prints 7, followed by
  // the 3. The subtraction relies on short strips being counted among the ended ones.
  l.t(" | pvr-strip=").n(st.strips).t("/").n(st.cut_strips).t("/").n(st.strips_ended - st.short_strips).t("/");
  l.n(st.short_strips).t("/").n(st.late_strips);
}

void pvr_raster_items(Line& l, DCRuntime& rt) {
  const PVRRasterStats& R = rt.pvr_raster;
  l.t(" | pvr-offs=").n(R.offset);
  l.t(" | pvr-vt=").list(R.vertex_types, 15, ",");
  l.t(" | pvr-tzws=").n(R.trans_zwrite_dropped);
  l.t(" | pvr-mip=").n(R.mipmapped).t("/").n(R.mip_samples).t("/").n(rt.pvr_mip_decodes);
  l.t(" | pvr-persp=").n(R.perspective);
  l.t(" | pvr-detail=").on(rt.pvr_prof.counters);
  l.t(" | pvr-3d=").list(R.td, 7, "/");
  // Two %g numbers have at most six significant digits each, so both and the comma fit well within
  // 64 characters.
  char z[64];
  // The depth range is read only once it is marked valid; until then the item prints 0,0.
  std::snprintf(z, sizeof z, "%g,%g", R.td_zvalid ? static_cast<double>(R.td_zmin) : 0.0,
                R.td_zvalid ? static_cast<double>(R.td_zmax) : 0.0);
  l.t(" | pvr-3dz=").t(z);
  l.t(" | pvr-3dzm=").list(R.td_modes, 8, ",");
  // Four fixed positions, with a dash for a switch that is off: only depth-always on gives "-D--".
  // The number of dropped items follows after the slash.
  l.t(" | pvr-3dprobe=").t(pvr_no_background_enabled() ? "B" : "-").t(pvr_3d_depth_always_enabled() ? "D" : "-");
  l.t(pvr_3d_white_enabled() ? "W" : "-").t(pvr_3d_only_enabled() ? "O" : "-").t("/").n(rt.pvr_3d_only_dropped);
  l.t(" | pvr-wire=").on(pvr_wireframe_enabled()).t("/").n(R.wire_triangles).t("/").n(R.wire_pixels);
  l.t(" | pvr-srcprobe=").n(pvr_source_only_mode()).t("/").n(R.source_filtered);
  l.t(" | pvr-i7=").list(R.type78_col, 4, ",").t("/").list(R.type78_shading, 4, ",").t("/");
  l.list(R.type78_lists, 2, ",");
  l.t(" | pvr-bl23=").n(R.blend_src23).t("/").n(R.blend_dst23);
  l.t(" | pvr-i7probe=").on(pvr_type7_unlit_enabled());
  l.t(" | pvr-i7geom=").on(pvr_type7_geometry_enabled());
  l.t(" | pvr-boardprobe=").on(pvr_board_geometry_enabled());
  l.t(" | pvr-tex=").n(R.tex_samples).t("/").n(R.bilinear).t("/").n(R.paletted);
  l.t(" | pvr-tcache=").n(rt.tex_cache_hits).t("/").n(rt.tex_cache_misses).t("/").n(rt.tex_cache_decodes);
  l.t(" | pvr-tfast=").n(rt.tex_cache_fast_hits);
  l.t(" | pvr-tdirty=").n(rt.vram_tex_dirty_counts[0]).t("/").n(rt.vram_tex_dirty_counts[1]).t("/");
  l.n(rt.tex_cache_profile_hits).t("/").n(rt.tex_cache_stale_hits);
  l.t(dc_pvr_dstate_label(rt));
}

// "pvr-cpu-est-ms=" through the fixed "pvr-ta-fast=" text, shared with the report.
void pvr_time_items(Line& l, const DCRuntime& rt) {
  const u64* p = rt.pvr_perf_times;
  const u64* g = rt.pvr_gpu_perf_times;
  // Entries 0 to 2 are sampled and scaled by the stride, entry 3 is a plain sum, and entry 4 is
  // printed as a bare number after the "@". At stride 8, 500000 ns in entry 0 print as 4, but in
  // entry 3 as 0. The performance report treats entry 3 the same way.
  l.t(" | pvr-cpu-est-ms=").ms_x(p[0]).t("/").ms_x(p[1]).t("/").ms_x(p[2]).t("/").ms(p[3]).t("@").n(p[4]);
  l.t(" | pvr-gcpu-ms=").ms(g[0]).t("/").ms(g[1]).t("/").ms(g[2]).t("/").ms(g[3]);
  // This item and the next are fixed text and do not depend on the runtime.
  l.t(" | pvr-vtx=packed28");
  l.t(" | pvr-ta-fast=cpp38c/indexscratch/capture1copy/ch2bulk/simdtag/homstrip/typed78/flystrip/latestrip");
}

void pvr_frame_and_gpu_items(Line& l, DCRuntime& rt, double fps) {
  const PVRRasterStats& R = rt.pvr_raster;
  // Read once into a local copy, so the hit and miss figures of pvr-gcache come from the same
  // reading.
  const PVRSnapshotCounters gc = pvr_snapshot_counters();
  l.t(" | pvr-frames=").n(rt.pvr_frames);
  l.t(" | pvr-vblanks=").n(rt.video_output.vblanks);
  l.t(" | pvr-renders=").n(rt.pvr_flow.completions);
  l.t(" | pvr-flips=").n(rt.pvr_flips);
  char f[48];
  // One decimal, so a rate of 59.94 prints as 59.9.
  std::snprintf(f, sizeof f, "%.1f", fps);
  l.t(" | fps=").t(f);
  l.t(" | pvr-mt=").on(rt.pvr_mt).t("/").n(R.band_workers).t("/").n(R.mt_frames).t("/").ms(R.mt_ns);
  l.t(" | pvr-gpu=").on(rt.pvr_gpu).t("/").t(gpu_state(rt)).t("/").n(rt.pvr_gpu_frames).t("/");
  l.n(rt.pvr_gpu_fallbacks).t("/").n(rt.pvr_gpu_latch_uploads).t("/").ms(rt.pvr_gpu_perf_times[0]).t("/");
  l.ms(rt.pvr_gpu_perf_times[1]).t("/").n(rt.pvr_gpu_present_failures);
  l.t(" | pvr-gbind=").n(rt.pvr_gpu_cb_uploads).t("/").n(rt.pvr_gpu_blend_binds).t("/").n(rt.pvr_gpu_depth_binds);
  l.t("/").n(rt.pvr_gpu_sampler_binds).t("/").n(rt.pvr_gpu_srv_binds);
  // With the GPU path off the readback flag does not matter; "direct" means the path is on without
  // readback.
  l.t(" | pvr-gpresent=").t(!rt.pvr_gpu ? "off" : rt.pvr_gpu_readback ? "readback" : "direct").t("/");
  l.n(rt.pvr_gpu_presents).t("/").n(rt.pvr_gpu_present_failures).t("/").ms(rt.pvr_gpu_present_ns).t("/");
  l.n(rt.pvr_gpu_scanout_valid);
  l.t(" | pvr-gcpu-scanout=").n(rt.pvr_gpu_latch_uploads);
  l.t(" | pvr-gtex=").n(rt.pvr_gpu_tex_creates).t("/").n(rt.pvr_gpu_tex_hits).t("/").n(pvr_gpu_tex_evictions());
  l.t(" | pvr-gnative=").n(rt.pvr_gpu_tex_decodes).t("/").n(rt.pvr_gpu_tex_decoded_texels).t("/");
  l.n(rt.pvr_gpu_rtt_captures).t("/").n(rt.pvr_gpu_rtt_writebacks).t("/").n(rt.pvr_gpu_readbacks).t("/");
  l.n(rt.pvr_gpu_display_copies).t("/").n(rt.pvr_gpu_pipeline_creates).t("/").n(rt.pvr_gpu_pipeline_hits);
  l.t(" | pvr-gcache=").n(gc.texture_hits).t("/").n(gc.texture_misses).t("/").n(gc.palette_hits).t("/");
  // The last figure adds two entry counts, one asked for with false and one with true.
  l.n(gc.palette_misses).t("/").n(pvr_snapshot_entries(nullptr, false) + pvr_snapshot_entries(nullptr, true));
  l.t(" | pvr-clockticks=").n(rt.pvr_clock_ticks);
  const u32* s = rt.spg_last;
  // The entries are not printed in index order: 1, 2, 0, 3, 4, with entry 0 as the only
  // hexadecimal one.
  l.t(" | spg=").n(s[1]).t("/").n(s[2]).t("/0x").n(s[0]).t("/").n(s[3]).t("/").n(s[4]).t("/");
  l.n(rt.spg_status_reads).t("/").n(rt.spg_rebases);
  const SpgPollState& ff = pvr_spg_poll_state(rt);
  l.t(" | spg-ff=").on(ff.enabled).t("/").n(ff.skips).t("/").n(ff.skipped_cycles).t("/").n(ff.max_skip);
  l.t("/0x").n(ff.last_skip_pc);
  // The first word tells whether render completion is scheduled or immediate; the pending flag
  // further on prints as 0 or 1.
  l.t(" | pvr-rdone=").t(rt.pvr_render_done_scheduled ? "sched" : "imm").t("/");
  l.n(rt.pvr_render_done_scheduled_count).t("/").n(rt.pvr_render_done_ticks).t("/");
  l.b01(rt.pvr_render_done_pending).t("/").n(rt.pvr_render_done_stats[0]).t("/");
  l.n(rt.pvr_render_done_stats[1]).t("/").n(rt.pvr_render_done_late_cycles);
  l.t(" | pvr-prof-ms=").ms(rt.pvr_prof.raster_ns).t("/").ms(rt.pvr_prof.present_ns).t("/");
  l.ms(rt.pvr_prof.clear_ns);
}

void net_holly_audio_items(Line& l, const DCRuntime& rt) {
  const u64* m = rt.modem_counters;
  // The short tags name the counters, since the indices do not rise evenly: index 13 is printed
  // under "dns" before index 12 under "tcp".
  l.t(" | net=").on(rt.modem_enabled).t("/m").n(rt.modem_state).t("/c").n(rt.modem_substate).t("/rw").n(m[0]);
  l.t(",").n(m[1]).t("/ppp").n(m[5]).t(",").n(m[6]).t("/lpi").n(m[7]).t(",").n(m[8]).t(",").n(m[9]);
  l.t("/ip").n(m[10]).t("/udp").n(m[11]).t("/dns").n(m[13]).t("/tcp").n(m[12]).t("/rxq").n(rt.modem_rx.size());
  l.t(" | holly-pend=0x").n(rt.holly_irq_pending[0]);
  l.t(" | holly-irq=").n(rt.holly_irq_accepts);
  l.t(" | holly-ackA=").n(rt.holly_ack_writes[0]);
  l.t(" | holly-vb-ack=").n(rt.holly_vblank_acks);
  l.t(" | holly-last-ackA=0x").n(rt.holly_last_ack_value).t("@0x").n(rt.holly_last_ack_pc);
  // The ring is reached without a runtime, so its figures are not tied to rt. Its counters are
  // loaded one after another and may therefore belong to slightly different moments.
  const AICAAudioCounters& a = aica_audio_ring().counters();
  l.t(" | audio-ring=").n(a.published.load()).t("/").n(kAudioRingSlots);
  l.t(" | audio-starves=").n(a.starves.load());
  l.t(" | audio-overruns=").n(a.overruns.load());
  l.t(" | producer-gap-ms=").ms(a.producer_gap_max_ns.load());
  l.t(" | winmm-gap-ms=").ms(a.winmm_gap_max_ns.load());
}

}  // namespace

// Uses only plain counts, so Line keeps its default stride of 1. The order of the calls is the
// order of the items in both outputs that use this text.
std::string dc_pvr_intake_labels(const DCRuntime& rt) {
  // The cast lets the const report use the same counter view as the heartbeat. No statement in
  // this function assigns to the runtime.
  TAIntakeCounters c{const_cast<DCRuntime&>(rt)};
  Line l;
  l.t(" | pvr-ta-native=").n(c.sq_native_ta()).t("/").n(c.sq_native_other());
  l.t(" | pvr-ta-flow=").n(c.sq_native_flow(0)).t("/").n(c.sq_native_flow(1)).t("/").n(c.sq_native_flow(2)).t("/");
  l.n(c.sq_native_flow(3));
  l.t(dc_pvr_replay_stage_labels(rt));
  l.t(dc_pvr_strip_bulk_label(rt));
  l.t(dc_pvr_replay_flystrip_label(rt));
  l.t(dc_pvr_strip_run_labels(rt));
  l.t(" | pvr-ta-reg=").n(rt.ta_list_inits).t("/").n(rt.ta_list_conts).t("/").n(rt.ta_list_cont_count).t("/");
  l.n(rt.ta_param_blocks);
  l.t(dc_pvr_decode_index_labels(rt));
  return l.s;
}

std::string dc_pvr_time_labels(const DCRuntime& rt) {
  Line l;
  // A stride of 0 counts as 1; otherwise the scaled times would all print as 0. dc_heartbeat_line
  // applies the same rule to its own Line.
  l.stride = rt.perf_stride == 0 ? 1 : rt.perf_stride;
  pvr_time_items(l, rt);
  return l.s;
}

// No stride is set because the dispatcher's items contain no times.
std::string dc_dispatch_labels(const DCRuntime& rt) {
  Line l;
  dispatch_items(l, rt);
  return l.s;
}

// Takes the frame rate as an argument, so the text can be built without starting a new sample.
std::string dc_heartbeat_line(DCRuntime& rt, double fps) {
  platform::HostFpuDefaultScope host_fpu;
  Line l;
  l.stride = rt.perf_stride == 0 ? 1 : rt.perf_stride;
  // Reserves room up front to avoid repeated growth; a longer line still works, as the string
  // grows when needed.
  l.s.reserve(8192);
  // The heartbeat number is printed as stored and is not raised here, so it has to be up to date
  // before the call.
  l.t("[MLV heartbeat #").n(rt.heartbeat_count).t("] guest-pc=0x").t(dc_hex_digits(rt.cur_block_pc, 8));
  sound_items(l, rt);
  maple_items(l, rt);
  disc_items(l, rt);
  clock_and_core_items(l, rt);
  dispatch_items(l, rt);
  tick_and_fpu_items(l, rt);
  pvr_intake_and_front_items(l, rt);
  pvr_raster_items(l, rt);
  // Writes straight into this Line and so uses the stride set above, while the report gets the
  // same items through dc_pvr_time_labels.
  pvr_time_items(l, rt);
  l.t(dc_pvr_intake_labels(rt));
  pvr_frame_and_gpu_items(l, rt, fps);
  net_holly_audio_items(l, rt);
  return l.s;
}

// Divides the flips since the last sample by the time since then: 120 flips in 2000000000 ns give
// 60.
double dc_heartbeat_take_fps(DCRuntime& rt, u64 now_ns) {
  platform::HostFpuDefaultScope host_fpu;
  double fps = 0.0;
  // The first sample has no earlier time, and a clock that has not moved forward would give a zero
  // or wrapped divisor; both cases return 0.
  if (rt.heartbeat_fps_ns != 0 && now_ns > rt.heartbeat_fps_ns)
    fps = static_cast<double>(rt.pvr_flips - rt.heartbeat_fps_flips) * 1e9 /
          static_cast<double>(now_ns - rt.heartbeat_fps_ns);
  // The new sample starts even when 0 is returned, so an extra call shortens the span that the
  // next rate covers.
  rt.heartbeat_fps_ns = now_ns;
  rt.heartbeat_fps_flips = rt.pvr_flips;
  return fps;
}

void dc_heartbeat_print_line(DCRuntime& rt, u64 now_ns) {
  // Taken before the line is built, because dc_heartbeat_line only formats the rate it is given.
  const double fps = dc_heartbeat_take_fps(rt, now_ns);
  const std::string line = dc_heartbeat_line(rt, fps) + "\n";
  dc_log_err(line.c_str());
}

}  // namespace maltavane_generated
