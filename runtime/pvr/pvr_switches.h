// Debug switches of the PowerVR2 model. Each is read from its environment
// variable once per process, on its accessor's first call; later changes of
// the environment have no effect.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// A switch is on when its variable is set, not empty and does not start with "0".
ORSOMAR_API bool pvr_3d_depth_always_enabled();  // MLV_PVR_3D_DEPTH_ALWAYS
ORSOMAR_API bool pvr_3d_only_enabled();          // MLV_PVR_3D_ONLY
ORSOMAR_API bool pvr_3d_white_enabled();         // MLV_PVR_3D_WHITE
ORSOMAR_API bool pvr_board_geometry_enabled();   // MLV_PVR_BOARD_GEOMETRY
ORSOMAR_API bool pvr_no_background_enabled();    // MLV_PVR_NO_BACKGROUND
ORSOMAR_API bool pvr_type7_geometry_enabled();   // MLV_PVR_TYPE7_GEOMETRY
ORSOMAR_API bool pvr_type7_unlit_enabled();      // MLV_PVR_TYPE7_UNLIT
ORSOMAR_API bool pvr_wireframe_enabled();        // MLV_PVR_WIREFRAME
// MLV_PVR_SOURCE_ONLY: 0 off, 1 store queue ("1", "S", "s"), 2 channel-2 DMA
// ("2", "C", "c"), 3 CPU writes ("3"); any other first character is off.
ORSOMAR_API u8 pvr_source_only_mode();

// The mode rule of MLV_PVR_SOURCE_ONLY for a first character ('\0' when unset or empty).
ORSOMAR_API u8 pvr_source_only_mode_for(char first);

}  // namespace maltavane_generated
