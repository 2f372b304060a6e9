// The PowerVR statistics lines and the replay's report figures. Segments
// whose counters belong to renderer parts that are not built yet print 0.
#include <cstdio>
#include <string>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/hex.h"
#include "runtime/core/log.h"
#include "runtime/core/time/steady_clock.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/ta/ta_intake.h"

namespace maltavane_generated {
namespace {

std::string n(u64 v) { return std::to_string(v); }

// The separator goes before each element but the first, so 1, 4, 2, 0 with "/" gives "1/4/2/0",
// the form the staging self-test reads back. `count` must not exceed the array's length.
std::string joined(const u64* v, int count, const char* sep) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? sep : "") + n(v[i]);
  return out;
}

}  // namespace

// Appends one segment after another to a single line. Most start with " | " and a name, with
// slashes between figures and commas inside a list, so readers depend on the order within a
// segment.
std::string dc_pvr_stats_line(const DCRuntime& rt) {
  // The counter view takes a mutable machine, hence the cast; this function only reads through it.
  TAIntakeCounters c{const_cast<DCRuntime&>(rt)};
  const PVRFrontStats& st = rt.pvr_front_stats;
  const PVRTAParserState& ps = rt.ta_parser;
  std::string s = "[PVR bootstrap] MMIO reads=" + n(rt.mmio_reads) + " writes=" + n(rt.mmio_writes);
  s += " | pvr-mmio=" + n(rt.pvr_reg_reads) + "/" + n(rt.pvr_reg_writes);
  s += " | QACR writes=" + n(rt.qacr_writes) + " q0=" + dc_hex(rt.qacr[0]) + " q1=" + dc_hex(rt.qacr[1]);
  s += " | SQ writes=" + n(rt.sq_writes);
  s += " | SQ commits=" + n(c.sq_commits()) + " pref=" + n(rt.pref_count) + "/" + n(c.sq_flushes()) +
       " ta=" + n(c.sq_flushes_ta()) + " txr=" + n(c.sq_flushes_tex()) + " other=" + n(c.sq_flushes_other());
  s += " | last-pref=" + dc_hex(c.last_pref_addr()) + "->" + dc_hex(c.last_pref_target()) + "@" +
       dc_hex(c.last_pref_pc());
  s += " | CH2 runs=" + n(rt.ch2_transfers) + " ta=" + n(rt.ch2_ta_transfers) + " txr=" + n(rt.ch2_tex_transfers) +
       " bytes=" + n(rt.ch2_bytes);
  // The fifth entry of g2_last selects the arrow, so the two addresses keep their places and only
  // the direction shown between them changes.
  s += " | G2 runs=" + n(rt.g2_transfers) + " bytes=" + n(rt.g2_bytes) + " ch=" + n(rt.g2_last[0]) +
       " last=" + dc_hex(rt.g2_last[2]) + (rt.g2_last[4] ? "<-" : "->") + dc_hex(rt.g2_last[1]) + "/" +
       dc_hex(rt.g2_last[3]);
  s += " | TA_INIT=" + n(rt.ta_list_inits) + " ISP_START=" + n(rt.startrender_writes) + " last-pvr=+" +
       dc_hex(rt.pvr_last_write_offset) + "=" + dc_hex(rt.pvr_last_write_value);
  const PVRRasterStats& R = rt.pvr_raster;
  const PVRRenderFlow& F = rt.pvr_flow;
  s += " | bg=" + n(F.backgrounds_drawn) + "/" + n(F.backgrounds_failed);
  // The triangle figure is the sum of two counters, so neither can be read from this line alone.
  s += " | TA packets=" + n(rt.ta_packets) + " | vertices=" + n(st.accepted_vertices) +
       " | triangles=" + n(st.triangles + st.triangles_handed);
  s +=
      " | translucent-sort=" + n(st.translucent_deferred) + "/" + n(R.translucent_sorted) + "/" + n(st.translucent_max);
  s += " | list-tris=" + joined(R.list_types, 5, ",");
  s += " | modvol=" + n(st.modvol_params) + "/" + n(st.modvol_halves) + "/" + n(st.modvol_tris);
  // Five groups parted by slashes: the clip parameters seen, four per-mode counts, the current box
  // as x and y minimum then x and y maximum, the pixels clipped and the clips not applied.
  s += " | user-clip=" + n(st.user_clips) + "/" + joined(R.clip_modes, 4, ",") + "/" + n(ps.clip_x_min) + "," +
       n(ps.clip_y_min) + "," + n(ps.clip_x_max) + "," + n(ps.clip_y_max) + "/" + n(R.clipped_pixels) + "/" +
       n(R.clip_not_applied);
  s += " | object-list-set=" + n(st.object_list_sets) + " | bad-vtx=" + n(st.bad_vertices);
  s += " | depth-modes=" + joined(R.depth_modes, 8, ",");
  s += " | cull-modes=" + joined(R.cull_modes, 4, ",");
  s += " | trans-zwrite-suppressed=" + n(R.trans_zwrite_dropped);
  s += " | sprites=" + n(st.sprites) + "/" + n(st.sprites_repeated) + "/" + n(st.sprites_drawn) + "/" +
       n(st.sprite_vertices);
  s += " | sprite-tail-types=" + joined(st.sprite_tail_types, 8, ",");
  // the intake's list-state machine: lists opened, lists ended, 64-byte halves
  s += " | ta-fsm=" + n(c.list_state_opens()) + "/" + n(c.list_state_ends()) + "/" + n(c.list_state_halves());
  // begun, cut, ended with three or more vertices, ended shorter, late
  s += " | strips=" + n(st.strips) + "/" + n(st.cut_strips) + "/" + n(st.strips_ended - st.short_strips) + "/" +
       n(st.short_strips) + "/" + n(st.late_strips);
  s += " | tex-samples=" + n(R.tex_samples) + " | bilinear=" + n(R.bilinear) + " | paletted=" + n(R.paletted);
  s += " | tex-cache=" + n(rt.tex_cache_hits) + "/" + n(rt.tex_cache_misses) + "/" + n(rt.tex_cache_decodes) + "/" +
       n(rt.tex_cache_texels);
  s += " | rtt=" + n(R.rtt_frames);
  s += " | logical-frames=" + n(rt.pvr_logical_frames);
  s += " | list-end-irqs=" + n(c.list_end_irqs()) + " | render-irqs=" + n(F.render_irqs);
  s += " | fb-read-base=" + n(rt.fb_sof_writes);
  // The bracket splits completions by what began them, a start of render or anything else; the
  // figure before it is a separate counter.
  s += " | render-starts=" + n(rt.pvr_frames) + " (guest=" + n(F.completions_start_render) +
       ", heuristic=" + n(F.completions_other) + ")";
  s += " | render-done=" + n(F.completions);
  s += " | vblanks=" + n(rt.video_output.vblanks) + " | page-flips=" + n(rt.pvr_flips);
  // Integer division drops the fraction: 1,999,999 ns prints as 1.
  const auto ms = [](u64 ns) { return n(ns / 1000000u); };
  // The std::string wrapper is needed because a literal and the pointer chosen by the conditional
  // cannot be added.
  s += std::string(" | gpu=") + (rt.pvr_gpu ? "on" : "off") + "/" + n(rt.pvr_gpu_frames) + "/" +
       n(rt.pvr_gpu_fallbacks) + "/" + n(rt.pvr_gpu_draws) + "/" + ms(rt.pvr_gpu_total_ns) + "/" +
       ms(rt.pvr_gpu_readback_ns) + "/" + n(rt.pvr_gpu_readbacks);
  // This part and the "tex=" part start without a bar, so they still belong to the gpu segment,
  // and a search for " | present=" would not find them.
  s += " present=" + n(rt.pvr_gpu_presents) + "/" + n(rt.pvr_gpu_present_failures) + "/" + ms(rt.pvr_gpu_present_ns) +
       "/" + n(rt.pvr_gpu_display_copies);
  s += " tex=" + n(rt.pvr_gpu_tex_creates) + "/" + n(rt.pvr_gpu_tex_hits) + "/" + n(rt.pvr_gpu_refused);
  s += " | Holly IRQ=" + n(rt.holly_irq_accepts) + " ACK_A=" + n(rt.holly_ack_writes[0]) +
       " VB_ACK=" + n(rt.holly_vblank_acks);
  return s;
}

