/*
 * Answers whether a developer switch for the renderer is set, from environment variables. Each
 * answer is read at the first call and kept, so a later change of the environment has no effect in
 * the running process.
 */
#include "runtime/pvr/pvr_switches.h"

#include "runtime/core/env_flag.h"

namespace maltavane_generated {
namespace {

// Function-local statics give the thread-safe one-time read.
#define MLV_PVR_SWITCH(fn, var)                       \
  bool fn() {                                         \
    static const bool on = dc_env_flag_not_zero(var); \
    return on;                                        \
  }

}  // namespace

// Each line defines one function with a static of its own, so the switches are read independently.
MLV_PVR_SWITCH(pvr_3d_depth_always_enabled, "MLV_PVR_3D_DEPTH_ALWAYS")
MLV_PVR_SWITCH(pvr_3d_only_enabled, "MLV_PVR_3D_ONLY")
MLV_PVR_SWITCH(pvr_3d_white_enabled, "MLV_PVR_3D_WHITE")
MLV_PVR_SWITCH(pvr_board_geometry_enabled, "MLV_PVR_BOARD_GEOMETRY")
MLV_PVR_SWITCH(pvr_no_background_enabled, "MLV_PVR_NO_BACKGROUND")
MLV_PVR_SWITCH(pvr_type7_geometry_enabled, "MLV_PVR_TYPE7_GEOMETRY")
MLV_PVR_SWITCH(pvr_type7_unlit_enabled, "MLV_PVR_TYPE7_UNLIT")
MLV_PVR_SWITCH(pvr_wireframe_enabled, "MLV_PVR_WIREFRAME")
#undef MLV_PVR_SWITCH

u8 pvr_source_only_mode_for(char c) {
  // Digits and letters are synonyms; any other character gives 0.
  switch (c) {
    case '1':
    case 'S':
    case 's': return 1;
    case '2':
    case 'C':
    case 'c': return 2;
    case '3': return 3;
    default: return 0;
  }
}

u8 pvr_source_only_mode() {
  static const u8 mode = pvr_source_only_mode_for(dc_env_first_char("MLV_PVR_SOURCE_ONLY"));
  return mode;
}

}  // namespace maltavane_generated
