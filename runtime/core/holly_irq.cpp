// Placeholder TMU and interrupt controller. The time work replaces this file.
#include "runtime/core/holly_irq.h"

#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

void tmu_advance(DCRuntime&, u64) {}
bool sh4_try_holly_interrupt(SH4Context&, DCRuntime&) { return false; }

}  // namespace maltavane_generated