// Over 2 seconds with 100 logical frames, total is 2000 ms, avg-frame 20 ms and unthrottled 50
// fps. `now_ns` must come from the same clock as start_ns and not lie before it, since the
// difference is unsigned.
std::string dc_pvr_profile_line(const DCRuntime& rt, u64 now_ns) {
  const PVRProfile& p = rt.pvr_prof;
  // A start of 0 means that no profile has begun. The zero checks here and in the next two lines
  // keep an idle machine from dividing by zero; it prints zeros instead.
  const double total = p.start_ns == 0 ? 0.0 : static_cast<double>(now_ns - p.start_ns) / 1e6;
  const double avg = rt.pvr_logical_frames == 0 ? 0.0 : total / static_cast<double>(rt.pvr_logical_frames);
  const double fps = avg == 0.0 ? 0.0 : 1000.0 / avg;
  // snprintf cuts the text at the buffer's size, so a longer format needs a larger buffer.
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "[PVR profile] total=%.3f ms | raster=%.3f ms | present=%.3f ms | clear=%.3f ms | avg-frame=%.3f ms"
                " | unthrottled=%.3f fps",
                total, static_cast<double>(p.raster_ns) / 1e6, static_cast<double>(p.present_ns) / 1e6,
                static_cast<double>(p.clear_ns) / 1e6, avg, fps);
  return buf;
}

