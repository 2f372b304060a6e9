// The heartbeat line: every item from a machine whose counters hold distinct
// values, the label sequence, the frame rate and what printing leaves alone.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runtime/aica/aica_audio_out.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/diag.h"
#include "runtime/core/diag/diagnostics.h"
#include "runtime/core/memory/utlb.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/core/time/tick.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"
#include "time_test_util.h"

using namespace maltavane_generated;
using time_test::FakeClock;
using time_test::make_context;
using time_test::make_runtime;

namespace {

// Splits at the three-character separator and keeps empty pieces, so the result has one entry more
// than there are separators. A line without a separator comes back whole.
std::vector<std::string> segments(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t bar = line.find(" | ", at);
    out.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) return out;
    at = bar + 3;
  }
}

// The label of a segment: its text up to and including the first '='.
std::string label_of(const std::string& segment) {
  const std::size_t eq = segment.find('=');
  return eq == std::string::npos ? segment : segment.substr(0, eq + 1);
}

// Gives an array consecutive values, so a printed group shows which index each number came from: a
// first value of 15 and a count of 3 give 15, 16, 17.
void seq(u64* v, int count, u64 first) {
  for (int k = 0; k < count; ++k) v[k] = first + static_cast<u64>(k);
}

// Every item's counters set to values no other item shares.
void fill_distinct(DCRuntime& rt) {
  rt.heartbeat_count = 7;
  rt.cur_block_pc = 0x8C010000u;
  rt.arm7.r[15] = 0x1234;
  rt.arm7_in_reset = 0;
  rt.arm7.instructions = 11;
  rt.arm7_idle_skipped = 12;
  rt.aica_frames = 13;
  rt.aica_nonzero_frames = 14;
  // Two slots far apart are switched on, so the expected 2 can only come from counting over the
  // whole slot array.
  rt.aica_slots[3].active = true;
  rt.aica_slots[40].active = true;
  rt.aica_mix_format = 0xABC;
  rt.audio_play = 1;
  rt.audio_clock_host = 1;
  seq(rt.host_audio_sync_counts, 3, 15);
  rt.aica_channel_starts = 18;
  rt.maple_getcond_replies = 21;
  rt.maple_host_polls = 22;
  rt.maple_input_buttons = 0x1F;
  rt.maple_buttons_seen = 0x2E;
  rt.maple_keyboard_bits = 0x3A;
  rt.maple_xinput_bits = 0x4B;
  rt.maple_winmm_bits = 0x5C;
  rt.maple_host_name = "xinput";
  rt.maple_host_index = 3;
  rt.maple_focus = 0;
  rt.maple_unfocused_polls = 23;
  rt.maple_input_changes = 24;
  rt.maple_dma_runs = 25;
  rt.maple_dma_frames = 26;
  rt.maple_dma_irqs = 27;
  rt.maple_desc_normal = 28;
  rt.maple_desc_nop = 29;
  rt.maple_desc_other = 30;
  rt.maple_last_command = 1;
  rt.maple_last_recipient = 0x20;
  rt.maple_last_sender = 0x99;  // not printed
  // A negative unit shows that this number is printed signed, as -1 and not as a huge unsigned
  // value.
  rt.maple_last_unit = -1;
  rt.maple_last_function = 0x01000000u;
  rt.maple_nonctl_frames = 31;
  rt.maple_recv_fixups = 32;
  rt.vmu_info_replies = 33;
  rt.vmu_media_replies = 34;
  rt.vmu_block_reads = 35;
  rt.vmu_block_writes = 36;
  rt.vmu_flushes = 37;
  rt.gd_request_counts[0] = 41;
  // Only entry 0 belongs in the line (gd-req=41); 999 here would stand out if the wrong entry or a
  // sum were printed.
  rt.gd_request_counts[1] = 999;
  rt.gd.drive_polls = 42;
  rt.gd.status_requests = 43;
  rt.gd.subcode_requests = 44;
  // Playing and paused are set together to fix which one wins: the line must read pause.
  rt.gd.cdda_playing = 1;
  rt.gd.cdda_paused = 1;
  rt.gd.current_fad = 45;
  rt.gd.cdda_end_fad = 46;
  rt.gd.cdda_ticks = 47;
  rt.gd.cdda_completions = 48;
  rt.gd.cdda_raw = 1;
  rt.gd.cdda_sectors_loaded = 51;
  rt.gd.cdda_frames_mixed = 52;
  rt.gd.cdda_frames_nonzero = 53;
  rt.gd.cdda_read_failures = 54;
  rt.gd.cdda_unmapped_reads = 55;
  rt.gd.cdda_source_track = 2;
  rt.gd.cdda_cursor_fad = 56;
  rt.gd.cdda_frame_index = 57;
  // Codes are printed as words: encoding 2 appears as yb, and byte order 2 further down as be.
  rt.gd.cdda_encoding = 2;
  rt.gd.cdda_encoding_checks = 58;
  rt.gd.cdda_raw_delta = 59;
  rt.gd.cdda_yb_delta = 60;
  rt.gd.cdda_encoding_transitions = 61;
  rt.gd.cdda_sync_prefix_repairs = 62;
  rt.gd.cdda_impulse_repairs = 63;
  rt.gd.cdda_byte_order = 2;
  rt.gd.cdda_byte_order_sectors = 64;
  rt.gd.cdda_le_delta = 65;
  rt.gd.cdda_be_delta = 66;
  rt.tmu_tstr = 1;
  rt.tmu[0].tcnt = 0x1F2;
  rt.tmu[0].tcr = 3;
  rt.tmu[0].underflows = 67;
  rt.host_syncs = 71;
  rt.ui_pump_runs = 72;
  rt.ui_pump_calls = 73;
  rt.host_sync_quantum = 74;
  rt.host_aica_dropped = 75;
  rt.host_aica_ff_cycles = 76;
  rt.host_aica_ff_events = 77;
  rt.host_firmware_runs = 78;
  // 79.5 ms is chosen to show that the conversion to whole milliseconds cuts off: the line reads
  // 79, not 80.
  rt.host_aica_ns = 79500000;
  rt.bfont_fast_glyphs = 81;
  rt.boot_rom_loaded = 0;
  rt.boot_rom_reads = 82;
  rt.flash_info_calls = 83;
  rt.flash_read_calls = 84;
  rt.flash_program_calls = 85;
  rt.flash_erase_calls = 86;
  rt.font_rom_reads = 87;
  rt.font_half_built = 88;
  rt.font_full_built = 89;
  rt.code_reloc_binds = 91;
  rt.dispatch_cache_hits = 92;
  rt.dispatch_cache_misses = 93;
  rt.dispatch_fast_hits = 94;
  rt.dispatch_inline_hits = 95;
  rt.dispatch_inline_misses = 96;
  rt.dispatch_hint_hits = 97;
  rt.dispatch_hint_misses = 98;
  // The two flags get opposite values so that printing them in the wrong order would show;
  // pvr_gpu_fast_path and pvr_mt_fast_path are treated the same way.
  rt.inline_dispatch_enabled = 1;
  rt.direct_link_enabled = 0;
  rt.dispatch_flag_updates = 99;
  rt.direct_calls = 101;
  rt.direct_tail_jumps = 102;
  rt.direct_fallbacks = 103;
  rt.tick_quantum = 4;
  rt.blocks_entered = 104;
  rt.ticks = 105;
  rt.tick_cycles = 106;
  rt.mmu_translation_on = 1;
  rt.perf_enabled = 1;
  // Measured times are scaled by the stride before printing. With a stride of 3, the 7 ms tick
  // time appears as 21, and the parts of 1, 2, 3 and 4 ms as 3/6/9/12.
  rt.perf_stride = 3;
  rt.perf_samples = 107;
  rt.perf_tick_ns = 7000000;
  rt.perf_ui_ns = 1000000;
  rt.perf_tmu_gd_ns = 2000000;
  rt.perf_device_ns = 3000000;
  rt.perf_irq_ns = 4000000;
  rt.perf_pvr_clock_ns = 5000000;
  rt.perf_host_sync_ns = 6000000;
  rt.pvr_gpu_fast_path = 1;
  rt.pvr_mt_fast_path = 0;
  seq(rt.fpu3d_counts, 7, 111);
  seq(rt.fpu_cache_counts, 5, 121);
  seq(rt.fpu_trace_counts, 8, 131);
  // The mode is printed by name: 3 reads regionplus167, while a fresh machine reads superblock.
  rt.fpu_mode = 3;
  seq(rt.fpu_super_counts, 8, 141);
  seq(rt.fpu_ssa_counts, 5, 151);
  rt.fpu_metrics = 1;
  seq(rt.gpr_cache_counts, 6, 161);
  seq(rt.hot_trace_counts, 6, 171);
  rt.trace_ring_enabled = 1;
  seq(rt.fmov64_counts, 4, 181);
  rt.pvr_reg_reads = 191;
  rt.pvr_reg_writes = 192;
  rt.qacr_writes = 193;
  rt.sq_writes = 194;
  rt.pref_count = 195;
  rt.pref_ta_counts[0] = 196;
  rt.pref_ta_counts[1] = 197;
  rt.fused_sq_ta_sites = 198;
  // These five counts are spread over three items: the first three follow 198 in sq-fuse, the
  // fourth is sq-zero and the fifth pref-txr.
  seq(rt.fused_packet_counts, 5, 201);
  rt.ch2_transfers = 211;
  rt.ch2_ta_transfers = 212;
  rt.ch2_tex_transfers = 213;
  rt.g2_transfers = 214;
  rt.g2_bytes = 215;
  seq(rt.g2_channel_transfers, 4, 216);
  rt.ta_list_inits = 221;
  rt.pvr_irq_counts[0] = 222;
  rt.pvr_flow.render_irqs = 223;
  rt.fb_sof_writes = 224;
  rt.startrender_writes = 225;
  rt.pvr_flow.backgrounds_drawn = 226;
  rt.pvr_flow.backgrounds_failed = 227;
  rt.ta_packets = 228;
  // References to the two statistics blocks, so the assignments below write into the runtime
  // itself.
  PVRRasterStats& R = rt.pvr_raster;
  PVRFrontStats& st = rt.pvr_front_stats;
  R.triangles = 229;
  st.translucent_deferred = 231;
  R.translucent_sorted = 232;
  st.translucent_max = 233;
  seq(R.depth_modes, 8, 241);
  seq(R.cull_modes, 4, 251);
  seq(R.list_types, 5, 261);
  st.modvol_params = 271;
  st.modvol_halves = 272;
  st.modvol_tris = 273;
  st.user_clips = 274;
  // The clip item gathers values from three places: the user clip count, these four modes, then
  // the parser's rectangle in the order x min, y min, x max, y max, and the two pixel counters.
  seq(R.clip_modes, 4, 281);
  rt.ta_parser.clip_x_min = 5;
  rt.ta_parser.clip_y_min = 6;
  rt.ta_parser.clip_x_max = 7;
  rt.ta_parser.clip_y_max = 8;
  R.clipped_pixels = 285;
  R.clip_not_applied = 286;
  st.object_list_sets = 287;
  seq(st.by_param_type, 8, 291);
  // Arrays indexed by source are printed with entry 0 last. Starting at 300, the item reads
  // 301,302,303,300, so a plain loop over the array would fail the comparison.
  seq(st.packets_by_source, 4, 300);
  seq(st.object_sets_by_source, 4, 310);
  seq(st.object_sets_sq_by_top, 8, 321);
  // The first index is the source: row 1 is printed as pvr-sqpt and row 2 as pvr-ch2pt.
  seq(st.by_source_type[1], 8, 331);
  seq(st.by_source_type[2], 8, 341);
  seq(st.globals_by_source, 4, 350);
  seq(st.vertices_by_source, 4, 360);
  seq(R.by_source, 4, 370);
  seq(R.on_by_source, 4, 380);
  st.global64_by_source[1] = 391;
  st.vertex64_halves_by_source[1] = 392;
  st.sprite_halves_by_source[1] = 393;
  st.modvol_halves_by_source[1] = 394;
  st.global64_by_source[2] = 395;
  st.vertex64_halves_by_source[2] = 396;
  st.sprite_halves_by_source[2] = 397;
  st.modvol_halves_by_source[2] = 398;
  st.object_set_best_pc[1] = 0x8C0A0000u;
  st.object_set_best_count[1] = 401;
  st.object_set_best_pc[2] = 0x8C0B0000u;
  st.object_set_best_count[2] = 402;
  rt.ta_intake_stats[0] = 0x10000060u;  // the last flush: not the one at the maximum
  rt.ta_intake_stats[1] = 0x10000080u;
  // Entries 5 and 6 are the pair shown in pvr-objpref; the two values above differ from them, so
  // taking the wrong pair shows.
  rt.ta_intake_stats[5] = 0x10000020u;
  rt.ta_intake_stats[6] = 0x10000040u;
  st.bad_vertices = 411;
  // This counter appears twice in the line, second in pvr-badv and again after the suspicious
  // count in pvr-xaccept.
  st.nonfinite_vertices = 412;
  st.out_of_range_vertices = 413;
  st.vertices_outside = 414;
  st.suspicious_vertices = 415;
  seq(st.short_bad_hist, 4, 421);
  st.short_bad_sum = 425;
  st.legacy_tex_conflicts = 426;
  st.sprites = 431;
  st.sprites_repeated = 432;
  st.sprites_drawn = 433;
  st.sprite_vertices = 434;
  seq(st.sprite_tail_types, 8, 441);
  st.strips = 451;
  st.cut_strips = 452;
  // The third number of pvr-strip is derived, not stored: strips ended minus short strips, 500 -
  // 454 = 46.
  st.strips_ended = 500;
  st.short_strips = 454;
  st.late_strips = 455;
  R.offset = 461;
  seq(R.vertex_types, 15, 471);
  R.trans_zwrite_dropped = 486;
  R.mipmapped = 487;
  R.mip_samples = 488;
  rt.pvr_mip_decodes = 489;
  R.perspective = 491;
  seq(R.td, 7, 501);
  R.td_zvalid = 1;
  // 0.25 and 0.75 are exact in binary, so the expected text doesn't depend on rounding; a later
  // test covers rounding.
  R.td_zmin = 0.25f;
  R.td_zmax = 0.75f;
  seq(R.td_modes, 8, 511);
  R.wire_triangles = 521;
  R.wire_pixels = 522;
  R.source_filtered = 523;
  // Three arrays are numbered without a gap, 531 to 540, and printed as one item with slashes
  // between the groups of four, four and two.
  seq(R.type78_col, 4, 531);
  seq(R.type78_shading, 4, 535);
  seq(R.type78_lists, 2, 539);
  R.blend_src23 = 541;
  R.blend_dst23 = 542;
  R.tex_samples = 551;
  R.bilinear = 552;
  R.paletted = 553;
  rt.tex_cache_hits = 554;
  rt.tex_cache_misses = 555;
  rt.tex_cache_decodes = 556;
  rt.tex_cache_fast_hits = 557;
  rt.vram_tex_dirty_counts[0] = 561;
  rt.vram_tex_dirty_counts[1] = 562;
  rt.tex_cache_profile_hits = 563;
  rt.tex_cache_stale_hits = 564;
  st.captures = 565;
  st.reuses = 566;
  // The first three times are printed three times as large, 3/6/9, while the fourth stays 4. Entry
  // 4 is a plain number, shown after the @ without conversion to milliseconds.
  rt.pvr_perf_times[0] = 1000000;
  rt.pvr_perf_times[1] = 2000000;
  rt.pvr_perf_times[2] = 3000000;
  rt.pvr_perf_times[3] = 4000000;
  rt.pvr_perf_times[4] = 9;
  seq(rt.pvr_gpu_perf_times, 4, 0);
  // Turns 0 to 3 into 5 to 8 ms in nanoseconds, giving 5/6/7/8. The first two show up again inside
  // the pvr-gpu item.
  for (u64& g : rt.pvr_gpu_perf_times) g = (g + 5) * 1000000;
  // Starts at entry 2 because entries 0 and 1 were set earlier for pref and pref-ta. Six values
  // remain: two go to pvr-ta-native and four to pvr-ta-flow.
  seq(rt.pref_ta_counts + 2, 6, 571);
  rt.ta_replay_packets = 581;
  rt.ta_replays = 582;
  rt.ta_fast_runs = 583;
  rt.ta_fast_packets = 584;
  rt.ta_slow_packets = 585;
  rt.ta_replay_max_packets = 586;
  rt.ta_replay_ns = 587000000;
  rt.ta_typed_vertices = 588;
  rt.ta_typed7_runs = 591;
  rt.ta_typed7_vertices = 592;
  rt.ta_typed8_runs = 593;
  rt.ta_typed8_vertices = 594;
  seq(st.strip_bulk, 4, 601);
  rt.ta_bulk_strips = 605;
  rt.ta_bulk_vertices = 606;
  rt.ta_bulk_abandoned = 607;
  // The late strip counters feed two items: pvr-latestrip prints all five, and pvr-stripgpu
  // repeats the runs, their vertices and the entries.
  st.late_strip_runs = 611;
  st.late_strip_run_vertices = 612;
  st.late_cut = 613;
  st.late_run_entries = 614;
  st.late_short = 615;
  seq(st.opaque_index, 4, 621);
  seq(st.opaque_bulk, 3, 625);
  // A saving can go below zero, so a negative value checks that the item is printed signed.
  st.strip_run_saved = -5;
  st.late_culled = 628;
  st.strip_run_unready = 629;
  rt.ta_list_conts = 631;
  rt.ta_list_cont_count = 632;
  rt.ta_param_blocks = 633;
  rt.ta_parser.decoder_type = 7;
  seq(st.vertices_by_type, 15, 641);
  st.generic_decodes = 656;
  st.pool_vertices = 657;
  st.deferred_indices = 658;
  rt.pvr_frames = 661;
  rt.video_output.vblanks = 662;
  rt.pvr_flow.completions = 663;
  rt.pvr_flips = 664;
  rt.pvr_mt = 1;
  R.band_workers = 4;
  R.mt_frames = 671;
  R.mt_ns = 672000000;
  rt.pvr_gpu_frames = 673;
  rt.pvr_gpu_fallbacks = 674;
  rt.pvr_gpu_latch_uploads = 675;
  rt.pvr_gpu_present_failures = 676;
  rt.pvr_gpu_presents = 677;
  rt.pvr_gpu_present_ns = 678000000;
  rt.pvr_gpu_scanout_valid = 1;
  rt.pvr_clock_ticks = 681;
  // Entry 0 is printed third and in hexadecimal, after entries 1 and 2: spg=682/1/0x2AB.
  rt.spg_last[0] = 0x2AB;
  rt.spg_last[1] = 682;
  rt.spg_last[2] = 1;
  rt.spg_last[3] = 683;
  rt.spg_last[4] = 684;
  rt.spg_status_reads = 685;
  rt.spg_rebases = 686;
  rt.pvr_render_done_scheduled = 1;
  rt.pvr_render_done_scheduled_count = 691;
  rt.pvr_render_done_ticks = 692;
  rt.pvr_render_done_pending = 1;
  rt.pvr_render_done_stats[0] = 693;
  rt.pvr_render_done_stats[1] = 694;
  rt.pvr_render_done_late_cycles = 695;
  // The profile times are whole milliseconds written in nanoseconds, so the item must read
  // 696/697/698.
  rt.pvr_prof.raster_ns = 696000000;
  rt.pvr_prof.present_ns = 697000000;
  rt.pvr_prof.clear_ns = 698000000;
  rt.modem_enabled = 1;
  rt.modem_state = 2;
  rt.modem_substate = 3;
  // Not all 14 counters are printed: 703 to 705 don't appear. The last two come out swapped, since
  // dns shows entry 13 (714) before tcp shows entry 12 (713).
  seq(rt.modem_counters, 14, 701);
  // Only the length of this queue is printed, so two arbitrary bytes give rxq2.
  rt.modem_rx = {1, 2};
  rt.holly_irq_pending[0] = 0x400;
  rt.holly_irq_accepts = 721;
  rt.holly_ack_writes[0] = 722;
  // The line reports acknowledge writes for entry 0 alone; 9999 would expose a wrong index or a
  // total.
  rt.holly_ack_writes[1] = 9999;
  rt.holly_vblank_acks = 723;
  rt.holly_last_ack_value = 0x8;
  rt.holly_last_ack_pc = 0x8C0C0000u;
  rt.ta_intake_stats[7] = 901;  // list-state machine: opens, ends, halves
  rt.ta_intake_stats[8] = 902;
  rt.ta_intake_stats[9] = 903;
  rt.pvr_prof.counters = 1;
  rt.pvr_3d_only_dropped = 904;
  rt.pvr_gpu_cb_uploads = 905;
  rt.pvr_gpu_blend_binds = 906;
  rt.pvr_gpu_depth_binds = 907;
  rt.pvr_gpu_sampler_binds = 908;
  rt.pvr_gpu_srv_binds = 909;
  rt.pvr_gpu_tex_creates = 911;
  rt.pvr_gpu_tex_hits = 912;
  rt.pvr_gpu_tex_decodes = 913;
  rt.pvr_gpu_tex_decoded_texels = 914;
  rt.pvr_gpu_rtt_captures = 915;
  rt.pvr_gpu_rtt_writebacks = 916;
  rt.pvr_gpu_readbacks = 917;
  rt.pvr_gpu_display_copies = 918;
  rt.pvr_gpu_pipeline_creates = 919;
  rt.pvr_gpu_pipeline_hits = 920;
}

