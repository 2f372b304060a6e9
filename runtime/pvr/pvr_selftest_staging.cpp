// Developer self-test of the TA staging road: intake and stage, replay with
// generic and typed runs, bulk strips, channel-2 DMA into the stage and the
// parser's bookkeeping, each step on a machine of its own.
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/mmio/dma.h"
#include "runtime/core/mmio/mmio.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/pvr_selftest.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/ta/pvr_ta.h"
#include "runtime/pvr/ta/ta_intake.h"

namespace maltavane_generated {
namespace {

// Register addresses for parameter_block_counter: the ISP base is latched by a list init, and the
// current position is then read back from the third register's neighbour at 0x005F8138.
constexpr u32 kTaIspBase = 0x005F8128u;
constexpr u32 kTaItpCurrent = 0x005F8138u;
constexpr u32 kTaListInit = 0x005F8144u;
// Main-memory address where channel2_into_the_stage lays two 32-byte packets; the source register
// must end 0x40 past it.
constexpr u32 kDmaSource = 0x0C010000u;

using Words = std::array<u32, 8>;

// memcpy keeps the bit pattern, so 1.0f becomes 0x3F800000; a plain cast would convert the value
// to the integer 1.
u32 bits_of(float f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The top three bits of a packet's first word give its kind: 0 ends the list, 4 (0x80000000) is a
// polygon header and 7 (0xE0000000) a vertex.
const Words kEnd = {0, 0, 0, 0, 0, 0, 0, 0};
const Words kP0 = {0x80000000u, 0, 0, 0, 0, 0, 0, 0};
// The low bits 0x29 select texture (bit 3), colour type 2 (bits 4 and 5) and 16-bit texture
// coordinates (bit 0), which makes vertex type 8. The last four words are the face colour as
// floats.
const Words kH8 = {0x80000029u, 0, 0, 0, bits_of(1.0f), bits_of(0.75f), bits_of(0.5f), bits_of(0.25f)};

// Bit 28 marks the end of a strip and turns 0xE0000000 into 0xF0000000. Word 6 is the packed
// colour, here opaque white.
Words v0(float x, float y, bool last) {
  return {last ? 0xF0000000u : 0xE0000000u, bits_of(x), bits_of(y), bits_of(1.0f), 0, 0, 0xFFFFFFFFu, 0};
}

// Type 8 packs both texture coordinates into word 4 as the upper halves of two floats: 0x3F00
// stands for 0.5 and 0x3E80 for 0.25. Words 6 and 7 are intensities.
Words v8(float x, float y, bool last) {
  return {last ? 0xF0000000u : 0xE0000000u,
          bits_of(x),
          bits_of(y),
          bits_of(1.0f),
          0x3F003E80u,
          0,
          bits_of(0.75f),
          bits_of(0.5f)};
}

// The machines of one run of the test, destroyed last created first.
class Machines {
 public:
  // Popping from the back fixes the order; the vector's own destructor does not specify one.
  ~Machines() {
    while (!all_.empty()) all_.pop_back();
  }
  // A fresh machine; unless `keep_modes`, without the Direct3D 11 and
  // multi-threaded renderers; `fast_path` turns the Direct3D 11 fast path on
  // directly, without a device.
  DCRuntime& fresh(bool fast_path = false, bool keep_modes = false) {
    // The vector holds pointers, so a reference returned earlier stays valid when a later step
    // adds a machine.
    all_.push_back(std::make_unique<DCRuntime>());
    DCRuntime& rt = *all_.back();
    if (!keep_modes) {
      rt.pvr_gpu = 0;
      rt.pvr_mt = 0;
      dc_pvr_refresh_fastpaths(rt);
    }
    // Set after the refresh above, so the flag ends as 1 whatever the refresh decides.
    if (fast_path) rt.pvr_gpu_fast_path = 1;
    return rt;
  }

 private:
  std::vector<std::unique_ptr<DCRuntime>> all_;
};

// Every packet goes in as source 1, the store-queue road, which is why the steps with 64-byte
// parameters look at index 1 of the per-source counters.
void send(DCRuntime& rt, const Words& w, u32 pc) { pvr_ta_fifo_write(rt, w.data(), 1, pc); }

const PVRFrontStats& stats(const DCRuntime& rt) { return rt.pvr_front_stats; }

u64 list_end_irqs(DCRuntime& rt) { return TAIntakeCounters{rt}.list_end_irqs(); }

// The figures after "name=" in a report segment, up to the next segment.
std::vector<long long> figures(const std::string& text, const char* name) {
  std::vector<long long> out;
  // The separator and the equals sign are part of the key, so a name cannot match inside a longer
  // one. A missing segment gives an empty list, which `starts` rejects whenever it wants a figure.
  const std::string key = std::string(" | ") + name + "=";
  std::size_t at = text.find(key);
  if (at == std::string::npos) return out;
  const char* p = text.c_str() + at + key.size();
  while (*p != '\0' && *p != ' ') {
    char* next = nullptr;
    // strtoll stops at the first character that is no digit: "1/4/2/0" yields 1, steps over the
    // slash and goes on to 4, 2 and 0. Anything but a slash ends the segment.
    out.push_back(std::strtoll(p, &next, 10));
    p = *next == '/' ? next + 1 : next;
    if (*next != '/') break;
  }
  return out;
}

// The first figures of a segment are these.
bool starts(const std::vector<long long>& got, std::initializer_list<long long> want) {
  // The size check keeps the indexing below in range. Extra figures are ignored, so a caller may
  // compare four of the five in pvr-latestrip.
  if (got.size() < want.size()) return false;
  std::size_t i = 0;
  for (long long w : want)
    if (got[i++] != w) return false;
  return true;
}

// The stage is a set of parallel arrays, one tag per packet and, when enabled, one provenance
// entry, so their sizes must agree.
bool stage_sizes(const DCRuntime& rt, std::size_t n) {
  return rt.ta_stream.size() == n && rt.ta_stream_tags.size() == n &&
         (!rt.ta_provenance_enabled || rt.ta_provenance.size() == n);
}

// A four-vertex strip of type 8 after its header, PCs from `pc`.
void send_h8_strip(DCRuntime& rt, u32 pc, bool last) {
  send(rt, kH8, pc);
  send(rt, v8(10, 10, false), pc + 0x10);
  send(rt, v8(100, 10, false), pc + 0x12);
  send(rt, v8(10, 100, false), pc + 0x14);
  send(rt, v8(100, 100, last), pc + 0x16);
}

// The list init copies the base 0x123440 into the current position, and one 32-byte packet moves
// it on by 0x20 to 0x123460.
bool parameter_block_counter(Machines& m) {
  DCRuntime& rt = m.fresh(false, true);
  rt.mmio_regs[kTaIspBase] = 0x123440u;
  mmio_write32(rt, kTaListInit, 0x80000000u);
  if (mmio_read32(rt, kTaItpCurrent) != 0x123440u) return false;
  send(rt, kEnd, 0);
  return mmio_read32(rt, kTaItpCurrent) == 0x123460u && rt.ta_param_blocks == 1;
}

// Intake only stores packets: header, four vertices and end make six, with no vertex accepted yet.
// The list-end interrupt is raised at intake and must not come again from the replay, hence irqs +
// 1 both times.
bool staging_and_replay(Machines& m) {
  DCRuntime& rt = m.fresh();
  const u64 irqs = list_end_irqs(rt);
  send(rt, kP0, 0x1000);
  send(rt, v0(10, 10, false), 0x1010);
  send(rt, v0(100, 10, false), 0x1012);
  send(rt, v0(10, 100, false), 0x1014);
  send(rt, v0(100, 100, true), 0x1016);
  send(rt, kEnd, 0x1020);
  if (stats(rt).accepted_vertices != 0 || !stage_sizes(rt, 6) || rt.ta_replay_packets != 0 ||
      list_end_irqs(rt) != irqs + 1)
    return false;
  pvr_ta_replay_staged(rt);
  // Replay empties the stage. Of the six packets only the four vertices count as fast; the header
  // and the end do not.
  return rt.ta_stream.empty() && rt.ta_stream_tags.empty() && rt.ta_provenance.empty() &&
         stats(rt).accepted_vertices == 4 && rt.ta_fast_packets == 4 && rt.ta_fast_runs >= 1 &&
         rt.ta_replay_packets == 6 && rt.ta_replay_max_packets == 6 && list_end_irqs(rt) == irqs + 1;
}

// Coordinates far off the screen are still finite, so the vertices must be accepted, counted as
// suspicious and not as bad, and the strip must stay whole.
bool far_away_vertices(Machines& m) {
  DCRuntime& rt = m.fresh();
  send(rt, kP0, 0x1800);
  send(rt, v0(700000, -1000000, false), 0x1810);
  send(rt, v0(700010, -999990, false), 0x1812);
  send(rt, v0(20, 20, false), 0x1814);
  send(rt, v0(80, 80, true), 0x1816);
  send(rt, kEnd, 0x1820);
  pvr_ta_replay_staged(rt);
  const PVRFrontStats& st = stats(rt);
  return st.accepted_vertices == 4 && st.bad_vertices == 0 && st.suspicious_vertices >= 2 &&
         st.strips_ended - st.short_strips == 1 && st.short_strips == 0;
}

bool typed_bulk_strip(Machines& m) {
  DCRuntime& rt = m.fresh(true);
  send_h8_strip(rt, 0x2000, true);
  send(rt, kEnd, 0x2020);
  pvr_ta_replay_staged(rt);
  const PVRFrontStats& st = stats(rt);
  if (rt.pvr_cur_state.vertex_type != 8 || st.accepted_vertices != 4 || rt.ta_fast_packets != 4 ||
      rt.ta_fast_runs < 1 || rt.ta_typed8_runs < 1 || rt.ta_typed8_vertices != 4)
    return false;
  if (!starts(figures(dc_pvr_strip_bulk_label(rt), "pvr-stripbulk"), {1, 4, 2, 0}) || rt.ta_bulk_strips != 1 ||
      rt.ta_bulk_vertices != 4 || rt.ta_bulk_abandoned != 0)
    return false;
  // A bulk strip writes no triangle indices; it leaves a single opaque run that covers vertices 0
  // to 3.
  if (!rt.soft_indices.empty() || rt.opaque_runs.size() != 1 || rt.opaque_runs[0].first != 0 ||
      rt.opaque_runs[0].count != 4 || rt.opaque_runs[0].kind != 2)
    return false;
  // Four vertices make two triangles, or 6 indices, while the run takes 5 entries. That one entry
  // of difference matches the 1 expected as fourth figure of pvr-stripgpu.
  const std::string runs = dc_pvr_strip_run_labels(rt);
  if (!starts(figures(runs, "pvr-latestrip"), {1, 4, 0, 5}) || !starts(figures(runs, "pvr-opidx"), {2, 5}) ||
      !starts(figures(runs, "pvr-opbulk"), {1, 2, 5}) || !starts(figures(runs, "pvr-stripgpu"), {1, 4, 5, 1, 0}))
    return false;
  return st.pool_vertices == 4 && st.deferred_indices == 6 && st.generic_decodes == 0;
}

bool long_strip_tags(Machines& m) {
  DCRuntime& rt = m.fresh(true);
  send(rt, kH8, 0x2400);
  for (int i = 0; i < 20; ++i) send(rt, v8(10.0f + i, 20.0f + (i % 4), i == 19), 0x2410 + 2 * static_cast<u32>(i));
  send(rt, kEnd, 0x2480);
  const std::vector<u8>& tags = rt.ta_stream_tags;
  if (tags.size() <= 1) return false;
  std::size_t end = 0;
  // Tag 0 belongs to the header. The 20 vertices follow at 1 to 20, each with bit 0x40 and the low
  // six bits equal to 1; bit 0x80 marks the strip's last one, so `end` becomes 20 + 1 = 21.
  for (std::size_t i = 1; i < tags.size(); ++i) {
    if (!(tags[i] & 0x40) || (tags[i] & 0x3F) != 1) return false;
    if (tags[i] & 0x80) {
      end = i + 1;
      break;
    }
  }
  if (end != 21) return false;
  pvr_ta_replay_staged(rt);
  return stats(rt).accepted_vertices == 20 && rt.ta_bulk_strips == 1 && rt.ta_bulk_vertices == 20;
}

// The header and the list end, 32 bytes each, make up the length of 0x40.
bool channel2_into_the_stage(Machines& m) {
  DCRuntime& rt = m.fresh();
  for (int i = 0; i < 8; ++i) {
    dc_write32(rt, kDmaSource + 4 * i, kH8[i]);
    dc_write32(rt, kDmaSource + 32 + 4 * i, kEnd[i]);
  }
  rt.dmac_ch2[0] = kDmaSource;  // SAR2
  rt.dmac_ch2[4] = 0x8201u;     // DMAOR
  // Destination, length and start, in that order. After the transfer the source has advanced by
  // 0x40, and length and start read 0.
  rt.holly_ch2[0] = 0x10000000u;
  rt.holly_ch2[1] = 0x40;
  rt.holly_ch2[2] = 1;
  ch2_dma_execute(rt);
  return rt.ta_stream.size() == 2 && rt.ta_stream_tags.size() == 2 && rt.dmac_ch2[0] == kDmaSource + 0x40 &&
         rt.holly_ch2[1] == 0 && rt.holly_ch2[2] == 0;
}

// The fourth vertex lacks the end bit, so the strip may not take the bulk road: those counters
// stay 0 and its two triangles appear as 6 ordinary indices.
bool strip_without_an_end(Machines& m) {
  DCRuntime& rt = m.fresh(true);
  send_h8_strip(rt, 0x2800, false);
  pvr_ta_replay_staged(rt);
  const PVRFrontStats& st = stats(rt);
  const std::string runs = dc_pvr_strip_run_labels(rt);
  return starts(figures(dc_pvr_strip_bulk_label(rt), "pvr-stripbulk"), {0}) && rt.ta_bulk_strips == 0 &&
         starts(figures(runs, "pvr-opbulk"), {0}) && rt.soft_indices.size() == 6 && !rt.opaque_runs.empty() &&
         starts(figures(runs, "pvr-opidx"), {2}) && st.pool_vertices == 4 && st.deferred_indices == 6;
}

// Word 6 is left to the caller because its meaning follows the header: an intensity float in
// legacy_texture_bit, a packed colour in translucent_strip.
Words vertex_i(float x, float y, float z, u32 w6, bool last) {
  return {last ? 0xF0000000u : 0xE0000000u, bits_of(x), bits_of(y), bits_of(z), 0, 0, w6, 0};
}

bool legacy_texture_bit(Machines& m) {
  DCRuntime& rt = m.fresh();
  const u32 one = bits_of(1.0f);
  // The first word has the texture bit (bit 3) clear while bit 25 of the second word has it set.
  // The first word must win and the header must stay 32 bytes long, or the first vertex would be
  // swallowed as its second half.
  send(rt, {0x80000024u, 0x02000000u, 0, 0, one, one, one, one}, 0x2A00);
  for (int i = 0; i < 3; ++i)
    send(rt, vertex_i(10.0f + 20 * i, 20.0f + 20 * (i % 2), 1.0f, bits_of(0.75f), i == 2),
         0x2A10 + 2 * static_cast<u32>(i));
  send(rt, kEnd, 0x2A20);
  pvr_ta_replay_staged(rt);
  const PVRRenderState& s = rt.pvr_cur_state;
  return s.vertex_type == 2 && s.texture == 0 && (s.col_type != 2 || s.two_volumes == 0) &&
         stats(rt).accepted_vertices == 3 && stats(rt).global64_by_source[1] == 0 &&
         stats(rt).legacy_tex_conflicts == 1;
}

bool vertex_of_64_bytes(Machines& m) {
  DCRuntime& rt = m.fresh();
  send(rt, {0x80000018u, 0, 0, 0, 0, 0, 0, 0}, 0x2B00);
  send(rt, {0xF0000000u, bits_of(12), bits_of(18), bits_of(1), bits_of(0.25f), bits_of(0.75f), 0, 0}, 0x2B10);
  const u32 h = bits_of(0.5f);
  // This second half starts with 1.0f, 0x3F800000, whose top three bits are 1, the kind of a user
  // clip. Zero user clips therefore shows that it was not parsed as a packet of its own.
  send(rt, {bits_of(1), h, h, h, h, h, h, h}, 0x2B12);
  send(rt, kEnd, 0x2B20);
  pvr_ta_replay_staged(rt);
  const PVRFrontStats& st = stats(rt);
  return rt.pvr_cur_state.vertex_type == 5 && rt.pvr_cur_state.vertex_64 && st.accepted_vertices == 1 &&
         st.vertex64_halves_by_source[1] == 1 && st.user_clips == 0 && st.object_list_sets == 0;
}

// Texture, offset colour and colour type 2 together give type 7, whose header is 64 bytes long.
// Its second half also starts with 1.0f, so a parser that lost its place would count a user clip.
bool header_of_64_bytes(Machines& m) {
  DCRuntime& rt = m.fresh();
  send(rt, {0x8000002Cu, 0, 0, 0, 0, 0, 0, 0}, 0x2C00);
  send(rt,
       {bits_of(1.0f), bits_of(0.8f), bits_of(0.6f), bits_of(0.4f), bits_of(1.0f), bits_of(0.2f), bits_of(0.1f),
        bits_of(0.0f)},
       0x2C02);
  send(rt, kEnd, 0x2C20);
  pvr_ta_replay_staged(rt);
  const PVRFrontStats& st = stats(rt);
  return rt.pvr_cur_state.vertex_type == 7 && rt.pvr_cur_state.face_colour != 0 && st.global64_by_source[1] == 1 &&
         st.user_clips == 0 && st.object_list_sets == 0;
}

bool translucent_strip(Machines& m) {
  DCRuntime& rt = m.fresh();
  // Bits 24 to 26 hold the list type, here 2 for translucent.
  send(rt, {0x82000000u, 0, 0, 0, 0, 0, 0, 0}, 0x3000);
  for (int i = 0; i < 8; ++i)
    send(rt, vertex_i(10.0f + 5 * i, 20.0f + 10 * (i % 2), 0.5f, 0xFFFFFFFFu, i == 7),
         0x3010 + 2 * static_cast<u32>(i));
  send(rt, kEnd, 0x3040);
  pvr_ta_replay_staged(rt);
  // Deferred vertices belong in the pool, so the immediate strip ring must stay unwritten.
  for (const PVRSoftVertex& v : rt.pvr_strip.ring)
    if (!pvr_selftest_vertex_untouched(v)) return false;
  const PVRFrontStats& st = stats(rt);
  // Eight vertices make 8 - 2 = 6 triangles and 18 indices, all under one captured state.
  return st.accepted_vertices == 8 && rt.soft_indices.empty() && rt.opaque_runs.empty() &&
         rt.translucent_tris.size() == 6 && st.pool_vertices == 8 && st.deferred_indices == 18 && st.captures == 1 &&
         st.reuses == 0;
}

}  // namespace

// Field by field: the padding after `source` is not part of the vertex.
bool pvr_selftest_vertex_untouched(const PVRSoftVertex& v) {
  // Negative zero compares equal to 0, so the sign bits are tested as well to catch a -0.0 written
  // to a float field.
  return v.x == 0 && v.y == 0 && v.z == 0 && v.u == 0 && v.v == 0 && v.colour == 0 && v.offset_colour == 0 &&
         v.source == 0 && !std::signbit(v.x) && !std::signbit(v.y) && !std::signbit(v.z) && !std::signbit(v.u) &&
         !std::signbit(v.v);
}

bool dc_pvr_ta_staging_selftest() {
  // The machines outlive their steps and are destroyed together on either return, after the first
  // failed step or after the last one.
  Machines m;
  using Step = bool (*)(Machines&);
  const Step steps[] = {parameter_block_counter, staging_and_replay,      far_away_vertices,    typed_bulk_strip,
                        long_strip_tags,         channel2_into_the_stage, strip_without_an_end, legacy_texture_bit,
                        vertex_of_64_bytes,      header_of_64_bytes,      translucent_strip};
  for (Step step : steps)
    if (!step(m)) return false;
  return true;
}

}  // namespace maltavane_generated
