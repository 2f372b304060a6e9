// The interface of a native SH-4 patch library: a shared library, built
// apart from the game module, that adds host routines for guest addresses.
//
// Orsomar loads the files named mlv_sh4_patch_*.dll from the folder in
// MLV_SH4_INCREMENTAL_DIR and looks these exports up by name:
//
//   mlv_sh4_patch_abi_v1           required; returns MLV_SH4_PATCH_ABI_VERSION
//   mlv_sh4_patch_boot_sha256_v1   required; the text of MLV_SH4_BOOT_SHA256 the
//                                  library was built for (64 characters)
//   mlv_sh4_patch_register_v1      required; registers GuestRoutineFn routines
//                                  with DCRuntime::register_target, returns true
//   mlv_sh4_patch_dynamic_v1       optional; makes the library dynamic: fills in
//                                  the guest base, the size (4096) and the bytes
//                                  of the guest code image it was built from
//   mlv_sh4_patch_dynamic_entry_v1 required for a dynamic library; the guest
//                                  entry address inside that image
//
// Only registrations of addresses new to the runtime whose first 32 bytes
// lie inside the code the library describes are kept.
#pragma once
#include <cstdint>

#include "platform/export.h"

namespace maltavane_generated {
struct DCRuntime;
}

#define MLV_SH4_PATCH_ABI_VERSION 0x10000u
#define MLV_SH4_PATCH_DYNAMIC_IMAGE_SIZE 4096u

// Marks one export of a patch library.
#define MLV_SH4_PATCH_EXPORT MLV_EXPORT_C

extern "C" {
typedef std::uint32_t (*mlv_sh4_patch_abi_v1_fn)();
typedef const char* (*mlv_sh4_patch_boot_sha256_v1_fn)();
typedef bool (*mlv_sh4_patch_register_v1_fn)(maltavane_generated::DCRuntime& rt);
typedef bool (*mlv_sh4_patch_dynamic_v1_fn)(std::uint32_t* base, std::uint32_t* size, const std::uint8_t** bytes);
typedef std::uint32_t (*mlv_sh4_patch_dynamic_entry_v1_fn)();
}
