// A game module that registers nothing: valid, and then every guest routine
// in main RAM runs on the interpreter.
#include "mlv_game_abi.h"

MLV_GAME_API std::uint32_t mlv_game_abi_version_v1() { return kMlvGameAbiVersion; }

MLV_GAME_API bool mlv_game_attach_v1(maltavane_generated::DCRuntime* runtime) { return runtime != nullptr; }

MLV_GAME_API bool mlv_game_identity_v1(MlvGameIdentity*) { return false; }