std::string n(u64 v) { return std::to_string(v); }

}  // namespace

TEST(Heartbeat, EveryItemFromDistinctCounters) {
  ScopedEnv env;
  // The variable is removed so that a setting in the tester's own environment can't alter the
  // spg-ff item, which is expected to read on.
  env.set("MLV_SPG_WAIT_FF", std::nullopt);
  auto rt = make_runtime();
  fill_distinct(*rt);
  // 59.94 must appear as 59.9, with one decimal.
  const std::string line = dc_heartbeat_line(*rt, 59.94);
  // These counters, like the audio ring and the TLB hits below, aren't part of the runtime under
  // test, so other tests in the process may have moved them. The expected text is built from their
  // current values instead of constants, which holds only if nothing changes them after the line
  // was made.
  const PVRSnapshotCounters gc = pvr_snapshot_counters();
  const AICAAudioCounters& a = aica_audio_ring().counters();
  // Items stand in printing order, and the comparison goes by position. A new item in the line
  // needs an entry at the same place here and in the label list of the next test. Zeros, as in
  // gd-plugin or ipbin, belong to state that fill_distinct doesn't set.
  const std::vector<std::string> want = {
      "[MLV heartbeat #7] guest-pc=0x8C010000",
      "arm7-pc=0x00001234",
      "arm7-reset=no",
      "arm7-insn=11",
      "idle-skipped=12",
      "aica-frames=13",
      "aica-nz=14",
      "aica-slots=2",
      "aica-mix-fast=mask/gain/master/pcm16",
      "aica-fmt=0xABC",
      "audio-play=on",
      "audio-clock=host/15/16/17",
      "native-starts=18",
      "maple-status=21",
      "maple-host-polls=22",
      "maple-input=0x1F/0x2E",
      "maple-src=0x3A/0x4B/0x5C",
      "maple-backend=xinput/3",
      "maple-focus=off/23",
      "maple-changes=24",
      "maple-dma=25/26/27",
      "maple-desc=28/29/30",
      "maple-last=1/0x20/-1/0x1000000",
      "maple-nonctl=31",
      "maple-recv-fix=32",
      "vmu=A1/33/34/35/36/37",
      "gd-req=41",
      "gd-polls=42/43/44",
      "gd-native=off",
      "gd-plugin=0/0/0/toc0/cmd0/sync0",
      "gd-xfer=0/0/dma0/pio0/irq0/ack0/delegate0",
      "gd-cdda=play0/pause0/rel0/stop0/ticks0/pcm0",
      "cdda=pause@45->46/47/48",
      "cdda-clock=guest75",
      "cdda-pcm=raw/51/52/53/54/55",
      "cdda-src=T2/56/57/yb/58/59/60/x61/r62/d63/be/64/65/66",
      "tmu0=run/0x1F2/0x3/67",
      "host-syncs=71",
      "ui-pump=72/73",
      "host-sync-q=74",
      "host-aica-drop=75",
      "host-aica-ff=76/77/78",
      "host-aica-ms=79",
      "bfont-fast=81",
      "bios-boot=hle0/82",
      "flash=83/84/85/86",
      "bfont-rom=87/88/89",
      "code-reloc=91",
      "dispatch-cache=92/93",
      "dispatch-fast=94",
      "dispatch-inline=95/96",
      "dispatch-hint=97/98",
      "dispatch-ready=1/0/99",
      "direct=101/102/103",
      "sh4tick=4/104/105/106",
      "sh4tick-fast=on",
      "sh4-mmu=on/" + n(dc_utlb_thread_hits()) + "/" + n(dc_utlb_thread_misses()),
      "perf=on/3/107/21",
      "perf-tick=3/6/9/12",
      "perf-device=15/18/12",
      "build=v1.2-cpp38e-hot-block-recovery-ipbin-stage-fix",
      "ipbin=0/0/0/0/0/0",
      "baseline=0.0.124",
      "pvr-fast=1/0",
      "fpu3d=111/112/113/114/115/116/117",
      "fpu-cache=121/122/123/124/125",
      "fpu-trace=131/132/133/134/135/136/137/138",
      "fpu-mode=regionplus167",
      "fpu-super=141/142/143/144/145/146/147/148",
      "fpu-ssa=151/152/153/154/155",
      "host-fma=portable",
      "fpu-metrics=on",
      "gpr-cache=161/162/163/164/165/166",
      "hot-trace=171/172/173/174/175/176",
      "hotdiag=lite",
      "hot-metrics=full",
      "trace-history=on",
      "fmov64=181/182/183/184",
      "pvr-mmio=191/192",
      "qacr=193",
      "sq-writes=194",
      "pref=195/196",
      "pref-ta=197",
      "sq-fuse=198/201/202/203",
      "sq-zero=204",
      "pref-txr=205",
      "ch2=211/212/213",
      "g2=214/215",
      "g2ch=216/217/218/219",
      "ta-init=221",
      "list-end-irq=222",
      "render-irq=223",
      "fb-read-base=224",
      "isp-start=225",
      "pvr-bg=226/227",
      "pvr-packets=228",
      "pvr-tri=229",
      "pvr-tsort=231/232/233",
      "pvr-zm=241,242,243,244,245,246,247,248",
      "pvr-cm=251,252,253,254",
      "pvr-lt=261,262,263,264,265",
      "pvr-modv=271/272/273",
      "pvr-clip=274/281,282,283,284/5,6,7,8/285/286",
      "pvr-objset=287",
      "pvr-pt=291,292,293,294,295,296,297,298",
      "pvr-pktsrc=301,302,303,300",
      "pvr-objsrc=311,312,313,310",
      "pvr-sq2w1=321,322,323,324,325,326,327,328",
      "pvr-sqpt=331,332,333,334,335,336,337,338",
      "pvr-ch2pt=341,342,343,344,345,346,347,348",
      "pvr-surf=351,352,353,350",
      "pvr-vsrc=361,362,363,360",
      "pvr-trisrc=371,372,373,370",
      "pvr-onsrc=381,382,383,380",
      "pvr-long=sq:391/392/393/394,ch2:395/396/397/398",
      "pvr-objtop=sq@0x8C0A0000/401,ch2@0x8C0B0000/402",
      "pvr-objpref=0x10000020->0x10000040",
      "pvr-badv=411/412/413/414",
      "pvr-xaccept=415/412",
      "pvr-shortbad=421,422,423,424/425",
      "pvr-objisp=426",
      "pvr-spr=431/432/433/434",
      "pvr-stail=441,442,443,444,445,446,447,448",
      "pvr-tafsm=901/902/903",
      "pvr-strip=451/452/46/454/455",
      "pvr-offs=461",
      "pvr-vt=471,472,473,474,475,476,477,478,479,480,481,482,483,484,485",
      "pvr-tzws=486",
      "pvr-mip=487/488/489",
      "pvr-persp=491",
      "pvr-detail=on",
      "pvr-3d=501/502/503/504/505/506/507",
      "pvr-3dz=0.25,0.75",
      "pvr-3dzm=511,512,513,514,515,516,517,518",
      "pvr-3dprobe=----/904",
      "pvr-wire=off/521/522",
      "pvr-srcprobe=0/523",
      "pvr-i7=531,532,533,534/535,536,537,538/539,540",
      "pvr-bl23=541/542",
      "pvr-i7probe=off",
      "pvr-i7geom=off",
      "pvr-boardprobe=off",
      "pvr-tex=551/552/553",
      "pvr-tcache=554/555/556",
      "pvr-tfast=557",
      "pvr-tdirty=561/562/563/564",
      "pvr-dstate=565/566/0",
      "pvr-cpu-est-ms=3/6/9/4@9",
      "pvr-gcpu-ms=5/6/7/8",
      "pvr-vtx=packed28",
      "pvr-ta-fast=cpp38c/indexscratch/capture1copy/ch2bulk/simdtag/homstrip/typed78/flystrip/latestrip",
      "pvr-ta-native=571/572",
      "pvr-ta-flow=573/574/575/576",
      "pvr-ta-stage=581/582/583/584/585/586",
      "pvr-ta-pack=32+1/64/18011",
      "pvr-prov=off",
      "pvr-ta-stage-ms=587",
      "pvr-tametric=588",
      "pvr-typed=591/592/593/594",
      "pvr-stripbulk=601/602/603/604",
      "pvr-flystrip=605/606/607",
      "pvr38=on/cpp38c/indexscratch/capture1copy/ch2bulk/simdtag/homstrip",
      "pvr-latestrip=611/612/613/614/615",
      "pvr-opidx=621/622/623/624",
      "pvr-opbulk=625/626/627",
      "pvr-stripgpu=611/612/614/-5/628/629",
      "pvr-ta-reg=221/631/632/633",
      "pvr-vdec=7/641,642,643,644,645,646,647,648,649,650,651,652,653,654,655/fb656",
      "pvr-idx=arena32/r32/657/658",
      "pvr-frames=661",
      "pvr-vblanks=662",
      "pvr-renders=663",
      "pvr-flips=664",
      "fps=59.9",
      "pvr-mt=on/4/671/672",
      "pvr-gpu=off/wait/673/674/675/5/6/676",
      "pvr-gbind=905/906/907/908/909",
      "pvr-gpresent=off/677/676/678/1",
      "pvr-gcpu-scanout=675",
      "pvr-gtex=911/912/" + n(pvr_gpu_tex_evictions()),
      "pvr-gnative=913/914/915/916/917/918/919/920",
      "pvr-gcache=" + n(gc.texture_hits) + "/" + n(gc.texture_misses) + "/" + n(gc.palette_hits) + "/" +
          n(gc.palette_misses) + "/" + n(pvr_snapshot_entries(nullptr, false) + pvr_snapshot_entries(nullptr, true)),
      "pvr-clockticks=681",
      "spg=682/1/0x2AB/683/684/685/686",
      "spg-ff=on/0/0/0/0x0",
      "pvr-rdone=sched/691/692/1/693/694/695",
      "pvr-prof-ms=696/697/698",
      "net=on/m2/c3/rw701,702/ppp706,707/lpi708,709,710/ip711/udp712/dns714/tcp713/rxq2",
      "holly-pend=0x400",
      "holly-irq=721",
      "holly-ackA=722",
      "holly-vb-ack=723",
      "holly-last-ackA=0x8@0x8C0C0000",
      "audio-ring=" + n(a.published.load()) + "/32",
      "audio-starves=" + n(a.starves.load()),
      "audio-overruns=" + n(a.overruns.load()),
      "producer-gap-ms=" + n(a.producer_gap_max_ns.load() / 1000000),
      "winmm-gap-ms=" + n(a.winmm_gap_max_ns.load() / 1000000),
  };
  const std::vector<std::string> got = segments(line);
  // An assertion, not an expectation: with fewer segments than expected the loop below would read
  // past the end of got.
  ASSERT_EQ(got.size(), want.size()) << line;
  // The item number is printed because one item out of place makes every later one fail; the first
  // failure shows where the order broke.
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "item " << k;
}

