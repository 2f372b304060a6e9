// Placeholder: the host status window is not built yet; it is never closed.
#include "runtime/core/diag.h"

namespace maltavane_generated {

bool dc_host_status_closed_by_user() { return false; }

}  // namespace maltavane_generated
