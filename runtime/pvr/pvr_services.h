// What the machine core, the dispatcher and translated code call of the
// PowerVR2 graphics subsystem.
#pragma once
#include <string>

#include "runtime/core/dc_types.h"
#include "runtime/pvr/pvr_types.h"

namespace maltavane_generated {

// Tile-accelerator intake. Sources: 1 store-queue flush, 2 channel-2 DMA, 3 CPU stores.
ORSOMAR_API void pvr_ta_fifo_write(DCRuntime& rt, const void* packet32, u8 source, u32 pc);
ORSOMAR_API void dc_pref(DCRuntime& rt, u32 address, u32 pc);
ORSOMAR_API void dc_pref_ta_native(DCRuntime& rt, u32 address, u32 pc, bool flow);
ORSOMAR_API bool dc_pref_ta_fused_packet(DCRuntime& rt, u32 address, u32 pc, const SQTAFusedCapture* captures,
                                         u64 count);
ORSOMAR_API void dc_sq_ta_replay_captures(DCRuntime& rt, const SQTAFusedCapture* captures, u64 count);
// The TA parameter parser, fed one packet at a time in probe mode.
ORSOMAR_API void pvr_ta_process_parameter(DCRuntime& rt, const void* packet32, u8 source, u32 pc);
ORSOMAR_API void pvr_ta_yuv_convert(DCRuntime& rt, u32& src_addr, u32 bytes);

// Lists and rendering.
ORSOMAR_API void pvr_ta_replay_staged(DCRuntime& rt);
// TA list reset: at TA_LIST_INIT (init = true) also the list counter and the pending flag.
ORSOMAR_API void pvr_ta_list_reset(DCRuntime& rt, bool init);
ORSOMAR_API void pvr_finish_render_pass(DCRuntime& rt, bool start_completion);
ORSOMAR_API void pvr_clear_targets(DCRuntime& rt);
ORSOMAR_API void pvr_begin_render_completion(DCRuntime& rt, bool from_start_render);
ORSOMAR_API void pvr_complete_render(DCRuntime& rt);
ORSOMAR_API void dc_pvr_dump_ppm(DCRuntime& rt, const std::string& path);

// Video memory.
ORSOMAR_API void pvr_note_vram_write(DCRuntime& rt, u64 vram_offset, u64 len);
ORSOMAR_API void pvr_gpu_write_back_rtt(DCRuntime& rt, u64 vram_offset, u64 len);

// Output, vblank and window.
ORSOMAR_API void pvr_vblank(DCRuntime& rt);
ORSOMAR_API void pvr_pump_window_messages(DCRuntime& rt, bool force);

}  // namespace maltavane_generated