TEST(Heartbeat, LabelSequenceOfAFreshMachine) {
  auto rt = make_runtime();
  // Labels are cut after the first '=', so the heartbeat number remains part of the first one. On
  // a fresh machine it must be #0, as building a line doesn't advance the count.
  const std::vector<std::string> labels = {
      "[MLV heartbeat #0] guest-pc=",
      "arm7-pc=",
      "arm7-reset=",
      "arm7-insn=",
      "idle-skipped=",
      "aica-frames=",
      "aica-nz=",
      "aica-slots=",
      "aica-mix-fast=",
      "aica-fmt=",
      "audio-play=",
      "audio-clock=",
      "native-starts=",
      "maple-status=",
      "maple-host-polls=",
      "maple-input=",
      "maple-src=",
      "maple-backend=",
      "maple-focus=",
      "maple-changes=",
      "maple-dma=",
      "maple-desc=",
      "maple-last=",
      "maple-nonctl=",
      "maple-recv-fix=",
      "vmu=",
      "gd-req=",
      "gd-polls=",
      "gd-native=",
      "gd-plugin=",
      "gd-xfer=",
      "gd-cdda=",
      "cdda=",
      "cdda-clock=",
      "cdda-pcm=",
      "cdda-src=",
      "tmu0=",
      "host-syncs=",
      "ui-pump=",
      "host-sync-q=",
      "host-aica-drop=",
      "host-aica-ff=",
      "host-aica-ms=",
      "bfont-fast=",
      "bios-boot=",
      "flash=",
      "bfont-rom=",
      "code-reloc=",
      "dispatch-cache=",
      "dispatch-fast=",
      "dispatch-inline=",
      "dispatch-hint=",
      "dispatch-ready=",
      "direct=",
      "sh4tick=",
      "sh4tick-fast=",
      "sh4-mmu=",
      "perf=",
      "perf-tick=",
      "perf-device=",
      "build=",
      "ipbin=",
      "baseline=",
      "pvr-fast=",
      "fpu3d=",
      "fpu-cache=",
      "fpu-trace=",
      "fpu-mode=",
      "fpu-super=",
      "fpu-ssa=",
      "host-fma=",
      "fpu-metrics=",
      "gpr-cache=",
      "hot-trace=",
      "hotdiag=",
      "hot-metrics=",
      "trace-history=",
      "fmov64=",
      "pvr-mmio=",
      "qacr=",
      "sq-writes=",
      "pref=",
      "pref-ta=",
      "sq-fuse=",
      "sq-zero=",
      "pref-txr=",
      "ch2=",
      "g2=",
      "g2ch=",
      "ta-init=",
      "list-end-irq=",
      "render-irq=",
      "fb-read-base=",
      "isp-start=",
      "pvr-bg=",
      "pvr-packets=",
      "pvr-tri=",
      "pvr-tsort=",
      "pvr-zm=",
      "pvr-cm=",
      "pvr-lt=",
      "pvr-modv=",
      "pvr-clip=",
      "pvr-objset=",
      "pvr-pt=",
      "pvr-pktsrc=",
      "pvr-objsrc=",
      "pvr-sq2w1=",
      "pvr-sqpt=",
      "pvr-ch2pt=",
      "pvr-surf=",
      "pvr-vsrc=",
      "pvr-trisrc=",
      "pvr-onsrc=",
      "pvr-long=",
      "pvr-objtop=",
      "pvr-objpref=",
      "pvr-badv=",
      "pvr-xaccept=",
      "pvr-shortbad=",
      "pvr-objisp=",
      "pvr-spr=",
      "pvr-stail=",
      "pvr-tafsm=",
      "pvr-strip=",
      "pvr-offs=",
      "pvr-vt=",
      "pvr-tzws=",
      "pvr-mip=",
      "pvr-persp=",
      "pvr-detail=",
      "pvr-3d=",
      "pvr-3dz=",
      "pvr-3dzm=",
      "pvr-3dprobe=",
      "pvr-wire=",
      "pvr-srcprobe=",
      "pvr-i7=",
      "pvr-bl23=",
      "pvr-i7probe=",
      "pvr-i7geom=",
      "pvr-boardprobe=",
      "pvr-tex=",
      "pvr-tcache=",
      "pvr-tfast=",
      "pvr-tdirty=",
      "pvr-dstate=",
      "pvr-cpu-est-ms=",
      "pvr-gcpu-ms=",
      "pvr-vtx=",
      "pvr-ta-fast=",
      "pvr-ta-native=",
      "pvr-ta-flow=",
      "pvr-ta-stage=",
      "pvr-ta-pack=",
      "pvr-prov=",
      "pvr-ta-stage-ms=",
      "pvr-tametric=",
      "pvr-typed=",
      "pvr-stripbulk=",
      "pvr-flystrip=",
      "pvr38=",
      "pvr-latestrip=",
      "pvr-opidx=",
      "pvr-opbulk=",
      "pvr-stripgpu=",
      "pvr-ta-reg=",
      "pvr-vdec=",
      "pvr-idx=",
      "pvr-frames=",
      "pvr-vblanks=",
      "pvr-renders=",
      "pvr-flips=",
      "fps=",
      "pvr-mt=",
      "pvr-gpu=",
      "pvr-gbind=",
      "pvr-gpresent=",
      "pvr-gcpu-scanout=",
      "pvr-gtex=",
      "pvr-gnative=",
      "pvr-gcache=",
      "pvr-clockticks=",
      "spg=",
      "spg-ff=",
      "pvr-rdone=",
      "pvr-prof-ms=",
      "net=",
      "holly-pend=",
      "holly-irq=",
      "holly-ackA=",
      "holly-vb-ack=",
      "holly-last-ackA=",
      "audio-ring=",
      "audio-starves=",
      "audio-overruns=",
      "producer-gap-ms=",
      "winmm-gap-ms=",
  };
  const std::string line = dc_heartbeat_line(*rt, 0.0);
  std::vector<std::string> got;
  for (const std::string& s : segments(line)) got.push_back(label_of(s));
  // Comparing the whole vectors catches missing, extra and reordered items in one check.
  EXPECT_EQ(got, labels);
  // The builder returns the text without a line end; the printing function adds it.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // The first two numbers are padded to eight digits, later ones after "0x" are not.
  EXPECT_NE(line.find("guest-pc=0x00000000 | arm7-pc=0x00000000 |"), std::string::npos);
  EXPECT_NE(line.find("maple-input=0x0/0x0 |"), std::string::npos);
  EXPECT_NE(line.find("fps=0.0 |"), std::string::npos);
  EXPECT_NE(line.find("fpu-mode=superblock |"), std::string::npos);
}

