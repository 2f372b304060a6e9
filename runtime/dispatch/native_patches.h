// Native SH-4 patch libraries: what the dispatcher and the overwrite check
// need of the loader and of the tables it fills.
#pragma once
#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// An image of guest code that a dynamic patch library was built from.
struct DynamicSnapshotSignature {
  u32 base = 0;          // guest address of the first byte
  std::vector<u8> bytes;  // the code image
};

using SH4PatchSignatureMap = std::unordered_map<u32, std::array<u8, 32>>;
using SH4DynamicPatchImageMap = std::unordered_map<u32, std::shared_ptr<const DynamicSnapshotSignature>>;

// Loads the runtime's patch libraries on its first dispatch; returns at once afterwards.
ORSOMAR_API void dc_sh4_native_patches_load(DCRuntime& rt);
// Activates deferred dynamic libraries whose entry is target; true when target is now registered.
ORSOMAR_API bool dc_sh4_dynamic_try_resolve(DCRuntime& rt, u32 target);
// True when RAM at the image's base holds exactly the image.
ORSOMAR_API bool dynamic_image_matches_ram(const DCRuntime& rt, const DynamicSnapshotSignature& image);

// The runtime's tables, or null when the runtime has none.
ORSOMAR_API const SH4PatchSignatureMap* dc_sh4_patch_signatures(const DCRuntime& rt);
ORSOMAR_API const SH4DynamicPatchImageMap* dc_sh4_dynamic_patch_images(const DCRuntime& rt);

}  // namespace maltavane_generated
