// PowerVR2 register block: read-only and timing registers, the renderer's
// register mirrors and palette RAM, and the tile-accelerator list and render
// start registers.
#include "runtime/core/dc_runtime.h"
#include "runtime/core/mmio_rows.h"
#include "runtime/core/video_timing.h"
#include "runtime/pvr/pvr_services.h"

namespace maltavane_generated {
namespace {

// Offsets from the start of the block.
constexpr u32 kId = 0x000;
constexpr u32 kRevision = 0x004;
constexpr u32 kStartRender = 0x014;
constexpr u32 kFbRSof1 = 0x050;
constexpr u32 kFbRSof2 = 0x054;
constexpr u32 kTextControl = 0x0E4;
constexpr u32 kPalRamCtrl = 0x108;
constexpr u32 kSpgStatus = 0x10C;
constexpr u32 kPtAlphaRef = 0x11C;
constexpr u32 kTaIspBase = 0x128;
constexpr u32 kTaNextOpb = 0x134;
constexpr u32 kTaItpCurrent = 0x138;
constexpr u32 kTaListInit = 0x144;
constexpr u32 kTaYuvTexBase = 0x148;
constexpr u32 kTaYuvTexCtrl = 0x14C;
constexpr u32 kTaYuvTexCnt = 0x150;
constexpr u32 kTaListCont = 0x160;
constexpr u32 kTaNextOpbInit = 0x164;
constexpr u32 kPaletteFirst = 0x1000;
constexpr u32 kPaletteLast = 0x1FFF;
constexpr u32 kFbRCtrlVclkDiv = 1u << 23;

constexpr u32 at(u32 offset) { return reg::kPvrBase + offset; }

// Stores a timing register and restarts the timing when the bits in `watch` change.
bool store_timing(DCRuntime& rt, u32 p, u32 value, u32 watch) {
  // The old value has to be read before the store overwrites it. For FB_R_CTRL only bit 23 is
  // watched, so a write that changes other bits is stored without restarting the timing.
  const u32 old = register_store_read(rt, p);
  register_store_write(rt, p, value);
  if ((old ^ value) & watch) pvr_spg_rebase(rt);
  return true;
}

void ta_list_init(DCRuntime& rt) {
  // Runs before the pending test and the reset, so staged data is handled under the old list
  // state.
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
  // The running positions restart from their programmed bases. This one lives in the register
  // store, while ta_itp_current is a member that pvr_register_read returns directly.
  register_store_write(rt, at(kTaNextOpb), register_store_read(rt, at(kTaNextOpbInit)));
  rt.ta_itp_current = register_store_read(rt, at(kTaIspBase));
  // The trigger bit does not stay set: the register reads back as 0 once the list is initialised.
  register_store_write(rt, at(kTaListInit), 0);
}

void ta_list_cont(DCRuntime& rt, u32 value) {
  pvr_ta_replay_staged(rt);
  rt.ta_list_cont_count += 1;
  rt.ta_list_conts += 1;
  // A continuation passes false where ta_list_init passes true, and it neither clears the render
  // targets nor reloads the running positions.
  pvr_ta_list_reset(rt, false);
  register_store_write(rt, at(kTaListCont), value);
}

void start_render(DCRuntime& rt) {
  rt.startrender_writes += 1;
  pvr_ta_replay_staged(rt);
  if (rt.ta_list_pending) pvr_finish_render_pass(rt, false);
  pvr_begin_render_completion(rt, true);
  // With the device clock off, the vertical blank is run right here, within the register write.
  if (!rt.device_clock_enabled) pvr_vblank(rt);
  if (!rt.pvr_dump_path.empty()) dc_pvr_dump_ppm(rt, rt.pvr_dump_path);
  register_store_write(rt, at(kStartRender), 0);
}

}  // namespace

bool pvr_register_read(DCRuntime& rt, u32 p, u32& value) {
  if (!is_pvr_register(p)) return false;
  // Counts reads that go on to the generic store as well as those served here.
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
  const u32 offset = p - reg::kPvrBase;
  rt.pvr_reg_writes += 1;
  rt.pvr_last_write_offset = offset;
  rt.pvr_last_write_value = value;
  switch (offset) {
    case kId:
    case kRevision:
    case kSpgStatus:
    case kTaNextOpb:
    case kTaItpCurrent:
    case kTaYuvTexCnt:
      // Ending the write here keeps the value out of the register store; the counters above still
      // record the attempt.
      return true;  // read-only
    case kSpgControl:
    case kSpgLoad:
      return store_timing(rt, p, value, 0xFFFFFFFFu);
    case kFbRCtrl:
      return store_timing(rt, p, value, kFbRCtrlVclkDiv);
    case kTaYuvTexBase:
    case kTaYuvTexCtrl:
      register_store_write(rt, at(kTaYuvTexCnt), 0);
      // Returning false lets the write go on, so the base or control value itself is still stored.
      return false;
    case kPalRamCtrl:
      rt.palette_writes += 1;
      rt.pal_ram_ctrl = static_cast<u8>(value & 3u);
      rt.tex_cache_epoch = -1;
      return false;
    case kTextControl:
      // The low five bits count units of 32, so a value of 20 gives a stride of 640.
      rt.tex_stride = (value & 0x1Fu) << 5;
      rt.tex_cache_epoch = -1;
      return false;
    case kPtAlphaRef:
      rt.pt_alpha_ref = static_cast<u8>(value & 0xFFu);
      return false;
    default:
      break;
  }
  if (offset >= kPaletteFirst && offset <= kPaletteLast && (offset & 3u) == 0) {
    // Offset 0x1404 lands at word 0x404 / 4 = 257 and the last aligned offset, 0x1FFC, at 1023.
    // Unaligned offsets leave this copy alone.
    rt.palette_ram[(offset - kPaletteFirst) / 4] = value;
    rt.palette_writes += 1;
    rt.tex_cache_epoch = -1;
  }
  return false;
}

// After the register store has taken the value.
void pvr_ta_render_write(DCRuntime& rt, u32 p, u32 value) {
  switch (p - reg::kPvrBase) {
    case kTaListInit:
      // Only a value with bit 31 set starts a list, while TA_LIST_CONT and STARTRENDER act on any
      // value, zero included.
      if (value & 0x80000000u) ta_list_init(rt);
      return;
    case kTaListCont:
      ta_list_cont(rt, value);
      return;
    case kFbRSof1:
    case kFbRSof2:
      rt.fb_sof_writes += 1;
      return;
    case kStartRender:
      start_render(rt);
      return;
    default:
      return;
  }
}

}  // namespace maltavane_generated
