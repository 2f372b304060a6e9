// Native SH-4 patch libraries: host routines for guest code that the game
// module does not cover, loaded from a folder at a runtime's first dispatch
// (the library interface is include/mlv_sh4_patch_abi.h).
#pragma once
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// A piece of guest code as a library saw it when it was built.
struct DynamicSnapshotSignature {
  u32 base = 0;           // guest address of the first byte
  std::vector<u8> bytes;  // the code image (4,096 bytes for a patch image)
};

// A dynamic library whose code was not in RAM yet; activated when a
// dispatch of its entry finds the image in place.
struct DeferredDynamicPatch {
  u32 entry = 0;
  std::shared_ptr<const DynamicSnapshotSignature> image;
  bool (*register_fn)(DCRuntime&) = nullptr;
  std::string file_name;  // without the folder
};

using SH4PatchSignatureMap = std::unordered_map<u32, std::array<u8, 32>>;
using SH4DynamicPatchImageMap = std::unordered_map<u32, std::shared_ptr<const DynamicSnapshotSignature>>;

// Loads this runtime's patch libraries once; returns at once afterwards.
// Errors of the folder walk itself propagate as std::runtime_error.
ORSOMAR_API void dc_sh4_native_patches_load(DCRuntime& rt);
// Activates the deferred dynamic libraries whose entry is target and whose
// image is now in RAM; true when target then has a routine.
ORSOMAR_API bool dc_sh4_dynamic_try_resolve(DCRuntime& rt, u32 target);
// True when the image is non-empty, lies wholly in main RAM and RAM holds
// exactly its bytes.
ORSOMAR_API bool dynamic_image_matches_ram(const DCRuntime& rt, const DynamicSnapshotSignature& image);

// This runtime's tables; null while it has none. Valid until the runtime is
// destroyed; only the runtime's own thread changes them.
ORSOMAR_API const SH4PatchSignatureMap* dc_sh4_patch_signatures(const DCRuntime& rt);
ORSOMAR_API const SH4DynamicPatchImageMap* dc_sh4_dynamic_patch_images(const DCRuntime& rt);
ORSOMAR_API std::vector<DeferredDynamicPatch> dc_sh4_deferred_dynamic_patches(const DCRuntime& rt);

}  // namespace maltavane_generated
