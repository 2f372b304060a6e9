// The drive model's disc-map reader (dc_gdrom_load_disc_map, in gdrom.h) reads
// the disc map with the shared parser of the disc tools (tools/disc_common/disc_map.h).
#pragma once
#include "runtime/devices/gdrom.h"
