// Placeholder: no patch library is ever loaded. The patch library work
// replaces this file.
#include "runtime/core/dc_runtime.h"
#include "runtime/dispatch/native_patches.h"

#include <cstring>

namespace maltavane_generated {

void dc_sh4_native_patches_load(DCRuntime&) {}

bool dc_sh4_dynamic_try_resolve(DCRuntime&, u32) { return false; }

bool dynamic_image_matches_ram(const DCRuntime& rt, const DynamicSnapshotSignature& image) {
  // An empty image must fail here, since memcmp over zero bytes returns 0 and would report a
  // match.
  if (image.bytes.empty() || !dc_is_main_ram(image.base)) return false;
  const u64 off = dc_ram_offset(image.base);
  // Compares with the room left after off, so memcmp stays inside RAM; an image ending exactly at
  // the end passes.
  if (image.bytes.size() > kRamSize - off) return false;
  return std::memcmp(rt.ram.data() + off, image.bytes.data(), image.bytes.size()) == 0;
}

// With null, dc_registered_static_code_overwritten skips this table and goes on to the static
// signatures.
const SH4PatchSignatureMap* dc_sh4_patch_signatures(const DCRuntime&) { return nullptr; }
const SH4DynamicPatchImageMap* dc_sh4_dynamic_patch_images(const DCRuntime&) { return nullptr; }

}  // namespace maltavane_generated
