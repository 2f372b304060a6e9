// The file locks a machine object holds on its player data (the flash file
// and the built-in memory card): taken at the first load, released when the
// object goes (or by the system when the process ends).
#pragma once
#include "platform/file_lock.h"
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

enum class DCSaveFile { flash, card };

// This machine object's lock of one file; lives until the object is destroyed.
platform::FileLock& dc_save_lock(const DCRuntime& rt, DCSaveFile which);

}  // namespace maltavane_generated