TEST(Heartbeat, GuestPcAlwaysHasEightDigits) {
  auto rt = make_runtime();
  for (auto [pc, want] :
       {std::pair{0x8C010000u, "guest-pc=0x8C010000 |"}, std::pair{0x1234u, "guest-pc=0x00001234 |"}}) {
    rt->cur_block_pc = pc;
    EXPECT_NE(dc_heartbeat_line(*rt, 0.0).find(want), std::string::npos) << want;
  }
}

TEST(Heartbeat, FrameRateFromFlipsBetweenSamples) {
  auto rt = make_runtime();
  // The first call has nothing to compare with, so it returns 0 and only stores the time and the
  // flip count for the next one.
  EXPECT_EQ(dc_heartbeat_take_fps(*rt, 1000000000), 0.0);  // no earlier sample
  EXPECT_EQ(rt->heartbeat_fps_ns, 1000000000u);
  rt->pvr_flips = 30;
  // 30 flips in half a second make 60 per second, after which both halves of the sample move to
  // the present.
  EXPECT_DOUBLE_EQ(dc_heartbeat_take_fps(*rt, 1500000000), 60.0);
  EXPECT_EQ(rt->heartbeat_fps_flips, 30u);
  // The same time again means a zero interval, which must give 0 and not a division by zero.
  EXPECT_EQ(dc_heartbeat_take_fps(*rt, 1500000000), 0.0);  // no time has passed
  rt->pvr_flips = 31;
  // One flip more (31 - 30) over three seconds gives a third, so the difference is taken from the
  // stored sample and not from the total.
  EXPECT_DOUBLE_EQ(dc_heartbeat_take_fps(*rt, 1500000000 + 3000000000ull), 1.0 / 3.0);
}

