// coristane: turns the disc's IP.BIN and boot file into the prepared boot
// file and the combined bootstrap image the runner loads at 0x8C008000.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace mlv_disc {

enum class BootMode { Auto = 0, Gdrom = 1, Selfboot = 2 };

struct BootPrepareOptions {
  std::string ip_path;
  std::string boot_path;
  std::string boot_out = "generated/commercial_recompiled/BOOT.BIN";
  std::string combined_out = "generated/commercial_recompiled/BOOTSTRAP.BIN";
  BootMode mode = BootMode::Auto;
};

// The device field: trailing spaces, NULs, CRs and LFs removed.
std::string trim_device_field(const std::uint8_t* bytes, std::size_t n);

// Both throw std::runtime_error with the tool's messages.
std::vector<std::uint8_t> read_whole_file(const std::string& path);
void write_whole_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// args excludes the program name. Returns the exit code: 0, 1 (usage) or 2.
int boot_prepare_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace mlv_disc
