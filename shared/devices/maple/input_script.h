// A controller input script: the state port A's controller reports, by the
// number of condition replies the bus has sent, so that a run without host
// pads is driven the same way every time. One step a line:
//
//   POLL BUTTONS STICK-X STICK-Y
//
// POLL counts condition replies from 0 and rises from line to line; the
// step holds from that reply until the next step's. BUTTONS is "-" (none),
// button names joined by '+' (a b c x y z start up down left right) or a
// hex mask (0x...) of the controller's button bits; the stick positions run
// from -128 to 127 with 0 at the centre. '#' starts a comment. Before the
// first step the controller is at rest.
//
// The environment variable MLV_INPUT_SCRIPT names the script's file; the
// built-in bus and the Maple plug-in both read it, each once.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "shared/devices/maple/maple_types.h"
#include "shared/devices/maple/vmu_card.h"

namespace mlv::maple {

inline constexpr const char kInputScriptVariable[] = "MLV_INPUT_SCRIPT";

struct InputScriptStep {
  std::uint64_t poll = 0;
  HostController state{1};
};

struct InputScript {
  std::vector<InputScriptStep> steps;
  // The state for condition reply `poll` (from 0).
  HostController at(std::uint64_t poll) const;
};

// False with `error` ("line N: ...") when the text is not a script.
bool parse_input_script(const std::string& text, InputScript& out, std::string& error);

// The script MLV_INPUT_SCRIPT names, read on the first call; null when the
// variable is not set, or when the file cannot be read or is not a script
// (said once on `log`).
const InputScript* input_script_from_env(MapleLog& log);

}  // namespace mlv::maple
