// The TA parameter parser: one call per 32-byte packet. It keeps the list and
// object state, decodes global parameters into the current render state,
// joins the halves of 64-byte parameters and routes vertices to primitive
// assembly.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/fpu.h"
#include "runtime/core/hex.h"
#include "runtime/core/log.h"
#include "runtime/core/time/steady_clock.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/present/pvr_window.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/ta/pvr_ta.h"
#include "runtime/pvr/ta/ta_intake.h"

namespace maltavane_generated {
namespace {

// Reads packet word i. The copy through memcpy puts no alignment demand on the packet pointer, and
// i must stay within 0 to 7 for a 32-byte packet.
u32 word(const u8* p, int i) {
  u32 w;
  std::memcpy(&w, p + 4 * i, 4);
  return w;
}

// Extracts n bits starting at bit lo. The result is narrowed to u8, so n must not exceed 8. For
// example, bits(0x82000000, 24, 3) shifts down to 0x82, masks with 7 and gives 2.
u8 bits(u32 w, int lo, int n) { return static_cast<u8>((w >> lo) & ((1u << n) - 1)); }

// Folds a source number into the four-slot counter arrays. Sources 0 to 3 keep their own slot and
// larger numbers share slot 0, so the arrays are never indexed past their end.
unsigned src_index(u8 s) { return s < 4 ? s : 0; }

const char* source_name(u8 s) {
  switch (s) {
    case 1: return "sq";
    case 2: return "ch2";
    case 3: return "cpu";
    default: return "unknown";
  }
}

// Formats n bytes as hex pairs for the log. A space separates bytes, and mid replaces it before
// every sixteenth byte, so a 32-byte packet shows mid once, between bytes 15 and 16.
std::string hex_bytes(const u8* p, u64 n, const char* mid) {
  std::string out;
  for (u64 i = 0; i < n; ++i) {
    if (i != 0) out += (i % 16 == 0) ? mid : " ";
    out += dc_hex_digits(p[i], 2);
  }
  return out;
}

// Turns the four header words of a polygon or sprite parameter into pvr_cur_state. The flags from
// pcw must be stored first, because the vertex type is computed from them, and the size and
// decoder follow from that type. Vertices that arrive later are read only through this state.
void decode_global(DCRuntime& rt, const u8* pkt, u32 pcw, u32 isp, u32 tsp, u32 tcw, u8 L) {
  PVRRenderState& s = rt.pvr_cur_state;
  PVRTAParserState& ps = rt.ta_parser;
  PVRTAListBook& lb = rt.ta_lists;
  PVRFrontStats& st = rt.pvr_front_stats;
  const u8 src = lb.source;
  // A modifier volume header may have left this set. Unless it is cleared, vertex_parameter would
  // take the vertices of this object as halves of modifier triangles.
  rt.ta_parser.modifier_mode = 0;
  s.texture = bits(pcw, 3, 1);
  s.gouraud = bits(pcw, 1, 1);
  s.uv16 = bits(pcw, 0, 1);
  s.offset = bits(pcw, 2, 1);
  s.two_volumes = bits(pcw, 6, 1);
  s.shadow = bits(pcw, 7, 1);
  s.col_type = bits(pcw, 4, 2);
  // The texture flag comes from pcw alone. A header whose isp bit 25 disagrees is counted, and the
  // first one is logged, but the decoded state stays as pcw says.
  if (!s.texture && (isp & (1u << 25))) {
    if (++st.legacy_tex_conflicts == 1) {
      const u8 vt = pvr_vertex_type_for_state(s);
      dc_log_eprintf(
          "[PVR TA-OBJCTRL] first legacy OR Texture conflict pcw=0x%s isp=0x%s pcw-tex=0 isp-tex=1 decoder=%u "
          "source=%u pc=0x%s\n",
          dc_hex_digits(pcw).c_str(), dc_hex_digits(isp).c_str(), unsigned{vt}, unsigned{src},
          dc_hex_digits(lb.pc).c_str());
    }
  }
  // The raw header words are kept so that pvr_report_bad_vertex can print the header in force when
  // a bad vertex turns up.
  lb.last_pcw = pcw;
  lb.last_isp = isp;
  lb.last_tsp = tsp;
  lb.last_tcw = tcw;
  s.dcalc_exact = bits(isp, 20, 1);
  s.cache_bypass = bits(isp, 21, 1);
  // May be 0xFF, when the flags select no vertex format; vertex_parameter then drops the vertices
  // that follow.
  s.vertex_type = pvr_vertex_type_for_state(s);
  s.vertex_64 = pvr_vertex_type_is_64_byte(s.vertex_type) ? 1 : 0;
  pvr_select_vertex_decoder(rt, s.vertex_type);
  s.list_type = L;
  s.source = src;
  s.pc = lb.pc;
  // Numbers the headers in arrival order. Modifier volume headers draw from the same counter in
  // global_parameter.
  s.sequence = ++lb.global_params;
  st.globals_by_source[src_index(src)] += 1;
  // The clip rectangle is copied by value at each header, so a user clip packet affects only
  // objects whose header comes after it.
  s.user_clip_mode = bits(pcw, 16, 2);
  s.user_clip_valid = ps.clip_seen;
  s.clip_x_min = ps.clip_x_min;
  s.clip_y_min = ps.clip_y_min;
  s.clip_x_max = ps.clip_x_max;
  s.clip_y_max = ps.clip_y_max;
  s.use_alpha = bits(tsp, 20, 1);
  // The header bit disables texture alpha, so it is inverted to make 1 mean enabled. z_write below
  // is inverted for the same reason.
  s.texture_alpha = bits(tsp, 19, 1) ^ 1;
  s.z_write = bits(isp, 26, 1) ^ 1;
  s.pixel_format = bits(tcw, 27, 3);
  s.mipmapped = bits(tcw, 31, 1);
  // Formats 5 and 6 are palettised, and there bits 25 and 26 of tcw belong to the six-bit palette
  // selector that starts at bit 21. Reading them as stride or scan order would mistake palette
  // bits for layout flags, so both fields are forced to 0, as they are for mipmapped textures.
  const bool plain = s.pixel_format != 5 && s.pixel_format != 6 && !s.mipmapped;
  s.scan_order = plain ? bits(tcw, 26, 1) : 0;
  s.vq = bits(tcw, 30, 1);
  s.stride_select = plain ? bits(tcw, 25, 1) : 0;
  s.super_sample = bits(tsp, 12, 1);
  s.colour_clamp = bits(tsp, 21, 1);
  s.dst_select = bits(tsp, 24, 1);
  s.src_select = bits(tsp, 25, 1);
  s.mip_d_adjust = bits(tsp, 8, 4);
  s.fog_control = bits(tsp, 22, 2);
  s.shading = bits(tsp, 6, 2);
  s.src_alpha = bits(tsp, 29, 3);
  s.dst_alpha = bits(tsp, 26, 3);
  s.depth_mode = bits(isp, 29, 3);
  s.cull_mode = bits(isp, 27, 2);
  s.filter_mode = bits(tsp, 13, 2);
  s.flip_uv = bits(tsp, 17, 2);
  s.clamp_uv = bits(tsp, 15, 2);
  s.palette_selector = bits(tcw, 21, 6);
  // The size field counts doublings from 8 texels: 0 gives 8, 5 gives 256 and 7 gives 1024.
  s.tex_width = static_cast<u16>(8u << bits(tsp, 3, 3));
  // Mipmapped textures are square, so the height field of tsp is ignored for them.
  s.tex_height = s.mipmapped ? s.tex_width : static_cast<u16>(8u << bits(tsp, 0, 3));
  // The address field counts units of 8 bytes, so a field of 0x1000 becomes byte address 0x8000.
  s.tex_addr = (tcw & 0x1FFFFFu) << 3;
  lb.last_global_64 = 0;
  // Sprites carry their colours in the header, in words 4 and 5, as packed integers and not as
  // floats.
  if ((pcw >> 29) == 5) {
    s.sprite_base_colour = word(pkt, 4);
    s.sprite_offset_colour = word(pkt, 5);
  } else {
    s.sprite_base_colour = 0xFFFFFFFFu;
    s.sprite_offset_colour = 0;
    // Colour type 2 supplies a face colour that later vertex intensities scale. Type 3 does not
    // come here, so it keeps the face colour of an earlier header.
    if (s.col_type == 2) {
      // This header is 64 bytes long and its face colour lies in the second half. Setting
      // continuation to 1 makes process hand the next packet to complete_continuation instead of
      // reading its first word as a command.
      if (s.two_volumes || (s.texture && s.offset)) {
        std::memcpy(ps.half_a, pkt, 32);
        ps.continuation = 1;
        lb.last_global_64 = 1;
        st.global64_by_source[src_index(src)] += 1;
      } else {
        // In the short form the four colour floats sit in bytes 16 to 31 of this packet.
        float f[4];
        std::memcpy(f, pkt + 16, 16);
        s.face_colour = pvr_pack_float_argb(f);
      }
    }
  }
}

// Handles parameter types 4 and 5. It settles whether a new pass or frame begins, marks the list
// open, and then either sets up a modifier volume or lets decode_global fill the full state.
void global_parameter(DCRuntime& rt, const u8* pkt, u32 pcw) {
  PVRTAParserState& ps = rt.ta_parser;
  PVRTAListBook& lb = rt.ta_lists;
  PVRRenderState& s = rt.pvr_cur_state;
  const u8 L = bits(pcw, 24, 3);
  const u32 isp = word(pkt, 1), tsp = word(pkt, 2), tcw = word(pkt, 3);
  ps.sprite_mode = 0;
  ps.sprite_fill = 0;
  rt.ta_list_counter = 0;
  // Lists of one pass arrive in rising type order, so a type not above the last ended one means
  // that a new pass has begun. After list 2 ended, list 4 continues the pass, while list 0 or a
  // second list 2 finishes it first. The value 0xFF means no list has ended yet and must not
  // trigger this.
  if (rt.ta_list_inits == 0 && !lb.list_open && rt.ta_list_pending && lb.last_ended_list != 0xFF &&
      L <= lb.last_ended_list)
    pvr_finish_render_pass(rt, true);
  // With no geometry pending and no list open, this header starts a frame, so the render target is
  // latched now. Headers that follow while a list is open leave the latched target alone.
  if (!rt.ta_list_pending && !lb.list_open) {
    lb.frame_target_latched = 1;
    lb.frame_target[0] = rt.fb_hook_active;
    rt.pvr_render_deferred = rt.fb_hook_active ? 1 : 0;
    for (int i = 0; i < 4; ++i) lb.frame_target[1 + i] = rt.fb_hook_rect[i];
  }
  lb.open_list_type = L;
  lb.list_open = 1;
  // Lists 1 and 3 hold modifier volumes, which have no colour or texture. Only clip, depth and
  // culling state is taken from the header.
  if (L == 1 || L == 3) {
    ps.modifier_mode = 1;
    s.list_type = L;
    s.user_clip_mode = bits(pcw, 16, 2);
    s.user_clip_valid = ps.clip_seen;
    s.clip_x_min = ps.clip_x_min;
    s.clip_y_min = ps.clip_y_min;
    s.clip_x_max = ps.clip_x_max;
    s.clip_y_max = ps.clip_y_max;
    s.z_write = bits(isp, 26, 1) ^ 1;
    s.cull_mode = bits(isp, 27, 2);
    s.depth_mode = bits(isp, 29, 3);
    // Type 0xFF and the null decoder keep the vertex fast path of the replay shut, so these
    // packets go through vertex_parameter, where modifier_mode routes them.
    s.vertex_type = 0xFF;
    s.vertex_64 = 0;
    ps.decoder = nullptr;
    ps.decoder_type = 0xFF;
    s.source = lb.source;
    s.pc = lb.pc;
    s.sequence = ++lb.global_params;
    rt.pvr_front_stats.globals_by_source[src_index(lb.source)] += 1;
    pvr_cut_strip(rt);
    ps.sprite_mode = 0;
    ps.sprite_fill = 0;
    ps.continuation = 0;
    rt.pvr_front_stats.modvol_params += 1;
    return;
  }
  decode_global(rt, pkt, pcw, isp, tsp, tcw, L);
  pvr_cut_strip(rt);
  // The mode is set only after the header is decoded. From here on, each sprite vertex parameter
  // is expected as two packets.
  ps.sprite_mode = (pcw >> 29) == 5 ? 1 : 0;
  ps.sprite_fill = 0;
  if (ps.sprite_mode)
    rt.pvr_front_stats.sprite_params += 1;
  else
    rt.pvr_front_stats.polygon_params += 1;
}

// Closes the current list and resets the per-object parser state, so vertices that arrive before
// the next header are counted as outside and dropped.
void end_of_list(DCRuntime& rt, u32 pcw) {
  PVRTAParserState& ps = rt.ta_parser;
  PVRTAListBook& lb = rt.ta_lists;
  // The open list decides which type has ended. The packet's own type field is used only when no
  // list is open, so this must be read before list_open is cleared below.
  const u8 type = lb.list_open ? lb.open_list_type : bits(pcw, 24, 3);
  lb.last_ended_list = type;
  // One bit per list type: ending list 2 sets 0x4.
  lb.ended_lists |= 1u << (type & 31);
  // A replay handles packets that were staged earlier, so the interrupt is raised from here only
  // when a packet is parsed directly.
  if (!rt.ta_replay_active) pvr_raise_list_end_irq(rt, type);
  lb.list_open = 0;
  pvr_cut_strip(rt);
  ps.sprite_mode = 0;
  ps.sprite_fill = 0;
  rt.ta_list_counter = 0;
  ps.continuation = 0;
  ps.decoder = nullptr;
  ps.decoder_type = 0xFF;
  ps.modifier_mode = 0;
}

// Gathers statistics only: the packet changes no list or object state. Per source, it counts how
// often each pc sent such a packet and remembers the busiest pc.
void object_list_set(DCRuntime& rt, const u8* pkt, u32 pcw) {
  PVRFrontStats& st = rt.pvr_front_stats;
  const u8 src = rt.ta_lists.source;
  const unsigned si = src_index(src);
  st.object_list_sets += 1;
  st.object_sets_by_source[si] += 1;
  if (src == 1) st.object_sets_sq_by_top[word(pkt, 1) >> 29] += 1;
  const u64 n = ++rt.pvr_object_maps[si][rt.ta_lists.pc];
  if (n > st.object_set_best_count[si]) {
    st.object_set_best_count[si] = n;
    st.object_set_best_pc[si] = rt.ta_lists.pc;
    if (src == 1) {
      TAIntakeCounters c{rt};
      c.objset_best_pref_addr() = c.last_pref_addr();
      c.objset_best_pref_target() = c.last_pref_target();
    }
  }
  const u64 total = st.object_list_sets;
  // Logs at the first packet and then at each 64-fold step, which keeps the log short however many
  // arrive. The command word is also printed as a float, which makes vertex data in its place easy
  // to recognise.
  if (total == 1 || total == 64 || total == 4096 || total == 262144) {
    TAIntakeCounters c{rt};
    float f;
    std::memcpy(&f, &pcw, 4);
    dc_log_eprintf("[PVR OBJSET] count=%llu source=%s pc=0x%s pref=0x%s->0x%s pcw=0x%s pcw-as-float=%g raw32=%s\n",
                   static_cast<unsigned long long>(total), source_name(src), dc_hex_digits(rt.ta_lists.pc).c_str(),
                   dc_hex_digits(c.last_pref_addr()).c_str(), dc_hex_digits(c.last_pref_target()).c_str(),
                   dc_hex_digits(pcw, 8).c_str(), static_cast<double>(f), hex_bytes(pkt, 32, "|").c_str());
  }
}

// Routes a vertex by the current object. Sprite, modifier and 64-byte vertices only store their
// first half here and finish with the next packet, while 32-byte vertices are decoded and
// assembled at once. The mode checks must precede the vertex_type check, since modifier volumes
// carry type 0xFF.
void vertex_parameter(DCRuntime& rt, const u8* pkt, u32 pcw) {
  PVRTAParserState& ps = rt.ta_parser;
  PVRFrontStats& st = rt.pvr_front_stats;
  const PVRRenderState& s = rt.pvr_cur_state;
  const unsigned si = src_index(rt.ta_lists.source);
  st.vertices_by_source[si] += 1;
  if (!rt.ta_lists.list_open) {
    st.vertices_outside += 1;
    return;
  }
  // sprite_fill of 32 tells process that the next packet is the second half, whatever its first
  // word looks like.
  if (ps.sprite_mode) {
    std::memcpy(ps.sprite, pkt, 32);
    ps.sprite_fill = 32;
    st.sprite_halves_by_source[si] += 1;
    return;
  }
  if (ps.modifier_mode) {
    std::memcpy(ps.half_a, pkt, 32);
    ps.continuation = 3;
    st.modvol_halves += 1;
    st.modvol_halves_by_source[si] += 1;
    return;
  }
  if (s.vertex_type == 0xFF) return;
  if (s.vertex_64) {
    std::memcpy(ps.half_a, pkt, 32);
    // The type is saved with the half so that the joined vertex is decoded in the format its first
    // packet was accepted under.
    ps.pending_vertex_type = s.vertex_type;
    ps.continuation = 2;
    st.vertex64_halves_by_source[si] += 1;
    return;
  }
  // The per-type counters cover types 0 to 14, the highest that pvr_vertex_type_for_state returns
  // apart from 0xFF.
  if (rt.perf_enabled && s.vertex_type < 15) st.vertices_by_type[s.vertex_type] += 1;
  const u64 t0 = rt.ta_lists.timed ? dc_steady_ns() : 0;
  PVRSoftVertex v;
  if (ps.decoder != nullptr) {
    v = ps.decoder(rt, pkt);
  } else {
    st.generic_decodes += 1;
    v = pvr_decode_vertex(rt, pkt, s.vertex_type);
  }
  // Bit 28 of the command word marks the last vertex of a strip.
  pvr_assemble_vertex(rt, v, (pcw >> 28) & 1, pkt, 32, s.vertex_type);
  if (rt.ta_lists.timed) {
    st.geometry_ns += dc_steady_ns() - t0;
    st.geometry_timed += 1;
  }
}

// Takes the second half of a 64-byte parameter. The value of continuation says what the first half
// was: 1 a polygon header, 2 a vertex, 3 a modifier volume triangle.
void complete_continuation(DCRuntime& rt, const u8* pkt) {
  PVRTAParserState& ps = rt.ta_parser;
  PVRRenderState& s = rt.pvr_cur_state;
  std::memcpy(ps.half_b, pkt, 32);
  switch (ps.continuation) {
    case 1:
      // The first four floats are the face colour. With a single volume the next four are the
      // offset colour that scales the vertices' offset intensity.
      if (s.col_type == 2) {
        float f[4];
        std::memcpy(f, pkt, 16);
        s.face_colour = pvr_pack_float_argb(f);
        if (!s.two_volumes) {
          std::memcpy(f, pkt + 16, 16);
          s.face_offset_colour = pvr_pack_float_argb(f);
        }
      }
      break;
    case 2: {
      alignas(4) u8 v64[64];
      std::memcpy(v64, ps.half_a, 32);
      std::memcpy(v64 + 32, ps.half_b, 32);
      pvr_ta_polygon_vertex(rt, v64, ps.pending_vertex_type);
      break;
    }
    case 3:
      rt.pvr_front_stats.modvol_tris += 1;
      rt.ta_list_pending = 1;
      break;
    default: break;
  }
  // Cleared on every path, so that the next packet is read as a command word again.
  ps.continuation = 0;
  ps.pending_vertex_type = 0;
}

// Handles one packet from either entry point. Counters, source and pc are set before dispatch
// because the handlers and the log messages read them from the shared state.
void process(DCRuntime& rt, const u8* pkt, u8 source, u32 pc) {
  PVRTAParserState& ps = rt.ta_parser;
  PVRTAListBook& lb = rt.ta_lists;
  PVRFrontStats& st = rt.pvr_front_stats;
  rt.ta_packets += 1;
  st.packets_by_source[src_index(source)] += 1;
  lb.timed = 0;
  u64 t0 = 0;
  // Times one packet per perf_stride to keep the clock calls cheap. With a stride of 64, a sample
  // at packet 100 sets the next at 164; strides 0 and 1 time every packet.
  if (rt.perf_enabled && rt.ta_packets >= lb.next_sample) {
    lb.timed = 1;
    lb.next_sample = rt.ta_packets + (rt.perf_stride > 1 ? rt.perf_stride : 1);
    t0 = dc_steady_ns();
  }
  lb.source = source;
  // A pc of 0 means the caller knows none, so the current block's pc stands in.
  lb.pc = pc != 0 ? pc : rt.cur_block_pc;
  if (!lb.background_tried) pvr_background_plane(rt);
  const u32 pcw = word(pkt, 0);
  // Second halves are raw data without a command word. Both pending cases must therefore be tested
  // before the type bits are looked at, or a coordinate could be taken for an end of list or a new
  // header.
  if (ps.continuation != 0) {
    complete_continuation(rt, pkt);
  } else if (ps.sprite_mode && ps.sprite_fill == 32) {
    st.sprite_tail_types[pcw >> 29] += 1;
    std::memcpy(ps.sprite + 32, pkt, 32);
    pvr_ta_sprite_quad(rt, ps.sprite);
    ps.sprite_fill = 0;
  } else {
    // The top three bits select the parameter: 0x80000000 gives 4, a polygon header, and
    // 0xE0000000 gives 7, a vertex.
    const u32 type = pcw >> 29;
    st.by_param_type[type] += 1;
    st.by_source_type[src_index(source)][type] += 1;
    switch (type) {
      case 0: end_of_list(rt, pcw); break;
      case 1:
        // Clip bounds are tile numbers, 0 to 63 across and 0 to 31 down. They wait in the parser
        // state until the next header copies them.
        ps.clip_x_min = static_cast<u8>(word(pkt, 4) & 0x3F);
        ps.clip_y_min = static_cast<u8>(word(pkt, 5) & 0x1F);
        ps.clip_x_max = static_cast<u8>(word(pkt, 6) & 0x3F);
        ps.clip_y_max = static_cast<u8>(word(pkt, 7) & 0x1F);
        ps.clip_seen = 1;
        st.user_clips += 1;
        break;
      case 2: object_list_set(rt, pkt, pcw); break;
      case 4:
      case 5: global_parameter(rt, pkt, pcw); break;
      case 7: vertex_parameter(rt, pkt, pcw); break;
      default: st.reserved_params += 1; break;
    }
  }
  if (lb.timed) {
    st.ta_ns += dc_steady_ns() - t0;
    st.ta_timed += 1;
    lb.timed = 0;
  }
  pvr_progressive_present(rt);
  // The optional packet limit ends the run by exception, after the window, the dump and the
  // statistics have been brought up to date.
  if (rt.pvr_stop_after_packets != 0 && rt.ta_packets >= rt.pvr_stop_after_packets) {
    if (rt.video_output.window_open) dc_pvr_present_window(rt);
    if (!rt.pvr_dump_path.empty()) dc_pvr_dump_ppm(rt, rt.pvr_dump_path);
    dc_pvr_print_stats(rt);
    throw std::runtime_error("PVR probe packet limit reached (" + std::to_string(rt.ta_packets) + ")");
  }
}

}  // namespace

// Maps the header flags to a vertex type from 0 to 14, or 0xFF for two volumes with colour type 1,
// which has no format. A textured, single-volume object with colour type 2 and 16-bit UV gives 7 +
// 1 = 8. Colour types 2 and 3 share a vertex type.
u8 pvr_vertex_type_for_state(const PVRRenderState& s) {
  const u8 c = s.col_type;
  if (!s.texture) {
    if (!s.two_volumes) return c == 0 ? 0 : c == 1 ? 1 : 2;
    return c == 0 ? 9 : c == 1 ? 0xFF : 10;
  }
  const u8 uv = s.uv16 ? 1 : 0;
  if (!s.two_volumes) return static_cast<u8>((c == 0 ? 3 : c == 1 ? 5 : 7) + uv);
  return c == 1 ? 0xFF : static_cast<u8>((c == 0 ? 11 : 13) + uv);
}

// Tells whether strips are kept for later drawing. List 2, the translucent one, defers in any
// mode; the other lists defer only on a fast path, and the threaded path makes an exception while
// the background is drawn.
bool pvr_defer_translucent(const DCRuntime& rt) {
  return rt.pvr_gpu_fast_path || (rt.pvr_mt_fast_path && !rt.ta_lists.drawing_background) ||
         rt.pvr_cur_state.list_type == 2;
}

bool pvr_vertex_is_finite(const PVRSoftVertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.u) && std::isfinite(v.v);
}

