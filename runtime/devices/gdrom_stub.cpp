// Placeholder: CD-DA capture and GD-ROM statistics are not built yet.
#include "runtime/core/dc_runtime.h"
#include "runtime/devices/gdrom.h"

namespace maltavane_generated {

void dc_gdrom_set_cdda_wav_path(DCRuntime& rt, const std::string& path) { rt.cdda_wav_path = path; }
void dc_gdrom_print_stats(const DCRuntime&) {}
void dc_gdrom_mix_cdda_frame(DCRuntime&, double&, double&) {}  // no disc audio yet

}  // namespace maltavane_generated
