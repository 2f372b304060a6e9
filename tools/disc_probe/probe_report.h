// The probe's report of a recognised disc.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

#include "tools/disc_common/disc_image.h"
#include "tools/disc_common/iso9660.h"

namespace mlv_disc {

void print_probe_report(std::ostream& out, const std::string& image_path, std::int64_t image_size,
                        const DiscLayout& layout, const ProbeResult& result);

}  // namespace mlv_disc
