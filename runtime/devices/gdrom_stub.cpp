// Placeholder GD-ROM set-up until the device work lands: no disc map reader.
#include <stdexcept>

#include "runtime/core/dc_runtime.h"
#include "runtime/devices/gdrom.h"

namespace maltavane_generated {

void dc_gdrom_load_disc_map(DCRuntime&, const std::string& path) {
  throw std::runtime_error("Disc map reader is not available in this build: " + path);
}
void dc_gdrom_set_cdda_wav_path(DCRuntime& rt, const std::string& path) { rt.cdda_wav_path = path; }
void dc_gdrom_print_stats(const DCRuntime&) {}

}  // namespace maltavane_generated
