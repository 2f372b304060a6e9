// PowerVR2 register block: read-only and timing registers, the renderer's
// register mirrors and palette RAM, and the tile-accelerator list and render
// start registers. The registers' names, power-on values and masks are the
// table in pvr_registers.h.
#include "runtime/pvr/pvr_registers.h"

#include "runtime/core/dc_runtime.h"
#include "runtime/core/mmio/mmio_rows.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/video_timing.h"

namespace maltavane_generated {
namespace {

using namespace pvr_reg;

// Sorts guest accesses to the register block into those answered from machine state and those left
// to the plain register store. pvr_register_write runs before the store: true ends the write
// there, false lets the store take the value, and the renderer's mirrors in rt are updated on the
// way. pvr_ta_render_write runs after the store, so list init and render start can leave 0 in
// their registers over the value just written. Both replay the staged input before they test
// ta_list_pending.
constexpr u32 kFbRCtrlVclkDiv = 1u << 23;

constexpr u32 at(u32 offset) { return kPvrRegisterBase + offset; }

// Stores a timing register and restarts the timing when the bits in `watch` change.
bool store_timing(DCRuntime& rt, u32 p, u32 value, u32 watch) {
  // Read before the write, since the XOR below needs both values. For FB_R_CTRL a change from
  // 0x00000001 to 0x00800001 flips bit 23 and restarts the timing; a change in bit 0 alone is only
  // stored.
  const u32 old = register_store_read(rt, p);
  register_store_write(rt, p, value);
  if ((old ^ value) & watch) pvr_spg_rebase(rt);
  return true;
}

void ta_list_init(DCRuntime& rt) {
  pvr_ta_replay_staged(rt);
  if (rt.ta_list_pending) {
    pvr_finish_render_pass(rt, true);
  } else {
    pvr_clear_targets(rt);
  }
  rt.ta_list_pending = 0;
  pvr_ta_list_reset(rt, true);
  rt.ta_list_cont_count = 0;
  rt.ta_list_inits += 1;
  register_store_write(rt, at(kTaNextOpb), register_store_read(rt, at(kTaNextOpbInit)));
  rt.ta_itp_current = register_store_read(rt, at(kTaIspBase));
  register_store_write(rt, at(kTaListInit), 0);
}

// Unlike ta_list_init, this finishes no pass and clears no targets itself, and the list reset gets
// false.
void ta_list_cont(DCRuntime& rt, u32 value) {
  pvr_ta_replay_staged(rt);
  rt.ta_list_cont_count += 1;
  rt.ta_list_conts += 1;
  pvr_ta_list_reset(rt, false);
  register_store_write(rt, at(kTaListCont), value);
}

void start_render(DCRuntime& rt) {
  rt.startrender_writes += 1;
  rt.pvr_frames += 1;  // a render start: the frame number the controller probe reads
  pvr_ta_replay_staged(rt);
  // False leaves the completion to the next call, which can begin one even when no lists were
  // pending.
  if (rt.ta_list_pending) pvr_finish_render_pass(rt, false);
  pvr_begin_render_completion(rt, true);
  if (!rt.device_clock_enabled) pvr_vblank(rt);
  if (!rt.pvr_dump_path.empty()) dc_pvr_dump_ppm(rt, rt.pvr_dump_path);
  register_store_write(rt, at(kStartRender), 0);
}

}  // namespace

bool pvr_register_read(DCRuntime& rt, u32 p, u32& value) {
  if (!is_pvr_register(p)) return false;
  rt.pvr_reg_reads += 1;
  if (p == at(kSpgStatus)) {
    value = pvr_spg_status_read(rt);
    return true;
  }
  if (p == at(kTaItpCurrent)) {
    value = rt.ta_itp_current;
    return true;
  }
  return false;
}

bool pvr_register_write(DCRuntime& rt, u32 p, u32 value) {
  if (!is_pvr_register(p)) return false;
  const u32 offset = p - kPvrRegisterBase;
  rt.pvr_reg_writes += 1;
  rt.pvr_last_write_offset = offset;
  rt.pvr_last_write_value = value;
  const PVRRegisterRow* row = offset < kPaletteFirst ? pvr_register_row(offset) : nullptr;
  // Returning true without storing keeps the register read-only for the guest; ta_list_init still
  // sets TA_NEXT_OPB by writing to the store directly.
  if (row && (row->flags & kPvrRegReadOnly)) return true;
  switch (offset) {
    case kSpgControl:
    case kSpgLoad: return store_timing(rt, p, value, 0xFFFFFFFFu);
    case kFbRCtrl: return store_timing(rt, p, value, kFbRCtrlVclkDiv);
    case kTaYuvTexBase:
    case kTaYuvTexCtrl: register_store_write(rt, at(kTaYuvTexCnt), 0); return false;
    case kPalRamCtrl:
      rt.palette_writes += 1;
      rt.pal_ram_ctrl = static_cast<u8>(value & pvr_register_mask(kPalRamCtrl));
      rt.tex_cache_epoch = -1;
      return false;
    case kTextControl:
      // The low five bits count units of 32: 0x14 gives 20 << 5 = 640.
      rt.tex_stride = (value & pvr_register_mask(kTextControl)) << 5;
      rt.tex_cache_epoch = -1;
      return false;
    case kPtAlphaRef: rt.pt_alpha_ref = static_cast<u8>(value & pvr_register_mask(kPtAlphaRef)); return false;
    default: break;
  }
  // Byte offsets become word indexes: 0x1004 is entry 1, 0x1FFC entry 1023. An unaligned offset
  // leaves palette_ram alone.
  if (offset >= kPaletteFirst && offset <= kPaletteLast && (offset & 3u) == 0) {
    rt.palette_ram[(offset - kPaletteFirst) / 4] = value;
    rt.palette_writes += 1;
    rt.tex_cache_epoch = -1;
  }
  return false;
}

// After the register store has taken the value.
void pvr_ta_render_write(DCRuntime& rt, u32 p, u32 value) {
  switch (p - kPvrRegisterBase) {
    case kTaListInit:
      if (value & 0x80000000u) ta_list_init(rt);
      return;
    case kTaListCont: ta_list_cont(rt, value); return;
    case kFbRSof1:
    case kFbRSof2: rt.fb_sof_writes += 1; return;
    case kStartRender: start_render(rt); return;
    default: return;
  }
}

}  // namespace maltavane_generated
