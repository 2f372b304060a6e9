// The game module's exports. Until translated routines are generated into
// this library it registers none, and every guest address is served by the
// runtime (native routines, the interpreter).
#include "include/mlv_game_abi.h"

std::uint32_t mlv_game_abi_version_v1() { return kMlvGameAbiVersionV1; }

bool mlv_game_attach_v1(maltavane_generated::DCRuntime* rt) { return rt != nullptr; }