TEST(Heartbeat, EnableSetsIntervalAndRestartsTheCount) {
  auto rt = make_runtime();
  struct Case {
    u64 ms;
    u8 enabled;
    u64 interval_ns;
  } cases[] = {{0, 0, 1000000}, {1, 1, 1000000}, {250, 1, 250000000}, {~u64{0}, 1, ~u64{0}}};
  for (const Case& c : cases) {
    // Nonzero marks are planted again for every case, so a field that was reset can be told from
    // one that was kept.
    rt->heartbeat_count = 9;
    rt->heartbeat_last_ns = 77;
    rt->heartbeat_cycles = 123;
    rt->heartbeat_fps_ns = 55;
    dc_diag_heartbeat_enable(*rt, c.ms);
    EXPECT_EQ(rt->heartbeat_enabled, c.enabled) << c.ms;
    EXPECT_EQ(rt->heartbeat_interval_ns, c.interval_ns) << c.ms;
    EXPECT_EQ(rt->heartbeat_count, 0u);
    EXPECT_EQ(rt->heartbeat_last_ns, 0u);
    EXPECT_EQ(rt->heartbeat_cycles, 123u);  // kept, with the frame-rate sample
    EXPECT_EQ(rt->heartbeat_fps_ns, 55u);
  }
}

