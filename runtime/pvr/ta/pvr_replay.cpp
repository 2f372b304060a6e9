// Replay of the staged TA stream at TA_LIST_INIT, TA_LIST_CONT and
// STARTRENDER: every packet, in stage order and once, goes to the parser or
// to a fast path for runs of polygon vertices (generic, or typed for vertex
// types 7 and 8 with bulk and late strips). The draw lists come out as the
// parser alone would build them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/fpu.h"
#include "runtime/core/log.h"
#include "runtime/core/time/steady_clock.h"
#include "runtime/pvr/pvr_switches.h"
#include "runtime/pvr/ta/pvr_ta.h"
#include "runtime/pvr/ta/ta_intake.h"

namespace maltavane_generated {
namespace {

// Smallest capacity that bulk_strip reserves when the vertex pool must grow, which spares the
// early strips a series of small reallocations.
constexpr std::size_t kBulkPoolFloor = 32768;

unsigned src_index(u8 s) { return s < 4 ? s : 0; }

u32 word(const u8* p, int i) {
  u32 w;
  std::memcpy(&w, p + 4 * i, 4);
  return w;
}

float fword(const u8* p, int i) {
  float f;
  std::memcpy(&f, p + 4 * i, 4);
  return f;
}

float from_bits(u32 b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// Decides whether a run of vertices may bypass the parser. In a tag, 0x40 marks a vertex, 0x80 the
// end of a strip and the low six bits the source, so 0xC1 is a closing vertex from source 1. The
// other conditions rule out each case in which vertex_parameter would drop the packet or store a
// half.
bool fast_gate(const DCRuntime& rt, u8 tag) {
  const PVRTAParserState& ps = rt.ta_parser;
  const PVRRenderState& s = rt.pvr_cur_state;
  return (tag & 0x40) && rt.ta_lists.list_open && !ps.sprite_mode && !ps.modifier_mode && ps.continuation == 0 &&
         s.vertex_type != 0xFF && !s.vertex_64 && ps.decoder != nullptr;
}

// Gives 0 when no pcs are recorded; callers then fall back to the current block's pc.
u32 packet_pc(const DCRuntime& rt, std::size_t pos) { return rt.ta_provenance_enabled ? rt.ta_provenance[pos] : 0; }

// Decodes and assembles vertices up to the end of a strip, the first non-vertex packet or the end
// of the stream, and returns the position after the last one handled. It repeats the bookkeeping
// of process and vertex_parameter, so a counter added there is needed here too.
std::size_t generic_run(DCRuntime& rt, std::size_t pos) {
  PVRFrontStats& st = rt.pvr_front_stats;
  PVRTAListBook& lb = rt.ta_lists;
  // Read once, since only header and list packets change the type and the run stops before any of
  // them.
  const u8 vt = rt.pvr_cur_state.vertex_type;
  while (pos < rt.ta_stream.size()) {
    const u8 tag = rt.ta_stream_tags[pos];
    if (!(tag & 0x40)) break;
    const u8 src = tag & 0x3F;
    const u32 pc = packet_pc(rt, pos);
    const u8* pkt = rt.ta_stream[pos].bytes;
    rt.ta_packets += 1;
    lb.timed = 0;
    u64 t0 = 0, t1 = 0;
    if (rt.perf_enabled && rt.ta_packets >= lb.next_sample) {
      lb.timed = 1;
      lb.next_sample = rt.ta_packets + std::max<u32>(rt.perf_stride, 1);
      t0 = dc_steady_ns();
    }
    st.packets_by_source[src_index(src)] += 1;
    lb.source = src;
    lb.pc = pc != 0 ? pc : rt.cur_block_pc;
    if (!lb.background_tried) pvr_background_plane(rt);
    st.by_param_type[7] += 1;
    st.by_source_type[src_index(src)][7] += 1;
    st.vertices_by_source[src_index(src)] += 1;
    if (rt.perf_enabled && vt < 15) st.vertices_by_type[vt] += 1;
    const PVRSoftVertex v = rt.ta_parser.decoder(rt, pkt);
    if (lb.timed) t1 = dc_steady_ns();
    pvr_assemble_vertex(rt, v, (word(pkt, 0) >> 28) & 1, pkt, 32, vt);
    if (lb.timed) {
      const u64 now = dc_steady_ns();
      st.ta_ns += now - t0;
      st.ta_timed += 1;
      st.geometry_ns += now - t1;
      st.geometry_timed += 1;
      lb.timed = 0;
    }
    rt.ta_fast_packets += 1;
    pos += 1;
    if (tag & 0x80) break;
  }
  return pos;
}

// Types 7 and 8 decoded inline, with the packet's own source.
PVRSoftVertex typed_decode(const DCRuntime& rt, const u8* p, u8 vt, u8 src, bool white) {
  PVRSoftVertex v;
  v.x = fword(p, 1);
  v.y = fword(p, 2);
  v.z = fword(p, 3);
  // Type 8 packs both coordinates into one word, each as the upper half of a float. 0x3F803F00
  // gives u = 0x3F800000, which is 1.0, and v = 0x3F000000, which is 0.5.
  if (vt == 8) {
    const u32 uv = word(p, 4);
    v.u = from_bits(uv & 0xFFFF0000u);
    v.v = from_bits(uv << 16);
  } else {
    v.u = fword(p, 4);
    v.v = fword(p, 5);
  }
  if (white) {
    v.colour = 0xFFFFFFFFu;
    v.offset_colour = 0;
  } else {
    // Types 7 and 8 carry intensities in words 6 and 7, which scale the face colours set by the
    // header.
    v.colour = pvr_scale_colour(rt.pvr_cur_state.face_colour, fword(p, 6));
    v.offset_colour = pvr_scale_colour(rt.pvr_cur_state.face_offset_colour, fword(p, 7));
  }
  v.source = src;
  return v;
}

bool type7_white() { return pvr_type7_unlit_enabled() || pvr_type7_geometry_enabled(); }

// Collects the per-source counts and the last source and pc of a run. typed_run adds them to the
// statistics once at the end instead of at every packet.
struct RunTally {
  u64 by_source[4] = {};
  u8 last_source = 0;
  u32 last_pc = 0;
};

// The whole strip p0..e-1 straight into the pool; false (and no trace) at an impossible vertex.
bool bulk_strip(DCRuntime& rt, std::size_t p0, std::size_t e, u8 vt, RunTally& tally) {
  const std::size_t n = e - p0;
  const std::size_t a = rt.soft_vertices.size();
  // Growth at least doubles the capacity, because reserving the exact size would reallocate at
  // nearly every strip. A full pool of 40000 that needs 10 more reserves 80000.
  if (rt.soft_vertices.capacity() < a + n)
    rt.soft_vertices.reserve(std::max({a + n, kBulkPoolFloor, 2 * rt.soft_vertices.capacity()}));
  rt.soft_vertices.resize(a + n);
  const bool white = type7_white();
  // Counts stay local until the strip has succeeded, so an abandoned attempt adds nothing to the
  // caller's tally.
  RunTally local;
  u64 suspicious = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t q = p0 + i;
    const u8 src = rt.ta_stream_tags[q] & 0x3F;
    const PVRSoftVertex v = typed_decode(rt, rt.ta_stream[q].bytes, vt, src, white);
    if (!pvr_vertex_is_finite(v)) {
      // Shrinks the pool back to its old size. The caller then feeds the same packets to
      // per_vertex, so no vertex may remain here or it would appear twice.
      rt.soft_vertices.resize(a);
      rt.ta_bulk_abandoned += 1;
      return false;
    }
    // Huge but finite values do not abandon the strip; they are only counted.
    if (std::fabs(v.x) >= 100000.0f || std::fabs(v.y) >= 100000.0f || std::fabs(v.z) >= 1.0e30f) suspicious += 1;
    rt.soft_vertices[a + i] = v;
    local.by_source[src_index(src)] += 1;
    local.last_source = src;
    local.last_pc = packet_pc(rt, q);
  }
  PVRFrontStats& st = rt.pvr_front_stats;
  PVRStripAssembler& sa = rt.pvr_strip;
  st.pool_vertices += n;
  st.suspicious_vertices += suspicious;
  st.strips += 1;
  // Puts the assembler in the state of a finished deferred strip whose vertices start at index a,
  // so that pvr_end_strip can close it. All fields must be set before that call.
  sa.strip_started = 1;
  sa.strip_bad_start = st.bad_vertices;
  sa.strip_packet_start = rt.ta_packets;
  sa.ring_pos = 0;
  sa.strip_deferred = 1;
  sa.strip_count = 3;
  sa.strip_start = static_cast<u32>(a);
  sa.strip_state = -1;
  sa.emit_mode = 0;
  sa.strip_late = 1;
  pvr_end_strip(rt);
  rt.ta_bulk_strips += 1;
  rt.ta_bulk_vertices += n;
  for (int s = 0; s < 4; ++s) tally.by_source[s] += local.by_source[s];
  tally.last_source = local.last_source;
  tally.last_pc = local.last_pc;
  rt.ta_packets += n;
  return true;
}

// Packets from p0 one at a time. Each advances the packet count as it is
// handled, so a strip begun here records its own first packet.
std::size_t per_vertex(DCRuntime& rt, std::size_t p0, u8 vt, bool end_seen, RunTally& tally) {
  PVRFrontStats& st = rt.pvr_front_stats;
  std::size_t q = p0;
  while (q < rt.ta_stream.size()) {
    const u8 tag = rt.ta_stream_tags[q];
    if (!(tag & 0x40)) break;
    const u8 src = tag & 0x3F;
    tally.by_source[src_index(src)] += 1;
    tally.last_source = src;
    tally.last_pc = packet_pc(rt, q);
    rt.ta_lists.timed = 0;
    if (rt.perf_enabled) st.vertices_by_type[vt] += 1;
    rt.ta_packets += 1;
    const u8* pkt = rt.ta_stream[q].bytes;
    const PVRSoftVertex v = typed_decode(rt, pkt, vt, src, type7_white());
    // Late handling needs the end of the strip to be known in advance, so a strip cut short by
    // another packet or by the end of the stream does not get it.
    const bool late = end_seen && rt.ta_replay_active && pvr_defer_translucent(rt);
    pvr_assemble_vertex_late(rt, v, (word(pkt, 0) >> 28) & 1, pkt, 32, vt, late);
    q += 1;
    if (tag & 0x80) break;
  }
  return q;
}

// Handles one run of type 7 or 8 vertices, as a whole strip if possible and otherwise vertex by
// vertex, and then books the totals for both paths in one place.
std::size_t typed_run(DCRuntime& rt, std::size_t p0, u8 vt) {
  PVRFrontStats& st = rt.pvr_front_stats;
  (vt == 8 ? rt.ta_typed8_runs : rt.ta_typed7_runs) += 1;
  RunTally tally;
  // The total is set from this value at the end, so each packet counts exactly once whichever path
  // took it and whatever assembly added meanwhile.
  const u64 accepted_before = st.accepted_vertices;
  rt.ta_list_pending = 1;
  if (!rt.ta_lists.background_tried) pvr_background_plane(rt);
  bool found = false;
  std::size_t e = 0;
  const std::size_t size = rt.ta_stream.size();
  // Looks ahead for the closing vertex only when no strip is in progress, since bulk_strip cannot
  // continue a half-built one.
  if (rt.ta_replay_active && rt.pvr_strip.strip_count == 0 && pvr_defer_translucent(rt)) {
    std::size_t q = p0;
    while (q < size && (rt.ta_stream_tags[q] & 0xC0) == 0x40) ++q;
    if (q < size && (rt.ta_stream_tags[q] & 0xC0) == 0xC0) {
      found = true;
      // One past the closing vertex: a strip in packets 10 to 14 has p0 = 10 and e = 15, so e - p0
      // is 5.
      e = q + 1;
    }
  }
  std::size_t end;
  // Fewer than three vertices make no triangle and go through per_vertex, as does a strip that
  // bulk_strip gives up on.
  if (found && rt.pvr_strip.strip_count == 0 && e - p0 >= 3 && pvr_defer_translucent(rt) &&
      bulk_strip(rt, p0, e, vt, tally))
    end = e;
  else
    end = per_vertex(rt, p0, vt, found, tally);
  const u64 n = end - p0;
  rt.ta_fast_packets += n;
  (vt == 8 ? rt.ta_typed8_vertices : rt.ta_typed7_vertices) += n;
  rt.ta_typed_vertices += n;
  st.accepted_vertices = accepted_before + n;
  st.by_param_type[7] += n;
  for (int s = 0; s < 4; ++s) {
    st.packets_by_source[s] += tally.by_source[s];
    st.by_source_type[s][7] += tally.by_source[s];
    st.vertices_by_source[s] += tally.by_source[s];
  }
  rt.ta_lists.source = tally.last_source;
  rt.ta_lists.pc = tally.last_pc != 0 ? tally.last_pc : rt.cur_block_pc;
  return end;
}

}  // namespace

// Feeds the staged packets through the parser or the fast runs in order, then empties the stage.
void pvr_ta_replay_staged(DCRuntime& rt) {
  if (rt.ta_stream.empty()) return;
  const std::size_t n = rt.ta_stream.size();
  // Tags and pcs are looked up by packet position, so a length mismatch would pair packets with
  // the wrong source or pc.
  if (rt.ta_stream_tags.size() != n) throw std::runtime_error("PVR TA staged payload/source stream desynchronized");
  if (rt.ta_provenance_enabled && rt.ta_provenance.size() != n)
    throw std::runtime_error("PVR TA staged payload/pc stream desynchronized");
  // A full vertex pool discards the whole staged stream, headers included. The warning appears
  // only while the dropped count is still zero.
  if (rt.soft_vertices.size() >= kPVRFrameMaxVertices) {
    if (TAIntakeCounters{rt}.frame_dropped() == 0) {
      dc_log_eprintf(
          "[PVR] warning: the frame's lists hold %llu vertices and no render has drawn them; "
          "later TA packets are dropped until the next render\n",
          static_cast<unsigned long long>(rt.soft_vertices.size()));
    }
    TAIntakeCounters{rt}.frame_dropped() += n;
    rt.ta_stream.clear();
    rt.ta_stream_tags.clear();
    rt.ta_provenance.clear();
    return;
  }
  platform::HostFpuDefaultScope host_fpu;
  const u64 t0 = rt.perf_enabled ? dc_steady_ns() : 0;
  rt.ta_replay_bytes = 32ull * n;
  rt.ta_replay_packets += n;
  rt.ta_replay_max_packets = std::max<u64>(rt.ta_replay_max_packets, n);
  rt.ta_replays += 1;
  // Must stay set for the whole loop: it holds back list-end interrupts and permits bulk and late
  // strips.
  rt.ta_replay_active = 1;
  std::size_t pos = 0;
  while (pos < rt.ta_stream.size()) {
    const u8 tag = rt.ta_stream_tags[pos];
    // The gate is tested again after each run or parsed packet, because a header or list end may
    // have changed the state. An open gate implies a vertex tag, so each run consumes at least one
    // packet and the loop moves on.
    if (fast_gate(rt, tag)) {
      rt.ta_fast_runs += 1;
      const u8 vt = rt.pvr_cur_state.vertex_type;
      pos = (vt == 7 || vt == 8) ? typed_run(rt, pos, vt) : generic_run(rt, pos);
    } else {
      pvr_ta_parse_packet(rt, rt.ta_stream[pos].bytes, tag & 0x3F, packet_pc(rt, pos));
      rt.ta_slow_packets += 1;
      pos += 1;
    }
  }
  rt.ta_replay_active = 0;
  if (rt.perf_enabled) rt.ta_replay_ns += dc_steady_ns() - t0;
  // The three arrays are emptied together, which keeps their lengths equal and prevents a second
  // replay of the same packets.
  rt.ta_stream.clear();
  rt.ta_stream_tags.clear();
  rt.ta_provenance.clear();
}

}  // namespace maltavane_generated
