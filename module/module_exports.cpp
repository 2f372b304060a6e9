// The two exports of the game module. The module keeps no state: attach
// registers the translated routines of the bundled guest program.
#include "mlv_game_abi.h"
#include "mlv_game_decls.h"

MLV_GAME_API std::uint32_t mlv_game_abi_version_v1() { return kMlvGameAbiVersion; }

MLV_GAME_API bool mlv_game_attach_v1(maltavane_generated::DCRuntime* runtime) {
  return maltavane_generated::mlv_game::attach(runtime);
}
