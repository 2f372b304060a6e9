// tamberlit: recognises a disc image, reports its boot track and writes
// IP.BIN, the boot file, root files and the disc map on request.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace mlv_disc {

struct ExtractRequest {
  std::string name;
  std::string output_path;
};

struct ProbeOptions {
  std::string image_path;
  std::string ip_out;
  std::string boot_out;
  std::string disc_map_out;
  std::vector<ExtractRequest> extracts;
};

// args excludes the program name. Returns the exit code: 0, 1 (usage) or 2.
int probe_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace mlv_disc
