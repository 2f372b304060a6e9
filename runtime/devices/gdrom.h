// The GD-ROM drive as the host program sets it up and reports it.
#pragma once
#include <string>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Loads a disc map and keeps its image open; failures are thrown.
ORSOMAR_API void dc_gdrom_load_disc_map(DCRuntime& rt, const std::string& path);
ORSOMAR_API void dc_gdrom_set_cdda_wav_path(DCRuntime& rt, const std::string& path);
ORSOMAR_API void dc_gdrom_print_stats(const DCRuntime& rt);

}  // namespace maltavane_generated