void pvr_report_bad_vertex(DCRuntime& rt, const PVRSoftVertex& v, const u8* raw, u64 raw_len, u8 vertex_type) {
  PVRFrontStats& st = rt.pvr_front_stats;
  st.bad_vertices += 1;
  // The finite test comes first because comparisons with NaN are false, so a NaN would slip
  // through the range checks uncounted.
  if (!pvr_vertex_is_finite(v))
    st.nonfinite_vertices += 1;
  else if (std::fabs(v.x) >= 100000.0f || std::fabs(v.y) >= 100000.0f || std::fabs(v.z) >= 1e30f)
    st.out_of_range_vertices += 1;
  // Every bad vertex is counted, but only the first is described, so a broken stream cannot flood
  // the log.
  if (st.bad_vertices != 1) return;
  const PVRRenderState& s = rt.pvr_cur_state;
  const PVRTAListBook& lb = rt.ta_lists;
  dc_log_eprintf(
      "[PVR BAD-VTX] first impossible vertex packet=%llu source=%u pc=0x%s type=%u list=%u clip=%u colfmt=%u "
      "tex=%u uv16=%u volumes=%u shadow=%u fog=%u mipd=%u xyz=%g,%g,%g uv=%g,%g\n",
      static_cast<unsigned long long>(rt.ta_packets), unsigned{lb.source}, dc_hex_digits(lb.pc).c_str(),
      unsigned{vertex_type}, unsigned{s.list_type}, unsigned{s.user_clip_mode}, unsigned{s.col_type},
      unsigned{s.texture}, unsigned{s.uv16}, s.two_volumes ? 2u : 1u, unsigned{s.shadow}, unsigned{s.fog_control},
      unsigned{s.mip_d_adjust}, static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z),
      static_cast<double>(v.u), static_cast<double>(v.v));
  dc_log_eprintf(
      "[PVR TA-STATE] pcw=0x%s isp=0x%s tsp=0x%s tcw=0x%s decoder=%u vbytes=%u hbytes=%u pending=%u pcw-tex=%u "
      "isp-tex=%u objisp-conflicts=%llu\n",
      dc_hex_digits(lb.last_pcw).c_str(), dc_hex_digits(lb.last_isp).c_str(), dc_hex_digits(lb.last_tsp).c_str(),
      dc_hex_digits(lb.last_tcw).c_str(), unsigned{s.vertex_type}, s.vertex_64 ? 64u : 32u,
      lb.last_global_64 ? 64u : 32u, unsigned{rt.ta_parser.continuation}, (lb.last_pcw >> 3) & 1u,
      (lb.last_isp >> 25) & 1u, static_cast<unsigned long long>(st.legacy_tex_conflicts));
  if (raw != nullptr && raw_len != 0)
    dc_log_eprintf("[PVR BAD-VTX] raw%llu= %s\n", static_cast<unsigned long long>(raw_len),
                   hex_bytes(raw, raw_len, " | ").c_str());
}

