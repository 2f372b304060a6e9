// Tile-accelerator intake: store-queue flushes (plain, TA-native and fused),
// the capture replay, the staging of 32-byte packets with their tags and
// provenance, and the list-state machine that raises list-end interrupts
// as end-of-list parameters arrive.
#include "runtime/pvr/ta/ta_intake.h"

#include <cstring>

#include "runtime/core/log.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/memory_inline.h"
#include "runtime/core/memory/ram_access.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/pvr/pvr_services.h"

namespace maltavane_generated {
namespace {

// Takes 32-byte packets bound for the tile accelerator and normally stages them for a later
// replay. Store-queue flushes enter through dc_pref, dc_pref_ta_native or dc_pref_ta_fused_packet
// and reach intake() when they target the polygon FIFO; others go to texture memory or the
// ordinary memory path. intake() appends the packet and its tag to parallel arrays in rt, then
// advances rt.ta_list_state, which raises the list-end interrupts. Packets must arrive in guest
// order, because the meaning of each depends on the state left by those before it.
constexpr u32 kTaFifoBase = 0x10000000u;
// Keeps address bits 5 to 25, so a flush target is 32-byte aligned.
constexpr u32 kSqWindow = 0x03FFFFE0u;

bool stats_on(const DCRuntime& rt) { return rt.perf_enabled || rt.ta_provenance_enabled; }

// Address bit 5 selects the queue, and bits 2 to 4 of that queue's QACR become target bits 26 to
// 28. With qacr[1] = 0x10, address 0xE0000020 goes to 0x10000020.
u32 flush_target(const DCRuntime& rt, u32 addr) {
  const unsigned q = (addr >> 5) & 1u;
  return ((rt.qacr[q] & 0x1Cu) << 24) | (addr & kSqWindow);
}

// The native case: queue aimed at the TA polygon FIFO, offset below 8 MiB.
bool native_ta(const DCRuntime& rt, u32 addr) {
  const unsigned q = (addr >> 5) & 1u;
  // Accepts the same targets as the FIFO range in general_flush, 0x10000000 to 0x107FFFFF, so both
  // routes agree on what is a TA packet.
  return dc_is_store_queue(addr) && (rt.qacr[q] & 0x1Cu) == 0x10u && (addr & kSqWindow) < 0x800000u;
}

// The native path bypasses general_flush, so the counts and last-flush fields kept there, and the
// pref_count step of dc_pref, are repeated here.
void note_direct_flush(DCRuntime& rt, u32 addr, u32 pc) {
  TAIntakeCounters c{rt};
  rt.pref_count += 1;
  c.sq_flushes() += 1;
  c.sq_commits() += 1;
  c.sq_flushes_ta() += 1;
  c.last_pref_addr() = addr;
  c.last_pref_target() = (addr & kSqWindow) | kTaFifoBase;
  c.last_pref_pc() = pc;
}

// dc_pref from its step 3: the general flush of a store-queue address.
void general_flush(DCRuntime& rt, u32 addr, u32 pc) {
  TAIntakeCounters c{rt};
  const unsigned q = (addr >> 5) & 1u;
  const u32 ext = flush_target(rt, addr);
  c.sq_flushes() += 1;
  c.sq_commits() += 1;
  c.last_pref_addr() = addr;
  c.last_pref_target() = ext;
  c.last_pref_pc() = pc;
  const u8* bytes = &rt.sq[q * 32];
  if (ext >= kTaFifoBase && ext <= 0x107FFFFFu) {
    c.sq_flushes_ta() += 1;
    pvr_ta_fifo_write(rt, bytes, 1, pc);
    return;
  }
  u32 d = 0;
  bool tex = false;
  if (ext >= 0x11000000u && ext <= 0x117FFFFFu) {
    d = ext - 0x11000000u;
    tex = true;
  } else if (ext >= 0x13000000u && ext <= 0x137FFFFFu) {
    d = ext - 0x13000000u;
    tex = true;
  }
  if (tex) {
    c.sq_flushes_tex() += 1;
    // The offset is 32-byte aligned and at most 0x7FFFE0, so the copy ends within 8 MiB.
    std::memcpy(rt.vram.data() + d, bytes, 32);
    pvr_note_vram_write(rt, d, 32);
    return;
  }
  c.sq_flushes_other() += 1;
  // Main RAM without address translation: the 32 byte stores below in one
  // copy (one aligned block, one page to mark).
  if (!guest_translation_on(rt) && ram_direct(ext, 32)) {
    const u32 offset = ram_offset(ext);
    std::memcpy(rt.ram.data() + offset, bytes, 32);
    ram_mark_pages(rt, offset, 32);
    return;
  }
  u8 copy[32];
  std::memcpy(copy, bytes, 32);  // a byte write may land in the queues themselves
  for (u32 i = 0; i < 32; ++i) dc_write8(rt, ext + i, copy[i]);
}

// Vertex type of a polygon header (255: none).
u8 header_vertex_type(u32 w) {
  const bool texture = (w >> 3) & 1u, two = (w >> 6) & 1u;
  const u32 colour = (w >> 4) & 3u, uv16 = w & 1u;
  if (!texture) {
    if (!two) return colour == 0 ? 0 : colour == 1 ? 1 : 2;
    return colour == 0 ? 9 : colour == 1 ? 255 : 10;
  }
  // The 16-bit UV layout directly follows its 32-bit one: one volume, colour 1 and 16-bit UV give
  // 5 + 1 = 6. Colour values 2 and 3 share the intensity types.
  if (!two) return static_cast<u8>((colour == 0 ? 3 : colour == 1 ? 5 : 7) + uv16);
  return colour == 1 ? 255 : static_cast<u8>((colour == 0 ? 11 : 13) + uv16);
}

// State 0 means no open list, 1 a list with 32-byte vertices, 2 one with 64-byte vertices, and 3 a
// modifier list. States 4 to 7 wait for a second half and then return to 1, 2, 2 and 3. The second
// byte holds the type of the open list, or 7 when there is none.
void advance_list_state(DCRuntime& rt, u32 w) {
  u8& s = rt.ta_list_state[0];
  u8& lt = rt.ta_list_state[1];
  TAIntakeCounters c{rt};
  if (s >= 4) {  // the second half of a 64-byte parameter: not examined
    s = s == 4 ? 1 : s == 7 ? 3 : 2;
    c.list_state_halves() += 1;
    return;
  }

  // Reached only for the first 32 bytes of a parameter. A second half is plain data whose top bits
  // could pass for an end of list.
  const u32 t = w >> 29;
  const u8 L = static_cast<u8>((w >> 24) & 7u);
  switch (t) {
    case 7:
      if (s == 2)
        s = 6;
      else if (s == 3)
        s = 7;
      return;
    case 0:
      // The open list decides which interrupt is raised; the packet's own type counts only when no
      // list is open.
      pvr_raise_list_end_irq(rt, lt == 7 ? L : lt);
      c.list_state_ends() += 1;
      s = 0;
      lt = 7;
      return;
    case 4: {
      // Headers inside a modifier list leave the state alone until the list ends.
      if (s == 3) return;
      if (s == 0) {
        // Only the header that opens a list sets its type; later headers cannot change it.
        c.list_state_opens() += 1;
        lt = L;
        if (L == 1 || L == 3) {
          s = 3;
          return;
        }
      }
      const u8 b = pvr_vertex_type_is_64_byte(header_vertex_type(w)) ? 1 : 0;
      // An intensity header takes two packets when it has two volumes, or a texture together with
      // bit 2. With one volume and 32-bit UV the latter is vertex type 7, so the state becomes 4 +
      // 0 and then 1 after the second half.
      const bool long_header = ((w >> 4) & 3u) == 2 && (((w >> 6) & 1u) || (((w >> 3) & 1u) && ((w >> 2) & 1u)));
      s = static_cast<u8>((long_header ? 4 : 1) + b);
      return;
    }
    case 5:
      if (s == 0) {
        c.list_state_opens() += 1;
        lt = L;
        // Vertices after this header take two packets each, hence the 64-byte state.
        s = 2;
      } else if (s == 1 || s == 2) {
        s = 2;
      }
      return;
    default:  // 1, 2, 3, 6
      return;
  }
}

void intake(DCRuntime& rt, const u8* packet, u8 source, u32 pc) {
  if (rt.ta_list_inits != 0) {
    // The position advances one packet and wraps to 0 after 0x00FFFFE0.
    rt.ta_itp_current = (rt.ta_itp_current + 32) & 0x00FFFFE0u;
    rt.ta_param_blocks += 1;
  }
  // In this mode the packet is parsed at once; it is not staged and the list state does not
  // advance.
  if (rt.pvr_stop_after_packets != 0) {
    pvr_ta_process_parameter(rt, packet, source, pc);
    return;
  }
  DCRuntime::PVRTAStreamRaw rec;
  std::memcpy(rec.bytes, packet, 32);
  u32 w;
  std::memcpy(&w, rec.bytes, 4);
  // The low six bits hold the source, bit 6 marks a vertex and bit 7 the end of a strip. A strip's
  // last vertex from the store queue (source 1) is tagged 0xC1.
  u8 tag = source & 0x3F;
  if ((w >> 29) == 7) {
    tag |= 0x40;
    if (w & (1u << 28)) tag |= 0x80;
  }
  if (rt.ta_stream.size() < kTaStreamMaxPackets) {
    // The packet and its tag are pushed together so that one index serves both arrays.
    rt.ta_stream.push_back(rec);
    rt.ta_stream_tags.push_back(tag);
    if (rt.ta_provenance_enabled) rt.ta_provenance.push_back(pc);
  } else if (++TAIntakeCounters{rt}.staged_dropped() == 1) {
    dc_log_eprintf(
        "[PVR] warning: the staged TA stream holds %llu packets and no render has taken them; "
        "later packets are dropped until the next render\n",
        static_cast<unsigned long long>(kTaStreamMaxPackets));
  }
  // The list state still sees every packet, so the list-end interrupts the
  // guest waits for are raised.
  advance_list_state(rt, w);
}

}  // namespace

void pvr_ta_fifo_write(DCRuntime& rt, const void* packet32, u8 source, u32 pc) {
  intake(rt, static_cast<const u8*>(packet32), source, pc);
}

void pvr_ta_fifo_write_fused(DCRuntime& rt, const DCRuntime::PVRTAStreamRaw& packet, u8 source, u32 pc) {
  intake(rt, packet.bytes, source, pc);
}

// Types 9 and 10 have two volumes as well but fit in 32 bytes, so they are not included.
bool pvr_vertex_type_is_64_byte(u8 v) { return v == 5 || v == 6 || (v >= 11 && v <= 14); }

void pvr_raise_list_end_irq(DCRuntime& rt, u8 list_type) {
  static constexpr u32 kBits[5] = {kHollyNrmOpaqueListEnd, kHollyNrmOpaqueModListEnd, kHollyNrmTransListEnd,
                                   kHollyNrmTransModListEnd, kHollyNrmPunchThroughListEnd};
  // Also filters out 7, the value the list state uses for no open list.
  if (list_type > 4) return;
  holly_raise(rt, kBits[list_type]);
  TAIntakeCounters{rt}.list_end_irqs() += 1;
}

void dc_pref(DCRuntime& rt, u32 addr, u32 pc) {
  rt.pref_count += 1;
  if (!dc_is_store_queue(addr)) return;
  general_flush(rt, addr, pc);
}

// A native flush skips the target decoding of general_flush. The flow flag only selects the
// statistics slot: 0 and 1 without it, 2 and 3 with it, the odd ones for flushes that are not
// native.
void dc_pref_ta_native(DCRuntime& rt, u32 addr, u32 pc, bool flow) {
  TAIntakeCounters c{rt};
  if (native_ta(rt, addr)) {
    if (stats_on(rt)) {
      c.sq_native_ta() += 1;
      c.sq_native_flow(flow ? 2 : 0) += 1;
      note_direct_flush(rt, addr, pc);
    }
    pvr_ta_fifo_write(rt, &rt.sq[((addr >> 5) & 1u) * 32], 1, pc);
    return;
  }
  if (stats_on(rt)) {
    c.sq_native_other() += 1;
    c.sq_native_flow(flow ? 3 : 1) += 1;
  }
  rt.pref_count += 1;
  if (!dc_is_store_queue(addr)) return;
  general_flush(rt, addr, pc);
}

// Builds the packet straight from captured stores if they fill all 32 bytes of one queue exactly
// once. With widths of 4 and 8 that takes four to eight stores. Either way the flush has been
// carried out on return, so the caller must not repeat it; the result only tells whether the fused
// route was used.
bool dc_pref_ta_fused_packet(DCRuntime& rt, u32 addr, u32 pc, const SQTAFusedCapture* captures, u64 count) {
  TAIntakeCounters c{rt};
  const unsigned q = (addr >> 5) & 1u;
  bool ok = captures != nullptr && count >= 4 && count <= 8 && native_ta(rt, addr);
  DCRuntime::PVRTAStreamRaw packet{};
  u32 covered = 0;
  for (u64 i = 0; ok && i < count; ++i) {
    const SQTAFusedCapture& cap = captures[i];
    const u32 o = cap.addr & 0x1Fu;
    if (!dc_is_store_queue(cap.addr) || ((cap.addr >> 5) & 1u) != q || (cap.width != 4 && cap.width != 8) ||
        o + cap.width > 32) {
      ok = false;
      break;
    }
    // One bit per byte of the queue: a 4-byte store at offset 8 gives 0xF00. A bit already covered
    // means overlapping stores, which go to the fallback.
    const u32 m = (cap.width == 8 ? 0xFFu : 0x0Fu) << o;
    if (covered & m) {
      ok = false;
      break;
    }
    covered |= m;
    for (u32 b = 0; b < cap.width; ++b) packet.bytes[o + b] = static_cast<u8>(cap.value >> (8 * b));
  }
  if (ok && covered == 0xFFFFFFFFu) {
    // Leaves the queue as the individual stores would have, since a later flush may send it again
    // without rewriting it.
    std::memcpy(&rt.sq[q * 32], packet.bytes, 32);
    if (stats_on(rt)) {
      c.sq_native_ta() += 1;
      c.sq_native_flow(0) += 1;
      note_direct_flush(rt, addr, pc);
    }
    if (rt.perf_enabled) {
      c.sq_fused_zero() += 1;
      c.sq_fused_packets() += 1;
      c.sq_fused_stores() += count;
    }
    pvr_ta_fifo_write_fused(rt, packet, 1, pc);
    return true;
  }
  c.sq_fused_fallbacks() += 1;
  // The stores have to reach the queue before the flush below reads it.
  if (captures) dc_sq_ta_replay_captures(rt, captures, count);
  dc_pref_ta_native(rt, addr, pc, false);
  return false;
}

// Runs in capture order, so the later of two overlapping stores wins. Widths other than 4 and 8
// are skipped.
void dc_sq_ta_replay_captures(DCRuntime& rt, const SQTAFusedCapture* captures, u64 count) {
  if (!captures) return;
  for (u64 i = 0; i < count; ++i) {
    const SQTAFusedCapture& cap = captures[i];
    if (cap.width == 8)
      dc_write64_fmov_hot(rt, cap.addr, cap.value);
    else if (cap.width == 4)
      dc_write32_hot(rt, cap.addr, static_cast<u32>(cap.value));
  }
}

}  // namespace maltavane_generated