// The first segment gives packets, replays, fast runs, fast packets, slow packets and the largest
// replay, in that order.
std::string dc_pvr_replay_stage_labels(const DCRuntime& rt) {
  std::string s = " | pvr-ta-stage=" + n(rt.ta_replay_packets) + "/" + n(rt.ta_replays) + "/" + n(rt.ta_fast_runs) +
                  "/" + n(rt.ta_fast_packets) + "/" + n(rt.ta_slow_packets) + "/" + n(rt.ta_replay_max_packets);
  // A packet takes 32 bytes plus a one-byte tag against 64, which saves 31 each; the six packets
  // of the staging step would print 186.
  s += " | pvr-ta-pack=32+1/64/" + n(31 * rt.ta_replay_packets);
  s += std::string(" | pvr-prov=") + (rt.ta_provenance_enabled ? "on" : "off");
  s += " | pvr-ta-stage-ms=" + n(rt.ta_replay_ns / 1000000);
  s += " | pvr-tametric=" + n(rt.ta_typed_vertices);
  s += " | pvr-typed=" + n(rt.ta_typed7_runs) + "/" + n(rt.ta_typed7_vertices) + "/" + n(rt.ta_typed8_runs) + "/" +
       n(rt.ta_typed8_vertices);
  return s;
}

// Only the first segment holds counters; the second is fixed text and does not follow the
// machine's state.
std::string dc_pvr_replay_flystrip_label(const DCRuntime& rt) {
  return " | pvr-flystrip=" + n(rt.ta_bulk_strips) + "/" + n(rt.ta_bulk_vertices) + "/" + n(rt.ta_bulk_abandoned) +
         " | pvr38=on/cpp38c/indexscratch/capture1copy/ch2bulk/simdtag/homstrip";
}

// The staging self-test compares these figures by position, so a new one may only be added at the
// end.
std::string dc_pvr_strip_bulk_label(const DCRuntime& rt) {
  return " | pvr-stripbulk=" + joined(rt.pvr_front_stats.strip_bulk, 4, "/");
}

