// Placeholder: acceptance by address and the MLV_SH4_INTERP switch, no entry
// learning. The interpreter work replaces this file.
#include "runtime/dispatch/interp_entry.h"

#include <cstring>

#include "platform/env.h"

namespace maltavane_generated {

bool dc_sh4_interp_accepts(DCRuntime&, u32 target) {
  const std::optional<std::string> v = platform::get_env("MLV_SH4_INTERP");
  if (v && !v->empty() && std::strchr("0FNfn", (*v)[0]) != nullptr) return false;
  return (target & 1u) == 0 && dc_is_main_ram(target);
}

void dc_sh4_interp_note_entry(DCRuntime&, u32, u32) {}

}  // namespace maltavane_generated
