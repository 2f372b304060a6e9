// Runs tamberlit in-process and keeps its exit code and both streams.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tools/disc_probe/probe.h"

namespace probe_test {

struct ToolRun {
  int code = -1;
  std::string out, err;
};

inline ToolRun probe(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  ToolRun r;
  r.code = mlv_disc::probe_main(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace probe_test
