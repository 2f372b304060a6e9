// Primitive assembly: strips and sprites become triangles, rasterised at once
// or recorded in the frame's deferred lists (vertex pool, opaque runs,
// translucent triangles), each with its captured render state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/core/hex.h"
#include "runtime/core/log.h"
#include "runtime/core/time/steady_clock.h"
#include "runtime/pvr/ta/pvr_ta.h"

namespace maltavane_generated {
namespace {

// Successor of a ring slot modulo 3, so 2 wraps to 0. Starting at the oldest slot and stepping
// twice visits a strip's last three vertices in arrival order.
constexpr u8 kNext[3] = {1, 2, 0};
constexpr std::size_t kRunReserve = 4096;
constexpr std::size_t kLateIndexReserve = 65536;
constexpr std::size_t kStateReserve = 1024;

// Copies through memcpy because a packet offset need not be aligned for a float; the bytes are
// taken in host order.
float fat(const u8* p, int off) {
  float f;
  std::memcpy(&f, p + off, 4);
  return f;
}

float from_bits(u32 b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// Feeds a counter only: a vertex with extreme but finite coordinates is still assembled and drawn.
bool suspicious(const PVRSoftVertex& v) {
  return std::fabs(v.x) >= 100000.0f || std::fabs(v.y) >= 100000.0f || std::fabs(v.z) >= 1.0e30f;
}

void reserve_runs(DCRuntime& rt) {
  if (rt.opaque_runs.capacity() - rt.opaque_runs.size() < kRunReserve)
    rt.opaque_runs.reserve(rt.opaque_runs.size() + kRunReserve);
}

// Appends n indices already in soft_indices from position pos to a run of state s.
void run_rule(DCRuntime& rt, u32 s, u32 pos, u32 n) {
  if (!rt.opaque_runs.empty()) {
    PVRDeferredOpaqueRun& last = rt.opaque_runs.back();
    // Extends the last run only when state and kind match and the new indices start exactly where
    // it ends: a run with first 0 and count 3 takes three indices at position 3 and becomes count
    // 6. Kind 2 runs are excluded because their first and count refer to pool vertices, not to
    // soft_indices.
    if (last.state == s && last.kind == 0 && last.first + last.count == pos) {
      last.count += n;
      rt.pvr_front_stats.runs_merged += 1;
      rt.pvr_front_stats.opaque_index[3] += n / 3;
      return;
    }
  }
  reserve_runs(rt);
  rt.opaque_runs.push_back({s, pos, n, 0});
  rt.pvr_front_stats.runs_added += 1;
  rt.pvr_front_stats.opaque_index[2] += 1;
}

// List type 2 keeps each triangle as its own record, with the sum of its depths and a rising order
// number, so that sorting can break ties by submission order. Other list types go to soft_indices
// and are covered by a run.
void append_triangle(DCRuntime& rt, u32 s, u32 i0, u32 i1, u32 i2, float z0, float z1, float z2) {
  PVRFrontStats& st = rt.pvr_front_stats;
  if (rt.pvr_cur_state.list_type == 2) {
    rt.translucent_tris.push_back({i0, i1, i2, s, (z0 + z1) + z2, rt.translucent_order++});
    st.translucent_deferred += 1;
    st.translucent_max = std::max<u64>(st.translucent_max, rt.translucent_tris.size());
  } else {
    const u32 pos = static_cast<u32>(rt.soft_indices.size());
    rt.soft_indices.push_back(i0);
    rt.soft_indices.push_back(i1);
    rt.soft_indices.push_back(i2);
    st.opaque_index[0] += 1;
    st.opaque_index[1] += 3;
    run_rule(rt, s, pos, 3);
  }
}

bool gpu_unfit(const DCRuntime& rt, u32 s) {
  return s >= rt.deferred_states.size() || !rt.deferred_states[s].gpu_ready;
}

// Resolves the strip's emission mode once while a replay runs.
u8 resolve_mode(DCRuntime& rt) {
  PVRStripAssembler& sa = rt.pvr_strip;
  // Modes other than 0 store a state index here, so the rest of the strip reuses one captured
  // state. Mode 0 leaves strip_state at -1 and is therefore worked out again for each triangle.
  if (sa.strip_state != -1) return sa.emit_mode;
  if (rt.pvr_gpu_fast_path) {
    const u32 s = pvr_capture_deferred_state(rt, rt.ta_lists.drawing_background, true);
    // One state that is not ready marks the whole frame as not renderable by the GPU; the flag
    // goes back to 1 in pvr_drop_frame_lists.
    if (gpu_unfit(rt, s)) rt.pvr_gpu_frame_renderable = 0;
    sa.strip_state = static_cast<i32>(s);
    sa.emit_mode = 1;
  } else if (rt.ta_lists.drawing_background || !rt.pvr_mt_fast_path) {
    // Without a fast path, or for the background, only list type 2 is deferred (mode 3), and its
    // state is captured without texels. Everything else gets mode 0 and is rasterised at once.
    if (rt.pvr_cur_state.list_type == 2) {
      sa.strip_state = static_cast<i32>(pvr_capture_deferred_state(rt, false, false));
      sa.emit_mode = 3;
    } else {
      sa.emit_mode = 0;
    }
  } else {
    sa.strip_state = static_cast<i32>(pvr_capture_deferred_state(rt, false, true));
    sa.emit_mode = 2;
  }
  return sa.emit_mode;
}

void raster_now(DCRuntime& rt, u32 i0, u32 i1, u32 i2);

// Returns whether the triangle was deferred (false: rasterised at once).
bool emit_rule(DCRuntime& rt, u32 i0, u32 i1, u32 i2) {
  // Outside a replay the mode is 0, and pvr_emit_deferred_triangle then makes the choice for each
  // triangle by the same rules. During a replay the strip's resolved mode skips that second
  // decision.
  const u8 mode = rt.ta_replay_active ? resolve_mode(rt) : 0;
  PVRFrontStats& st = rt.pvr_front_stats;
  if (mode == 0) {
    const PVRSoftVertex va = rt.soft_vertices[i0], vb = rt.soft_vertices[i1], vc = rt.soft_vertices[i2];
    if (pvr_emit_deferred_triangle(rt, i0, i1, i2, va, vb, vc)) return true;
    raster_now(rt, i0, i1, i2);
    return false;
  }
  st.deferred_indices += 3;
  const u32 s = static_cast<u32>(rt.pvr_strip.strip_state);
  append_triangle(rt, s, i0, i1, i2, rt.soft_vertices[i0].z, rt.soft_vertices[i1].z, rt.soft_vertices[i2].z);
  st.triangles += 1;
  // A triangle for the GPU also sets the pending flag of the threaded path, whereas mode 2 sets
  // only the latter. Mode 3 sets neither.
  if (mode == 1) {
    rt.pvr_gpu_frame_pending = 1;
    rt.pvr_mt_frame_pending = 1;
    st.gpu_triangles += 1;
    st.deferred_triangles += 1;
  } else if (mode == 2) {
    rt.pvr_mt_frame_pending = 1;
    st.deferred_triangles += 1;
  }
  return true;
}

void raster_now(DCRuntime& rt, u32 i0, u32 i1, u32 i2) {
  const PVRSoftVertex va = rt.soft_vertices[i0], vb = rt.soft_vertices[i1], vc = rt.soft_vertices[i2];
  pvr_soft_submit_triangle_now(rt, va, vb, vc);
}

void shrink_pool(DCRuntime& rt, u32 to) {
  if (rt.soft_vertices.size() <= to) return;
  const u64 removed = rt.soft_vertices.size() - to;
  rt.soft_vertices.resize(to);
  // The statistic is held at zero instead of wrapping, in case it counts fewer vertices than the
  // pool loses.
  u64& pool = rt.pvr_front_stats.pool_vertices;
  pool = pool > removed ? pool - removed : 0;
}

void reset_strip(PVRStripAssembler& sa) {
  sa.strip_count = 0;
  sa.strip_started = 0;
  sa.ring_pos = 0;
  sa.strip_state = -1;
  sa.emit_mode = 0;
  sa.strip_late = 0;
}

// Emits a whole strip from its vertices, which lie consecutively in the pool from strip_start: n
// vertices give n - 2 triangles. The caller makes sure that n is at least 3; with fewer, the
// unsigned subtraction would wrap.
void close_late_strip(DCRuntime& rt) {
  PVRStripAssembler& sa = rt.pvr_strip;
  PVRFrontStats& st = rt.pvr_front_stats;
  const u32 start = sa.strip_start;
  const u32 n = static_cast<u32>(rt.soft_vertices.size() - start);
  // List type 2 is forced to mode 0 here because each of its triangles needs its own depth sum and
  // order number, so it takes the loop below instead of a bulk run.
  const u8 mode = (rt.pvr_cur_state.list_type != 2 && rt.ta_replay_active) ? resolve_mode(rt) : 0;
  const u32 t = n - 2;
  if (mode == 0 || mode == 3) {
    bool deferred = false;
    // Triangle k uses vertices k-2, k-1 and k, oldest first, which is the order the ring gives
    // when a strip is emitted vertex by vertex. The bulk statistics follow the result of the first
    // triangle alone.
    for (u32 k = start + 2; k < start + n; ++k) {
      const bool d = emit_rule(rt, k - 2, k - 1, k);
      if (k == start + 2) deferred = d;
    }
    if (deferred) {
      st.strip_bulk[0] += 1;
      st.strip_bulk[1] += n;
      st.strip_bulk[2] += t;
      if (rt.pvr_cur_state.list_type == 2) st.strip_bulk[3] += 1;
    }
    return;
  }
  const u32 s = static_cast<u32>(sa.strip_state);
  st.late_strips += 1;
  st.late_strip_vertices += n;
  st.late_strip_tris += t;
  st.deferred_indices += 3ull * t;
  st.triangles += t;
  st.strip_bulk[0] += 1;
  st.strip_bulk[1] += n;
  st.strip_bulk[2] += t;
  st.opaque_index[0] += t;
  st.opaque_bulk[0] += 1;
  st.opaque_bulk[1] += t;
  // With cull modes 0 and 1 the strip is stored as a kind 2 run, naming its first pool vertex and
  // vertex count, and no indices are written. Other cull modes, and mode 2, expand it to a
  // triangle list.
  if (mode == 1 && rt.pvr_cur_state.cull_mode <= 1) {
    reserve_runs(rt);
    rt.opaque_runs.push_back({s, start, n, 2});
    st.late_strip_runs += 1;
    st.late_strip_run_vertices += n;
    st.late_run_entries += n + 1;
    st.opaque_index[1] += n + 1;
    st.opaque_index[2] += 1;
    st.opaque_bulk[2] += n + 1;
    // Compares 3t list indices with n + 1 strip entries. Ten vertices save 24 - 11 = 13, but three
    // vertices give 3 - 4 = -1, hence the signed arithmetic.
    st.strip_run_saved += 3 * static_cast<i64>(t) - (static_cast<i64>(n) + 1);
    if (gpu_unfit(rt, s)) st.strip_run_unready += 1;
  } else {
    st.opaque_index[1] += 3ull * t;
    st.opaque_bulk[2] += 3ull * t;
    if (mode == 1) st.late_culled += 1;
    // Room for the whole strip is made before the loop, and growth adds at least 65536 entries so
    // that a series of strips does not reallocate each time.
    const std::size_t need = rt.soft_indices.size() + 3ull * t;
    if (rt.soft_indices.capacity() < need)
      rt.soft_indices.reserve(std::max(need, rt.soft_indices.size() + kLateIndexReserve));
    const u32 pos = static_cast<u32>(rt.soft_indices.size());
    for (u32 k = start + 2; k < start + n; ++k) {
      rt.soft_indices.push_back(k - 2);
      rt.soft_indices.push_back(k - 1);
      rt.soft_indices.push_back(k);
    }
    // Runs after the indices are in place, with the position of the first one, so the strip can
    // merge into a preceding run of the same state.
    run_rule(rt, s, pos, 3 * t);
  }
  if (mode == 1) {
    rt.pvr_gpu_frame_pending = 1;
    rt.pvr_mt_frame_pending = 1;
    st.gpu_triangles += t;
    st.deferred_triangles += t;
  } else {
    rt.pvr_mt_frame_pending = 1;
    st.deferred_triangles += t;
  }
}

}  // namespace

void pvr_end_strip(DCRuntime& rt) {
  PVRStripAssembler& sa = rt.pvr_strip;
  PVRFrontStats& st = rt.pvr_front_stats;
  st.strips_ended += 1;
  // Fewer than three accepted vertices make no triangle. The number of vertices rejected since the
  // strip began is recorded beside it, to show whether bad input cut the strip short.
  if (sa.strip_count < 3) {
    st.short_strips += 1;
    if (sa.strip_late) st.late_short += 1;
    const u64 d = st.bad_vertices - sa.strip_bad_start;
    // True only while the sum is still zero, so the log line appears for the first short strip
    // that lost vertices and not for later ones. It has to be read before the sum is increased.
    const bool first = d != 0 && st.short_bad_sum == 0;
    st.short_bad_sum += d;
    st.short_bad_hist[std::min<u64>(d, 3)] += 1;
    if (first) {
      const PVRTAListBook& lb = rt.ta_lists;
      dc_log_eprintf(
          "[PVR SHORT-STRIP] first correlated short strip start-packet=%llu end-packet=%llu good-vertices=%u "
          "bad-delta=%llu source=%u pc=0x%s pcw=0x%s decoder=%u list=%u\n",
          static_cast<unsigned long long>(sa.strip_packet_start), static_cast<unsigned long long>(rt.ta_packets),
          sa.strip_count, static_cast<unsigned long long>(d), unsigned{lb.source}, dc_hex_digits(lb.pc).c_str(),
          dc_hex_digits(lb.last_pcw).c_str(), unsigned{rt.pvr_cur_state.vertex_type},
          unsigned{rt.pvr_cur_state.list_type});
    }
    if (sa.strip_deferred) shrink_pool(rt, sa.strip_start);
  } else if (sa.strip_late && sa.strip_deferred && rt.soft_vertices.size() - sa.strip_start > 2) {
    close_late_strip(rt);
  }
  reset_strip(sa);
}

// Abandons an open strip without calling close_late_strip, so a late strip cut here yields no
// triangles. A deferred strip with three or more vertices keeps them in the pool, since triangles
// already emitted may index them.
void pvr_cut_strip(DCRuntime& rt) {
  PVRStripAssembler& sa = rt.pvr_strip;
  if (sa.strip_count != 0) {
    rt.pvr_front_stats.cut_strips += 1;
    if (sa.strip_late) rt.pvr_front_stats.late_cut += 1;
    if (sa.strip_deferred && sa.strip_count < 3) shrink_pool(rt, sa.strip_start);
  }
  reset_strip(sa);
  sa.strip_deferred = 0;
}

void pvr_assemble_vertex_late(DCRuntime& rt, const PVRSoftVertex& v, bool end_of_strip, const u8* raw, u64 raw_len,
                              u8 vertex_type, bool late_on_begin) {
  PVRStripAssembler& sa = rt.pvr_strip;
  PVRFrontStats& st = rt.pvr_front_stats;
  // Noted before the finite check, so a strip that opens with rejected vertices still counts them
  // in its delta.
  if (!sa.strip_started) {
    sa.strip_started = 1;
    sa.strip_bad_start = st.bad_vertices;
    sa.strip_packet_start = rt.ta_packets;
  }
  // A non-finite vertex is reported and left out, but the strip stays open: the next good vertex
  // joins those before the gap. Its end-of-strip bit is still honoured at the bottom.
  if (!pvr_vertex_is_finite(v)) {
    pvr_report_bad_vertex(rt, v, raw, raw_len, vertex_type);
  } else {
    if (suspicious(v)) st.suspicious_vertices += 1;
    // The first accepted vertex settles for the whole strip whether it is deferred and whether
    // emission waits for the end. A strip that is not deferred is never late, because late
    // emission reads its vertices from the pool.
    if (sa.strip_count == 0) {
      st.strips += 1;
      sa.ring_pos = 0;
      sa.strip_deferred = pvr_defer_translucent(rt) ? 1 : 0;
      sa.strip_start = static_cast<u32>(rt.soft_vertices.size());
      sa.strip_state = -1;
      sa.emit_mode = 0;
      sa.strip_late = late_on_begin && sa.strip_deferred ? 1 : 0;
    }
    const bool bulk = sa.strip_late && sa.strip_deferred;
    u32 slot;
    // strip_count stops at 3; later vertices replace the oldest slot. The fourth vertex goes to
    // slot 0 and ring_pos moves to 1, so slots 1, 2, 0 hand out vertices 2, 3 and 4.
    if (sa.strip_count < 3) {
      slot = sa.strip_count++;
    } else {
      slot = sa.ring_pos;
      if (!bulk) sa.ring_pos = kNext[sa.ring_pos];
    }
    // Deferred strips keep the vertex in the pool and only its index in the ring; others keep the
    // vertex itself in the ring. Late strips need no ring, as strip_start and the pool size
    // describe them fully.
    if (sa.strip_deferred) {
      if (!bulk) sa.ring_index[slot] = static_cast<u32>(rt.soft_vertices.size());
      rt.soft_vertices.push_back(v);
      st.pool_vertices += 1;
    } else {
      sa.ring[slot] = v;
    }
    rt.ta_list_pending = 1;
    st.accepted_vertices += 1;
    if (sa.strip_count == 3 && !bulk) {
      const u8 p = sa.ring_pos, q = kNext[p], r = kNext[q];
      if (sa.strip_deferred)
        emit_rule(rt, sa.ring_index[p], sa.ring_index[q], sa.ring_index[r]);
      else
        pvr_soft_submit_triangle(rt, sa.ring[p], sa.ring[q], sa.ring[r]);
    }
  }
  if (end_of_strip) pvr_end_strip(rt);
}

void pvr_assemble_vertex(DCRuntime& rt, const PVRSoftVertex& v, bool end_of_strip, const u8* raw, u64 raw_len,
                         u8 vertex_type) {
  pvr_assemble_vertex_late(rt, v, end_of_strip, raw, raw_len, vertex_type, false);
}

void pvr_ta_polygon_vertex(DCRuntime& rt, const u8* v64, u8 vertex_type) {
  const PVRTAParserState& ps = rt.ta_parser;
  PVRSoftVertex v;
  // The prepared decoder is used only if it was chosen for this very vertex type; otherwise the
  // slower generic decoder runs and is counted.
  if (ps.decoder != nullptr && ps.decoder_type == vertex_type) {
    v = ps.decoder(rt, v64);
  } else {
    rt.pvr_front_stats.generic_decodes += 1;
    v = pvr_decode_vertex(rt, v64, vertex_type);
  }
  // These two types carry their colours as four floats each, at bytes 32 and 48, so both packed
  // colours are set from there over whatever the decoder returned.
  if (vertex_type == 5 || vertex_type == 6) {
    float f[4];
    std::memcpy(f, v64 + 32, 16);
    v.colour = pvr_pack_float_argb(f);
    std::memcpy(f, v64 + 48, 16);
    v.offset_colour = pvr_pack_float_argb(f);
  }
  u32 pcw;
  std::memcpy(&pcw, v64, 4);
  const u64 t0 = rt.ta_lists.timed ? dc_steady_ns() : 0;
  pvr_assemble_vertex(rt, v, (pcw >> 28) & 1, v64, 64, vertex_type);
  if (rt.ta_lists.timed) {
    rt.pvr_front_stats.geometry_ns += dc_steady_ns() - t0;
    rt.pvr_front_stats.geometry_timed += 1;
  }
}

// Builds a quad from three full corners and a fourth that has only x and y. The depth and texture
// coordinates of d are extrapolated from the plane of the others, and the quad is then submitted
// as two triangles.
void pvr_ta_sprite_quad(DCRuntime& rt, const u8* p) {
  PVRFrontStats& st = rt.pvr_front_stats;
  st.sprites += 1;
  rt.ta_list_counter += 1;
  if (rt.ta_list_counter > 1) st.sprites_repeated += 1;
  PVRSoftVertex a, b, c, d;
  a.x = fat(p, 4), a.y = fat(p, 8), a.z = fat(p, 12);
  b.x = fat(p, 16), b.y = fat(p, 20), b.z = fat(p, 24);
  c.x = fat(p, 28), c.y = fat(p, 32), c.z = fat(p, 36);
  d.x = fat(p, 40), d.y = fat(p, 44);
  // Each coordinate is the upper 16 bits of a float, with u in the high half and v in the low
  // half: 0x3F003F80 gives u = 0.5 and v = 1.0.
  auto uv = [&](PVRSoftVertex& v, int off) {
    u32 w;
    std::memcpy(&w, p + off, 4);
    v.u = from_bits(w & 0xFFFF0000u);
    v.v = from_bits(w << 16);
  };
  uv(a, 52);
  uv(b, 56);
  uv(c, 60);
  // Solves d = a + s(b - a) + t(c - a) in screen space. For a (0,0), b (0,10), c (10,10), d
  // (10,0), den is 100 and t is 1; b - a has no x extent, so s comes from y as (0 - 10) / 10 = -1,
  // and d.u becomes a.u - b.u + c.u.
  const float den = (b.y - a.y) * (c.x - a.x) - (b.x - a.x) * (c.y - a.y);
  if (std::isfinite(den) && std::fabs(den) > 1e-12f) {
    const float t = ((d.x - a.x) * (b.y - a.y) - (d.y - a.y) * (b.x - a.x)) / den;
    float s = 0;
    if (std::fabs(b.x - a.x) > 1e-12f)
      s = (d.x - a.x - t * (c.x - a.x)) / (b.x - a.x);
    else if (std::fabs(b.y - a.y) > 1e-12f)
      s = (d.y - a.y - t * (c.y - a.y)) / (b.y - a.y);
    d.u = a.u + (b.u - a.u) * s + (c.u - a.u) * t;
    d.v = a.v + (b.v - a.v) * s + (c.v - a.v) * t;
    d.z = a.z + s * (b.z - a.z) + t * (c.z - a.z);
  } else {
    d.u = a.u;
    d.v = a.v;
    d.z = a.z;
  }
  for (PVRSoftVertex* v : {&a, &b, &c, &d}) {
    v->colour = rt.pvr_cur_state.sprite_base_colour;
    v->offset_colour = rt.pvr_cur_state.sprite_offset_colour;
    v->source = rt.ta_lists.source;
  }
  // One non-finite position drops the whole sprite, including a depth of d that overflowed above.
  // It stays counted in sprites but not in sprites_drawn. Texture coordinates are not checked.
  for (float f : {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z, d.x, d.y, d.z})
    if (!std::isfinite(f)) return;
  st.sprite_vertices += 4;
  st.accepted_vertices += 4;
  st.sprites_drawn += 1;
  rt.ta_list_pending = 1;
  pvr_soft_submit_triangle(rt, a, b, c);
  pvr_soft_submit_triangle(rt, a, c, d);
}

// Makes the choice of resolve_mode for a single triangle. False means nothing was recorded and the
// caller has to rasterise it. The indices must refer to soft_vertices; va, vb and vc supply only
// the depths.
bool pvr_emit_deferred_triangle(DCRuntime& rt, u32 i0, u32 i1, u32 i2, const PVRSoftVertex& va, const PVRSoftVertex& vb,
                                const PVRSoftVertex& vc) {
  PVRFrontStats& st = rt.pvr_front_stats;
  if (rt.pvr_gpu_fast_path) {
    const u32 s = pvr_capture_deferred_state(rt, rt.ta_lists.drawing_background, true);
    if (gpu_unfit(rt, s)) rt.pvr_gpu_frame_renderable = 0;
    st.deferred_indices += 3;
    append_triangle(rt, s, i0, i1, i2, va.z, vb.z, vc.z);
    st.triangles += 1;
    st.gpu_triangles += 1;
    st.deferred_triangles += 1;
    rt.pvr_gpu_frame_pending = 1;
    rt.pvr_mt_frame_pending = 1;
    return true;
  }
  if (rt.ta_lists.drawing_background || !rt.pvr_mt_fast_path) {
    if (rt.pvr_cur_state.list_type != 2) return false;
    const u32 s = pvr_capture_deferred_state(rt, false, false);
    st.deferred_indices += 3;
    append_triangle(rt, s, i0, i1, i2, va.z, vb.z, vc.z);
    st.triangles += 1;
    return true;
  }
  const u32 s = pvr_capture_deferred_state(rt, false, true);
  st.deferred_indices += 3;
  append_triangle(rt, s, i0, i1, i2, va.z, vb.z, vc.z);
  st.triangles += 1;
  st.deferred_triangles += 1;
  rt.pvr_mt_frame_pending = 1;
  return true;
}

void pvr_drop_frame_lists(DCRuntime& rt) {
  // A strip left open refers to the pool it began in: it goes with the frame.
  reset_strip(rt.pvr_strip);
  rt.pvr_strip.strip_deferred = 0;
  rt.soft_vertices.clear();
  rt.soft_indices.clear();
  rt.opaque_runs.clear();
  rt.translucent_tris.clear();
  // Indices and runs refer to the pool and to these states by position, so all the lists are
  // emptied together.
  rt.deferred_states.clear();
  rt.translucent_order = 0;
  // The epoch is the index of the last captured state. Left in place after the clear, it would let
  // the next capture return an index into an empty list.
  rt.tex_cache_epoch = -1;
  rt.capture_last_sequence = ~u64{0};
  rt.pvr_gpu_frame_pending = 0;
  rt.pvr_mt_frame_pending = 0;
  rt.pvr_gpu_frame_renderable = 1;
}

// The texture and palette helpers called during capture receive only this subset, so a render
// state field that affects texels has to be copied here before they can see it.
PVRTextureState pvr_texture_state_of(const PVRRenderState& s) {
  PVRTextureState t;
  t.texture = s.texture;
  t.texture_alpha = s.texture_alpha;
  t.scan_order = s.scan_order;
  t.vq = s.vq;
  t.mipmapped = s.mipmapped;
  t.stride_select = s.stride_select;
  t.pixel_format = s.pixel_format;
  t.palette_selector = s.palette_selector;
  t.tex_width = s.tex_width;
  t.tex_height = s.tex_height;
  t.tex_addr = s.tex_addr;
  t.sequence = s.sequence;
  return t;
}

// Returns the index in deferred_states of a copy of the current render state. Consecutive calls
// with the same sequence and background flag share one entry, so a change to the state is picked
// up only if its sequence changes too.
u32 pvr_capture_deferred_state(DCRuntime& rt, bool background, bool take_snapshots) {
  PVRFrontStats& st = rt.pvr_front_stats;
  const PVRRenderState& cur = rt.pvr_cur_state;
  if (rt.tex_cache_epoch != -1 && cur.sequence == rt.capture_last_sequence &&
      (background ? 1 : 0) == rt.capture_last_background) {
    st.reuses += 1;
    return static_cast<u32>(rt.tex_cache_epoch);
  }
  const u64 t0 = rt.ta_lists.timed ? dc_steady_ns() : 0;
  PVRDeferredState d;
  static_cast<PVRRenderState&>(d) = cur;
  // Stays 1 unless a texture check below clears it, so untextured states and captures without
  // snapshots count as ready.
  d.gpu_ready = 1;
  d.background = background ? 1 : 0;
  const PVRTextureState tex = pvr_texture_state_of(cur);
  if (take_snapshots) {
    if (rt.pvr_gpu_fast_path && cur.texture) {
      // A match here replaces the cached texture: none is fetched, and the state is ready without
      // the size, format and byte checks.
      const bool r = pvr_gpu_rtt_matches(rt, tex);
      if (!r) d.gpu_texture = pvr_cached_texture(rt, tex);
      d.gpu_palette = pvr_cached_palette(rt, tex);
      d.palette_format = rt.pal_ram_ctrl & 3;
      if (r) {
        d.gpu_ready = 1;
      } else {
        const bool size_ok =
            cur.tex_width >= 1 && cur.tex_width <= 1024 && cur.tex_height >= 1 && cur.tex_height <= 1024;
        // Formats above 6 are refused, and format 3 is accepted only with scan_order set.
        const bool fmt_ok = cur.pixel_format <= 6 && (cur.pixel_format != 3 || cur.scan_order);
        bool pal_ok = true;
        if (cur.pixel_format == 5 || cur.pixel_format == 6) {
          const u32 m = std::min(cur.tex_width, cur.tex_height);
          // Formats 5 and 6 need a power of two as the shorter side: 64 & 63 is 0 and passes, 48 &
          // 47 is 32 and fails.
          pal_ok = m != 0 && (m & (m - 1)) == 0;
        }
        const bool bytes_ok = pvr_texture_byte_size(rt, tex) != 0;
        d.gpu_ready = size_ok && fmt_ok && pal_ok && bytes_ok && d.gpu_texture && !d.gpu_texture->empty();
      }
      if (d.gpu_ready) st.ready_textured += 1;
    } else {
      d.texels = pvr_current_texture_snapshot(rt, tex);
      if (cur.texture) {
        // The product is taken in 64 bits so that large sizes cannot wrap. A missing snapshot, a
        // zero size or too few texels makes the state not ready.
        const u64 need = u64{cur.tex_width} * cur.tex_height;
        d.gpu_ready = d.texels && need != 0 && d.texels->size() >= need;
      }
    }
  }
  if (rt.deferred_states.capacity() < kStateReserve) rt.deferred_states.reserve(kStateReserve);
  // Taken before the push, so it is the position of the new entry; the three fields set afterwards
  // are what the reuse test at the top compares.
  const u32 index = static_cast<u32>(rt.deferred_states.size());
  rt.deferred_states.push_back(std::move(d));
  rt.capture_last_sequence = cur.sequence;
  rt.capture_last_background = background ? 1 : 0;
  rt.tex_cache_epoch = static_cast<i32>(index);
  st.captures += 1;
  if (rt.ta_lists.timed) st.capture_ns += dc_steady_ns() - t0;
  return index;
}

}  // namespace maltavane_generated
