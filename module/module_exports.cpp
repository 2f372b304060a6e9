// The exports of the game module. The module keeps no state: attach
// registers the translated routines of the bundled guest program; identity
// names the program they were made from.
#include "mlv_game_abi.h"
#include "mlv_game_decls.h"

MLV_GAME_API std::uint32_t mlv_game_abi_version_v1() { return kMlvGameAbiVersion; }

MLV_GAME_API bool mlv_game_attach_v1(maltavane_generated::DCRuntime* runtime) {
  return maltavane_generated::mlv_game::attach(runtime);
}

MLV_GAME_API bool mlv_game_identity_v1(MlvGameIdentity* out) {
  if (!out) return false;
  maltavane_generated::u32 base = 0, length = 0, fnv1a = 0;
  if (!maltavane_generated::mlv_game::image_identity(base, length, fnv1a)) return false;
  *out = MlvGameIdentity{base, length, fnv1a};
  return true;
}
