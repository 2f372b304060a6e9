// Placeholder: the host status window is not built yet; it is never closed.
#include "runtime/core/diag.h"

namespace maltavane_generated {

bool dc_host_status_closed_by_user() { return false; }

}  // namespace maltavane_generated

#include "runtime/core/dc_runtime.h"
#include "runtime/core/diagnostics.h"

namespace maltavane_generated {

void dc_host_status_enable(DCRuntime&, const std::string&) {}
void dc_host_status_close(DCRuntime& rt) { rt.host_status_window = 0; }

}  // namespace maltavane_generated