// The self-test reads all four segments by position. A strip of four vertices replayed in bulk
// gives a pvr-latestrip that starts 1/4/0/5.
std::string dc_pvr_strip_run_labels(const DCRuntime& rt) {
  const PVRFrontStats& st = rt.pvr_front_stats;
  std::string s = " | pvr-latestrip=" + n(st.late_strip_runs) + "/" + n(st.late_strip_run_vertices) + "/" +
                  n(st.late_cut) + "/" + n(st.late_run_entries) + "/" + n(st.late_short);
  s += " | pvr-opidx=" + joined(st.opaque_index, 4, "/");
  s += " | pvr-opbulk=" + joined(st.opaque_bulk, 3, "/");
  // Repeats three figures of pvr-latestrip. The saved count goes straight to std::to_string,
  // because `n` would turn a negative value into a huge unsigned one.
  s += " | pvr-stripgpu=" + n(st.late_strip_runs) + "/" + n(st.late_strip_run_vertices) + "/" + n(st.late_run_entries) +
       "/" + std::to_string(st.strip_run_saved) + "/" + n(st.late_culled) + "/" + n(st.strip_run_unready);
  return s;
}

// The per-type list is joined with commas so that it stays one field among the slashes. The figure
// after "fb" counts generic decodes, which the typed bulk step expects to be 0.
std::string dc_pvr_decode_index_labels(const DCRuntime& rt) {
  const PVRFrontStats& st = rt.pvr_front_stats;
  return " | pvr-vdec=" + n(rt.ta_parser.decoder_type) + "/" + joined(st.vertices_by_type, 15, ",") + "/fb" +
         n(st.generic_decodes) + " | pvr-idx=arena32/r32/" + n(st.pool_vertices) + "/" + n(st.deferred_indices);
}

// Per road: 64-byte polygon headers, 64-byte vertices, sprites and
// modifier-volume triangles whose first half came by it.
std::string dc_pvr_long_label(const DCRuntime& rt) {
  const PVRFrontStats& st = rt.pvr_front_stats;
  // `src` is the source number given to pvr_ta_fifo_write: 1 for the store queue, 2 for channel 2.
  // CPU stores, source 3, are not printed.
  auto road = [&](int src) {
    return n(st.global64_by_source[src]) + "/" + n(st.vertex64_halves_by_source[src]) + "/" +
           n(st.sprite_halves_by_source[src]) + "/" + n(st.modvol_halves_by_source[src]);
  };
  return " | pvr-long=sq:" + road(1) + ",ch2:" + road(2);
}

// A suspicious vertex is not necessarily a rejected one: far_away_vertices expects all four
// accepted with at least two counted here.
std::string dc_pvr_xaccept_label(const DCRuntime& rt) {
  const PVRFrontStats& st = rt.pvr_front_stats;
  return " | pvr-xaccept=" + n(st.suspicious_vertices) + "/" + n(st.nonfinite_vertices);
}

// Counts headers whose two texture bits disagree, as legacy_texture_bit provokes once.
std::string dc_pvr_objisp_label(const DCRuntime& rt) {
  return " | pvr-objisp=" + n(rt.pvr_front_stats.legacy_tex_conflicts);
}

// The first two figures are running counters, while the third is the present size of the state
// list and can fall again.
std::string dc_pvr_dstate_label(const DCRuntime& rt) {
  const PVRFrontStats& st = rt.pvr_front_stats;
  return " | pvr-dstate=" + n(st.captures) + "/" + n(st.reuses) + "/" + n(rt.deferred_states.size());
}

// The clock is read and the second line built only while profiling is on.
void dc_pvr_print_stats(const DCRuntime& rt) {
  dc_log_line(dc_pvr_stats_line(rt).c_str());
  if (rt.pvr_prof.on) dc_log_line(dc_pvr_profile_line(rt, dc_steady_ns()).c_str());
}

}  // namespace maltavane_generated