// Through the full tick: the first check prints at once, a 1 ms interval
// prints at every check a millisecond apart, and the line goes to the error
// stream with the fps of the flips since the previous line.
TEST(Heartbeat, TickPrintsDueLinesToTheErrorStream) {
  // The clock starts at two seconds. Enabling sets the last heartbeat time to 0, so far more than
  // the 1 ms interval has passed by the first check.
  FakeClock clock(2000000000ull);
  auto rt = make_runtime();
  SH4Context ctx = make_context(0x8C0123A0u);
  dc_diag_heartbeat_enable(*rt, 1);
  testing::internal::CaptureStderr();
  // Each call passes a full check period of cycles, so the heartbeat's time check is reached in
  // every tick and only the clock decides whether a line is printed.
  dc_runtime_tick_full(ctx, *rt, kHeartbeatCheckCycles);
  // The flip is added after the first line, so it counts towards the second.
  rt->pvr_flips = 1;
  // One nanosecond short of the interval. The silent tick must not take a frame-rate sample
  // either, or the flip would be used up before the second line.
  clock.advance(999999);
  dc_runtime_tick_full(ctx, *rt, kHeartbeatCheckCycles);  // below 1 ms: nothing
  // Now exactly 1 ms has passed, which already counts as due. One flip in 0.001 s gives the
  // expected 1000.0.
  clock.advance(1);
  dc_runtime_tick_full(ctx, *rt, kHeartbeatCheckCycles);
  const std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  std::istringstream in(err);
  // Other messages may share the error stream, so only lines that begin with the heartbeat prefix
  // are collected.
  for (std::string l; std::getline(in, l);)
    if (l.rfind("[MLV heartbeat #", 0) == 0) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u) << err;
  // The number is raised before printing, so the first line after enabling is #1. Its address
  // comes from the context passed to the tick, since the test never sets cur_block_pc itself.
  EXPECT_EQ(lines[0].rfind("[MLV heartbeat #1] guest-pc=0x8C0123A0 | ", 0), 0u);
  EXPECT_NE(lines[0].find(" | fps=0.0 | "), std::string::npos);
  EXPECT_EQ(lines[1].rfind("[MLV heartbeat #2] ", 0), 0u);
  EXPECT_NE(lines[1].find(" | fps=1000.0 | "), std::string::npos);
}

