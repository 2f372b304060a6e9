// The exports of the translated game module, as the runner binds them.
#pragma once
#include <cstdint>

#include "platform/export.h"

namespace maltavane_generated {
struct DCRuntime;
}

constexpr std::uint32_t kMlvGameAbiVersion = 0x10000u;

// The program a module was translated from: its routines fit only that
// program staged at that address.
struct MlvGameIdentity {
  std::uint32_t base;    // load address
  std::uint32_t length;  // bytes
  std::uint32_t fnv1a;   // FNV-1a (32-bit) of the bytes
};

#if defined(MLV_BUILDING_GAME_MODULE)
#define MLV_GAME_API MLV_EXPORT_C
#else
#define MLV_GAME_API MLV_IMPORT_C
#endif

// The interface revision of the attach export: 0x10000.
MLV_GAME_API std::uint32_t mlv_game_abi_version_v1();
// Registers every translated routine with the runtime; false for a null runtime.
MLV_GAME_API bool mlv_game_attach_v1(maltavane_generated::DCRuntime* runtime);
// Fills *out with the program the routines were made from; false (and *out
// untouched) for a null pointer or a module that registers nothing.
MLV_GAME_API bool mlv_game_identity_v1(MlvGameIdentity* out);
