// Developer self-tests of the PowerVR2 model. Each builds machines of its
// own, returns true when every check holds and destroys its machines before
// it returns.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

struct PVRSoftVertex;

// TA intake and stage, replay with typed runs and bulk strips, channel-2 DMA
// into the stage and the parser's bookkeeping, in eleven steps of a machine
// each; prints nothing of its own.
ORSOMAR_API bool dc_pvr_ta_staging_selftest();
// The staging test's check of the immediate-strip ring: every field of `v`
// (position, texture coordinates, both colours and source) still zero.
ORSOMAR_API bool pvr_selftest_vertex_untouched(const PVRSoftVertex& v);

// Texture cache identity under palette-format and width changes, and palette
// snapshots; prints one line after the width trace.
ORSOMAR_API bool dc_pvr_texture_identity_selftest();
// Video-RAM write tracking; runs the identity test first.
ORSOMAR_API bool dc_pvr_texture_dirty_region_selftest();
// Colour byte conversion, vertex validity classification and every table
// decoder against the generic one.
ORSOMAR_API bool dc_pvr_vertex_decoder_selftest();

}  // namespace maltavane_generated