// Entry for a single packet: it sets the host floating-point mode around the call.
// pvr_ta_parse_packet omits this because the replay holds one such scope over its whole loop.
void pvr_ta_process_parameter(DCRuntime& rt, const void* packet32, u8 source, u32 pc) {
  platform::HostFpuDefaultScope host_fpu;
  process(rt, static_cast<const u8*>(packet32), source, pc);
}

void pvr_ta_parse_packet(DCRuntime& rt, const u8* packet32, u8 source, u32 pc) { process(rt, packet32, source, pc); }

// Parser state of one list: TA_LIST_INIT (init) also forgets the ended lists
// and the pending geometry; both keep the user clip.
void pvr_ta_list_reset(DCRuntime& rt, bool init) {
  PVRTAParserState& ps = rt.ta_parser;
  ps.sprite_fill = 0;
  ps.sprite_mode = 0;
  std::memset(ps.half_a, 0, sizeof ps.half_a);
  std::memset(ps.half_b, 0, sizeof ps.half_b);
  ps.continuation = 0;
  ps.pending_vertex_type = 0;
  // Without a decoder the replay cannot enter its fast path until a new header has selected one.
  ps.decoder = nullptr;
  ps.decoder_type = 0xFF;
  ps.modifier_mode = 0;
  rt.ta_lists.open_list_type = 0xFF;
  rt.ta_lists.list_open = 0;
  rt.ta_list_state[0] = 0;
  rt.ta_list_state[1] = 7;
  if (init) {
    // No list has ended, so the order check in global_parameter cannot finish a pass on the first
    // header.
    rt.ta_lists.last_ended_list = 0xFF;
    rt.ta_lists.ended_lists = 0;
    rt.ta_list_pending = 0;
    rt.ta_list_counter = 0;
  }
}

}  // namespace maltavane_generated
