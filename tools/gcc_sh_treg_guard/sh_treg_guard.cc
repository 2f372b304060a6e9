// A GCC plugin for the SH cross compiler that turns off the SH back end's
// T-bit combine passes (sh_treg_combine1..3). GCC 12.2's pass deletes the load
// and the TST of a comparison with zero of a value just loaded from memory
// and leaves the BT/BF testing a stale T bit:
//
//   unsigned g; unsigned a(void) { if (g == 0) g = 5; return g; }
//
// at -O1, -O2 and -Os. -fdisable-rtl-... does not reach these passes, so the
// plugin answers their gate with false. Build it with the host compiler
// against the cross compiler's plugin headers and give it with
// -fplugin=sh_treg_guard.so.
#include <cstring>

#include "gcc-plugin.h"
#include "plugin-version.h"
#include "tree-pass.h"

int plugin_is_GPL_compatible;

namespace {

void override_gate(void* gate_status, void*) {
  if (current_pass && current_pass->name && std::strncmp(current_pass->name, "sh_treg_combine", 15) == 0)
    *static_cast<bool*>(gate_status) = false;
}

}  // namespace

int plugin_init(plugin_name_args* info, plugin_gcc_version* version) {
  if (!plugin_default_version_check(version, &gcc_version)) return 1;
  register_callback(info->base_name, PLUGIN_OVERRIDE_GATE, override_gate, nullptr);
  return 0;
}
