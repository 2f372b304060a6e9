// Placeholder: the call trace and hot-PC sampler arrive with the dispatcher work.
#include "runtime/core/diag.h"

namespace maltavane_generated {

void dc_hotpc_sample(SH4Context&, DCRuntime&) {}
void dc_hotpc_report_if_due(DCRuntime&) {}

}  // namespace maltavane_generated
