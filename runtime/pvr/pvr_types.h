// Record types of the PowerVR2 blocks of the machine object. Their inner
// fields belong to the graphics subsystem; the sizes and defaults here are
// the ones the machine object fixes.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// One store of a fused store-queue-to-TA packet, passed in arrays from translated code.
struct SQTAFusedCapture {
  u32 addr;
  u64 value;  // the stored bits
  u8 width;   // 4 or 8 bytes
};

// Tile-accelerator parameter parser state (96 bytes).
struct PVRTAParserState {
  u32 words[16] = {};
  u32 strip_state[6] = {};
  u8 clip[7] = {};
  u8 vertex_decode_mode = 0xFF;
};
static_assert(sizeof(PVRTAParserState) == 96);

// One render state of the deferred renderer.
struct PVRDeferredState {
  u32 isp_tsp = 0;
  u32 tsp = 0;
  u32 tcw = 0;
  u32 list_type = 0;
  u32 first_triangle = 0;
  u32 triangle_count = 0;
};

// The current render state (88 bytes).
struct PVRRenderState {
  u32 list_type = 1;
  u32 isp_tsp = 0;
  u32 tsp = 0;
  u32 tcw = 0;
  u32 texture_base = 0x60000;
  u32 words[15] = {};
  u32 last_key = 0xFFFFFFFFu;
  u32 last_state = 0xFFFFFFFFu;
};
static_assert(sizeof(PVRRenderState) == 88);

// Live window settings and state (80 bytes).
struct PVRVideoOutput {
  u8 window_open = 0;
  u8 window_closed_by_user = 0;
  u8 flags[6] = {};
  u32 present_interval = 256;
  u32 window_scale = 1;
  u32 frame_rate = 60;
  u32 width = 0;
  u32 height = 0;
  u64 presents = 0;
  u64 last_present_ns = 0;
  u64 window_handle = 0;
  u64 frames_since_present = 0;
  u64 reserved[2] = {};
};
static_assert(sizeof(PVRVideoOutput) == 80);

}  // namespace maltavane_generated
