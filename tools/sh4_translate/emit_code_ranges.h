// The guest bytes each translated routine was made from, recorded with its
// registration so that the runtime takes code elsewhere for a copy of the
// routine only when all of them are equal there.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tools/sh4_translate/analysis.h"

namespace sh4_translate {

// The routine's instructions (delay slots included) and the PC-relative
// literals they load, as ascending, disjoint [begin, end) ranges of guest
// addresses; touching ranges are joined.
std::vector<std::pair<u32, u32>> routine_code_ranges(const Program& p, const Routine& r);

// The registration lines that record them for the routine's function.
std::string code_range_registrations(const Program& p, const Routine& r, const std::string& fn);

}  // namespace sh4_translate
