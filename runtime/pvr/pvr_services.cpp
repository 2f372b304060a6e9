// The least the machine core needs of the graphics subsystem until the
// graphics issues build it: TA packets are staged with their tags, vblank and
// render completion raise their interrupt bits, everything else does nothing.
#include "runtime/pvr/pvr_services.h"

#include <cstring>

#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

void pvr_ta_fifo_write(DCRuntime& rt, const void* packet32, u8 source, u32 pc) {
  if (rt.ta_list_inits != 0) {
    rt.ta_itp_current = (rt.ta_itp_current + 32) & 0xFFFFE0u;
    rt.ta_param_blocks += 1;
  }
  DCRuntime::PVRTAStreamRaw rec;
  std::memcpy(rec.bytes, packet32, 32);
  u32 control;
  std::memcpy(&control, rec.bytes, 4);
  u8 tag = source & 0x3F;
  if ((control >> 29) == 7) {
    tag |= 0x40;
    if (control & (1u << 28)) tag |= 0x80;
  }
  rt.ta_stream.push_back(rec);
  rt.ta_stream_tags.push_back(tag);
  if (rt.ta_provenance_enabled) rt.ta_provenance.push_back(pc);
  rt.ta_packets += 1;
}

void dc_pref(DCRuntime& rt, u32 address, u32 pc) {
  rt.pref_count += 1;
  if ((address & 0xFC000000u) != 0xE0000000u) return;
  const unsigned q = (address >> 5) & 1;
  const u32 target = ((rt.qacr[q] & 0x1Cu) << 24) | (address & 0x03FFFFE0u);
  if (target >= 0x10000000u && target <= 0x107FFFFFu) pvr_ta_fifo_write(rt, &rt.sq[q * 32], 1, pc);
}

void dc_pref_ta_native(DCRuntime& rt, u32 address, u32 pc, bool) { dc_pref(rt, address, pc); }

bool dc_pref_ta_fused_packet(DCRuntime&, u32, u32, const SQTAFusedCapture*, u64) { return false; }

void dc_sq_ta_replay_captures(DCRuntime&, const SQTAFusedCapture*, u64) {}

void pvr_ta_yuv_convert(DCRuntime&, u32& src_addr, u32 bytes) { src_addr += bytes; }

void pvr_ta_replay_staged(DCRuntime& rt) {
  rt.ta_stream.clear();
  rt.ta_stream_tags.clear();
  rt.ta_provenance.clear();
}

void pvr_ta_list_reset(DCRuntime& rt, bool init) {
  rt.ta_parser = PVRTAParserState{};
  rt.ta_list_state[0] = 0;
  rt.ta_list_state[1] = 7;
  if (init) {
    rt.ta_list_counter = 0;
    rt.ta_list_pending = 0;
  }
}

void pvr_finish_render_pass(DCRuntime& rt, bool) { rt.ta_list_pending = 0; }

void pvr_clear_targets(DCRuntime&) {}

void pvr_begin_render_completion(DCRuntime& rt, bool) {
  if (rt.pvr_render_done_scheduled) {
    rt.pvr_render_done_pending = 1;
    rt.pvr_render_done_due = rt.sh4_cycles;
    rt.pvr_render_done_scheduled_count += 1;
  } else {
    rt.holly_irq_pending[0] |= 0x7u;
  }
}

void pvr_complete_render(DCRuntime& rt) {
  rt.pvr_render_done_pending = 0;
  rt.holly_irq_pending[0] |= 0x7u;
}

void dc_pvr_dump_ppm(DCRuntime&, const std::string&) {}

void pvr_note_vram_write(DCRuntime& rt, u64, u64) { rt.vram_write_epoch += 1; }

void pvr_gpu_write_back_rtt(DCRuntime&, u64, u64) {}

void pvr_vblank(DCRuntime& rt) { rt.holly_irq_pending[0] |= 0x8u; }

void pvr_pump_window_messages(DCRuntime& rt, bool) { rt.ui_pump_calls += 1; }

}  // namespace maltavane_generated
