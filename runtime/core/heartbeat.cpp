// Placeholder: the heartbeat line is not built yet.
#include "runtime/core/diag.h"

namespace maltavane_generated {

void dc_heartbeat_print_line(DCRuntime&, u64) {}

}  // namespace maltavane_generated
