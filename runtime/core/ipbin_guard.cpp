// Placeholder: the IP.BIN re-entry guard arrives with the commercial boot work.
#include "runtime/core/diag.h"

namespace maltavane_generated {

void dc_ipbin_guard_tick(SH4Context&, DCRuntime&) {}

}  // namespace maltavane_generated