// Printing leaves the machine as it was, but for the heartbeat's own sample.
TEST(Heartbeat, PrintingChangesNoEmulationState) {
  auto rt = make_runtime();
  fill_distinct(*rt);
  // Built with a rate of 0.0 because the print below takes the first sample of this runtime and
  // therefore reports 0.0 too; only then can the two texts be equal.
  const std::string before = dc_heartbeat_line(*rt, 0.0);
  const u16 seen = rt->maple_buttons_seen;
  const GDHleState gd = rt->gd;
  // Sets the field and remembers its value in one step, to show that printing doesn't move the
  // time up to which ticks stay quiet.
  const u64 quiet = rt->tick_quiet_until = 12345;
  testing::internal::CaptureStderr();
  dc_heartbeat_print_line(*rt, 5000000000ull);
  const std::string err = testing::internal::GetCapturedStderr();
  // An equal heartbeat number in both texts also shows that this function doesn't raise the count;
  // that happens in its caller.
  EXPECT_EQ(err, before + "\n");
  EXPECT_EQ(rt->maple_buttons_seen, seen);
  EXPECT_EQ(rt->gd.cdda_playing, gd.cdda_playing);
  EXPECT_EQ(rt->gd.current_fad, gd.current_fad);
  EXPECT_EQ(rt->gd.cdda_ticks, gd.cdda_ticks);
  EXPECT_EQ(rt->tick_quiet_until, quiet);
  // The frame-rate sample is the one thing printing may change, and it must now hold the time that
  // was passed in.
  EXPECT_EQ(rt->heartbeat_fps_ns, 5000000000u);
}

