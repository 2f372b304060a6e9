// The game module's two exports, as the runner imports them.
#pragma once
#include <cstdint>

#include "platform/export.h"

namespace maltavane_generated {
struct DCRuntime;
}

// The ABI version a module of this build reports: major 1, minor 0.
constexpr std::uint32_t kMlvGameAbiVersionV1 = 0x10000u;

#if defined(MLV_BUILDING_GAME_MODULE)
#  define MLV_GAME_API MLV_EXPORT_C
#else
#  define MLV_GAME_API extern "C"
#endif

// Returns kMlvGameAbiVersionV1.
MLV_GAME_API std::uint32_t mlv_game_abi_version_v1();
// Registers every translated routine with the runtime; false only for a null runtime.
MLV_GAME_API bool mlv_game_attach_v1(maltavane_generated::DCRuntime* rt);