// The guest may leave the host thread rounding toward zero; the line's
// decimals still round to nearest.
TEST(Heartbeat, DecimalsInTheHostsRoundingModeWhateverTheGuestSet) {
  auto rt = make_runtime();
  rt->pvr_raster.td_zvalid = 1;
  // Neither this value nor 2/3 is exact in binary. Six significant digits of 2/3 end in 7 when
  // rounded to nearest and in 6 when cut off, so the text reveals the rounding mode.
  rt->pvr_raster.td_zmin = 0.1f;
  rt->pvr_raster.td_zmax = 2.0f / 3.0f;
  // 0.96 with one decimal is 1.0 to nearest but 0.9 toward zero, a second probe through the frame
  // rate.
  const std::string host = dc_heartbeat_line(*rt, 0.96);
  SH4Context ctx = make_context();
  dc_write_fpscr(ctx, 0x00040001u);  // round to zero, denormals flushed
  const std::string guest_mode = dc_heartbeat_line(*rt, 0.96);
  // Puts the thread back to rounding to nearest before the checks, so the mode can't leak into
  // them or into later tests on the same thread.
  dc_write_fpscr(ctx, 0);
  // The text built in normal mode is checked against literals first; otherwise two equally wrong
  // lines would pass the comparison at the end.
  EXPECT_NE(host.find(" | fps=1.0 | "), std::string::npos);
  EXPECT_NE(host.find(" | pvr-3dz=0.1,0.666667 | "), std::string::npos);
  EXPECT_EQ(guest_mode, host);
}
